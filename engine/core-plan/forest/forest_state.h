// The session's list forest: the list windows a turn opens (edited, by name
// and by node), the charge on the bytes windows and plan values hold within
// one 64 MiB budget, and the directory of committed lists it reads.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core-plan/list_forest.h"

namespace telso {

inline constexpr std::uint64_t kForestBudget = 64ull << 20;  // 67,108,864 bytes

// A list state as a window holds it; rolling back undoes what the turn did
// to its geometry and tracked keys.
class ListWindowState : public Typed {
 public:
  virtual void roll_back() = 0;
};

// One row of a window: its own payload, or the committed row it points to.
struct WindowRow {
  std::shared_ptr<const Typed> payload;
  std::optional<std::size_t> committed_row;
};

// How a window came to be.
enum class WindowForm : std::uint8_t {
  Created = 0,    // a new list state
  Refreshed = 1,  // a refreshed copy of the committed state
  Kept = 2,       // the committed state, unchanged
};

struct OpenedWindow {
  WindowForm form = WindowForm::Created;
  std::uint64_t charge = 0;  // bytes the window is charged for
  NodeIdentity node = 0;
  std::shared_ptr<ListWindowState> state;
  std::vector<WindowRow> rows;  // Created and Refreshed windows
};

// Rolls back a window that was not committed; a kept window is the
// committed state itself and is left alone.
void discard_window(const std::shared_ptr<OpenedWindow>& window);

struct CommittedRow {
  std::shared_ptr<const Typed> payload;  // may be absent
  std::vector<std::string> texts;        // what a tab window announces
};

// A list node's record in the session's shared directory.
struct ForestListRecord {
  std::string name;
  std::uint64_t committed_charge = 0;
  std::uint32_t region = 0;  // the record's value the forest's errors carry
  std::shared_ptr<ListWindowState> committed_state;
  std::vector<CommittedRow> committed_rows;
};

// The session's shared record the forest reads.
struct ForestDirectory {
  std::set<std::uint32_t> indexes;
  std::map<std::string, NodeIdentity, std::less<>> names;  // byte-wise
  std::unordered_map<NodeIdentity, ForestListRecord> records;
  std::shared_ptr<void> extra;

  const ForestListRecord* record(NodeIdentity node) const;
  std::optional<NodeIdentity> node_named(std::string_view name) const;
};

// The windows host of tab bars: the windows of tab texts the forest
// announces, and the scope keys of the caller.
struct TabWindowRecord {
  std::string list;
  std::vector<std::string> texts;
};
struct TabWindowsHost final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<TabWindowsHost>(); }
  std::optional<std::vector<TabWindowRecord>> windows;
  std::set<std::string, std::less<>> scope_keys;
};

// The facts open_list_window decides by whether a committed state is kept.
struct ListRefreshFacts {
  std::uint8_t level = 0;           // list_needs_refresh
  bool reads_hit_in_scope = false;  // reads_hit_changes_in_scope
  bool reads_hit = false;           // reads_hit_changes
  bool always_refresh = false;
  bool member_scope_changed = false;  // the turn's changed ids meet the member scope
  bool changes_touch_list = false;
};

// What the list-state code gives the forest: building, creating and
// refreshing list states, and reading the session's nodes.
// The node order (ordered ports, position paths) comes from the session's
// node tree.
class ForestListBuilder : public ForestNodeOrder {
 public:
  virtual bool in_scope(NodeIdentity node, const ListScope& scope) = 0;
  // The window of one affected list node, within the budget.
  virtual support::Result<std::shared_ptr<OpenedWindow>, EvalError> build_window(
      NodeIdentity node, const ForestListRecord& record, std::uint64_t budget,
      const WindowBuilderArguments& args) = 0;
  // A new list state for a list without a committed record; in the tab case
  // its realised entries also go to the host's records.
  virtual support::Result<std::shared_ptr<OpenedWindow>, EvalError> create_window(
      std::string_view list, std::uint64_t budget, const WindowBuilderArguments& args,
      TabWindowsHost* tab) = 0;
  virtual ListRefreshFacts refresh_facts(const ForestListRecord& record) = 0;
  // Refreshes and reconciles a copy of the committed state.
  virtual support::Result<std::shared_ptr<OpenedWindow>, EvalError> refresh_window(
      const ForestListRecord& record, const std::vector<std::string>& edited_keys, bool force,
      std::uint64_t budget, const WindowBuilderArguments& args, TabWindowsHost* tab) = 0;
  // The host for windows; the tab case when it is a TabWindowsHost.
  virtual Typed* window_host() { return nullptr; }
};

