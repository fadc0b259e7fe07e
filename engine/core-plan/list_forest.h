// ListForest: the session's list windows and the charge on the bytes their
// values hold, as plan state and property writes reach them; ListForestCell
// lends it out one borrower at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core-eval/eval_error.h"
#include "engine/core-plan/kept_rows.h"
#include "engine/core/borrow_cell.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

struct ListScope;
struct OpenedWindow;

using NodeIdentity = std::uint64_t;

// What the code that opens a list window hands on to the list's builder: the
// row records of the frame the list is opened in and the new list's settings.
// The nested list host hands an enclosing host the enclosing rows (its
// binding's rows followed by the frame's).
struct WindowBuilderArguments {
  std::vector<RowValue> enclosing_rows;
  std::vector<RowValue> frame_rows;  // the new list's rows, in list order
  std::string list_key;              // the prefix of the new list's row scope keys
  std::optional<std::uint64_t> nodes_per_row;
  std::uint64_t limit = 0;
  std::uint32_t list_identity = 0;
  std::uint8_t rebuild_moved_rows = 0;
  std::uint8_t instantiation_flag = 0;
  // The call's dependency collector; taken out while a list is built.
  std::set<std::uint64_t>* collector = nullptr;
};

// The record of the enclosing panel: what a window row's template stores
// while it is realised, and what the forest keeps through set_panel_facts.
struct PanelFacts final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<PanelFacts>(); }
  NodeIdentity panel = 0;  // the enclosing panel's node
  Value facts;
};

// One list node in document order, as the ordered windows open them.
struct WindowPort {
  std::shared_ptr<void> buffer;  // must be present when the port is taken
  NodeIdentity node = 0;
  std::vector<std::uint32_t> path;  // child positions from the root
};

// The session's node order as the forest's ordered windows read it: the
// list nodes in document order, and the position path of a node from the
// root (none for a node that does not stand under it).
class ForestNodeOrder {
 public:
  virtual ~ForestNodeOrder() = default;
  virtual std::vector<WindowPort> ordered_ports() = 0;
  virtual std::optional<std::vector<std::uint32_t>> position_path(NodeIdentity node) = 0;
};

// The row payloads of one list, each a shared row object recovered by type.
struct RowPayloads {
  std::vector<std::shared_ptr<const Typed>> rows;
};

// What open_list_window answers: the session's forest the opened window, the
// nested list host the new list's total.
using OpenedList = std::variant<std::shared_ptr<OpenedWindow>, std::uint64_t>;

// The hook of the code that opens a list window and its argument, passed
// through to the window builder unchanged.
struct ListWindowCaller {
  const Typed* hook = nullptr;
  std::uint64_t argument = 0;
};

// Operations in table order after the release (the destructor). Failures are
// the machine's error records; over the budget of windows and values the
// charge and the opening fail with ValueTooLarge.
class ListForest {
 public:
  enum class Op : std::uint8_t {
    IndexInScopeAt = 0,
    OptionalHookA,
    OptionalHookB,
    AsForest,
    IndexInScope,
    ResetForest,
    ChargeValueBytes,
    ReleaseValueBytes,
    SetPanelFacts,
    HasSharedExtra,
    ListRowPayloads,
    LacksEditedWindows,
    NameWindowId,
    NoteLiveIds,
    RetireWindows,
    ReleaseWindows,
    HasForestExtra,
    OpenOrderedWindows,
    OpenListWindow,
  };
  static constexpr int kOperationCount = 19;

  virtual ~ListForest() = default;
  virtual bool index_in_scope_at(std::uint64_t word, std::uint32_t index) = 0;
  virtual std::optional<std::uint64_t> optional_hook_a(std::uint64_t) { return std::nullopt; }
  virtual std::optional<std::uint64_t> optional_hook_b(std::uint64_t) { return std::nullopt; }
  virtual ListForest* as_forest(std::uint64_t) { return this; }
  virtual bool index_in_scope(std::uint32_t index) = 0;
  virtual void reset_forest() = 0;
  virtual support::Status<EvalError> charge_value_bytes(std::uint64_t bytes) = 0;
  virtual void release_value_bytes(std::uint64_t bytes) = 0;
  // The enclosing panel facts record, recovered by its type.
  virtual void set_panel_facts(std::shared_ptr<const Typed> facts) = 0;
  virtual bool has_shared_extra(std::uint64_t word) = 0;
  virtual std::shared_ptr<const RowPayloads> list_row_payloads(std::string_view list) = 0;
  virtual bool lacks_edited_windows(std::uint64_t word) = 0;
  virtual bool name_window_id(std::string_view list, NodeIdentity node) = 0;
  virtual void note_live_ids(std::span<const NodeIdentity> nodes) = 0;
  virtual void retire_windows(std::span<const NodeIdentity> nodes) = 0;
  virtual void release_windows(std::span<const NodeIdentity> nodes) = 0;
  virtual bool has_forest_extra(std::uint64_t word) = 0;
  virtual support::Status<EvalError> open_ordered_windows(NodeIdentity node, const ListScope& scope,
                                                          const WindowBuilderArguments& args) = 0;
  virtual support::Result<OpenedList, EvalError> open_list_window(
      std::string_view list, ListWindowCaller caller, const WindowBuilderArguments& args) = 0;
};
static_assert(static_cast<int>(ListForest::Op::OpenListWindow) + 1 == ListForest::kOperationCount);

// A second borrow while one is out is a broken invariant.
using ListForestCell = BorrowCell<std::unique_ptr<ListForest>>;

}  // namespace telso