// The caller's hook of open_list_window: called before the window is chosen
// (it may hand over a payload) and after (the payload is handed back).
class ListWindowHook : public Typed {
 public:
  virtual std::shared_ptr<void> call(std::uint64_t argument,
                                     std::shared_ptr<void> handed_back) const = 0;
};

// The record behind the interface.
struct ForestState {
  std::optional<std::map<std::string, std::shared_ptr<OpenedWindow>, std::less<>>> edited;
  std::vector<NodeIdentity> noted_ids;
  std::shared_ptr<const PanelFacts> panel_facts;
  std::map<std::string, std::shared_ptr<OpenedWindow>, std::less<>> windows_by_name;
  std::map<NodeIdentity, std::string> names_by_id;
  std::map<NodeIdentity, std::shared_ptr<OpenedWindow>> windows_by_id;
  std::uint64_t value_charge = 0;
  std::uint64_t window_charge = 0;
  std::set<NodeIdentity> released_ids;
  std::set<NodeIdentity> retired_ids;
  bool fresh = false;
  std::optional<std::deque<WindowPort>> ordered_ports;
  bool ports_built = false;
  ForestListBuilder* builder = nullptr;
  std::shared_ptr<const ForestDirectory> directory;
  std::optional<std::set<std::string, std::less<>>> extra;  // the turn's edited scope keys
};

class SessionListForest final : public ListForest {
 public:
  SessionListForest(std::shared_ptr<const ForestDirectory> directory, ForestListBuilder* builder);
  ~SessionListForest() override;

  ForestState& state() { return state_; }
  const ForestState& state() const { return state_; }

  bool index_in_scope_at(std::uint64_t word, std::uint32_t index) override;
  bool index_in_scope(std::uint32_t index) override;
  void reset_forest() override;
  support::Status<EvalError> charge_value_bytes(std::uint64_t bytes) override;
  void release_value_bytes(std::uint64_t bytes) override;
  // The value is a PanelFacts; anything else is a broken invariant.
  void set_panel_facts(std::shared_ptr<const Typed> facts) override;
  bool has_shared_extra(std::uint64_t word) override;
  std::shared_ptr<const RowPayloads> list_row_payloads(std::string_view list) override;
  bool lacks_edited_windows(std::uint64_t word) override;
  bool name_window_id(std::string_view list, NodeIdentity node) override;
  void note_live_ids(std::span<const NodeIdentity> nodes) override;
  void retire_windows(std::span<const NodeIdentity> nodes) override;
  void release_windows(std::span<const NodeIdentity> nodes) override;
  bool has_forest_extra(std::uint64_t word) override;
  support::Status<EvalError> open_ordered_windows(NodeIdentity node, const ListScope& scope,
                                                  const WindowBuilderArguments& args) override;
  support::Result<OpenedList, EvalError> open_list_window(
      std::string_view list, ListWindowCaller caller, const WindowBuilderArguments& args) override;

 private:
  void release(std::span<const NodeIdentity> nodes, bool retire);
  void subtract_window_charge(std::uint64_t charge);
  void release_committed_charge(NodeIdentity node, const ForestListRecord& record);
  std::uint64_t window_budget() const;
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> choose_window(
      std::string_view list, const WindowBuilderArguments& args);

  ForestState state_;
};

// Appends a record of the rows' texts to the tab-windows host's window list
// when the host is one and its list is present.
void announce_tab_window(Typed* host, std::string_view list, const std::vector<CommittedRow>& rows);

// The row payloads a window holds, read through the committed rows of its
// node's record for rows that point there.
std::shared_ptr<const RowPayloads> edited_window_payloads(const OpenedWindow& window,
                                                          const ForestListRecord* record);

}  // namespace telso
