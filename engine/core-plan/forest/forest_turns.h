// The list forest across turns: a turn opens with the committed lists'
// charges in the window charge; a committed turn makes its open windows the
// committed records of their lists, a failed one rolls them back. And the
// list-state builder the forest opens windows with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core-plan/forest/list_windows.h"
#include "engine/core-plan/lists/list_config.h"
#include "engine/core-regions/list_rows_binding.h"
#include "engine/core-plan/run_turn.h"

namespace telso {

// Every committed list's charge is in the window charge, the value charge
// is 0, the turn's edited scope keys are gone and the fresh flag is clear,
// so opening a committed list's window takes its committed charge out once.
void begin_forest_turn(SessionListForest& forest);

// Each open window becomes its list's record: a created or refreshed
// window's state, rows (its own payloads, else the committed rows they point
// to) and charge; a kept window leaves the record as it was. A created
// window of a list the directory does not know adds the list under its name.
// The windows are closed without roll-back.
void commit_forest_windows(SessionListForest& forest);

// Every open window rolled back and closed; the records stay as they were.
void discard_forest_windows(SessionListForest& forest);

// Runs turns with the session's forest: each turn begins the forest's turn
// and, when it ends, commits or discards its windows. A host without a
// session forest runs the turn alone.
class ForestTurnRunner final : public TurnRunner {
 public:
  explicit ForestTurnRunner(TurnRunner& inner) : inner_(inner) {}
  TurnResult run(CoreState& core, const TurnScope& scope, std::unique_ptr<TurnBody> body,
                 EnclosingContext enclosing) override;

 private:
  TurnRunner& inner_;
};

// A row of a list window as plan code reads it.
struct ListRowPayload final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<ListRowPayload>(); }
  RowValue row;
};

// Where the session has scrolled a list and how much of it layout shows.
struct ForestListView {
  double offset = 0;
  double extent = 0;
};

// One list the plan shows, as its list state is built: its node, its
// configuration, the hooks' answer for the list as it stands and the reads
// it would make now. With a rows binding that realises rows (a row template
// hook), a window's entries are the rows realised for its range, reusing the
// committed realised rows by key, and its charge is the bytes realisation
// used; without one, its rows' records and keys.
struct ForestListSpec {
  NodeIdentity node = 0;
  std::uint32_t node_row = 0;
  ListConfig config;
  ListAnswerSource answer;
  std::optional<ListReads> reads;
  std::optional<ListRowsBinding> rows;
  std::string scope_name;
  // The view the session gives the list this turn; none leaves the state's.
  std::optional<ForestListView> view;
};

// The bytes a list window is charged for without realised rows: each row's
// record and key.
std::uint64_t list_window_bytes(const ListState& state);

// Builds windows from list states: a new list from the hooks' first answer,
// a refreshed copy of the committed state for this turn's changes. Node
// order and scopes come from `order`. A window that does not fit its budget
// and a list's own failure answer the evaluation errors the forest reports.
class ListStateForestBuilder final : public ForestListBuilder {
 public:
  ListStateForestBuilder(ForestNodeOrder& order,
                         std::map<std::string, ForestListSpec, std::less<>> lists)
      : order_(order), lists_(std::move(lists)) {}

  // What the turn changed; read by the refresh decisions.
  TurnChanges changes;
  MemberIsConstant member_is_constant = [](std::uint32_t) { return false; };

  // The list's spec, for the session to change between turns; none for a
  // list the builder does not show.
  ForestListSpec* list_spec(std::string_view list);

  std::vector<WindowPort> ordered_ports() override { return order_.ordered_ports(); }
  std::optional<std::vector<std::uint32_t>> position_path(NodeIdentity node) override {
    return order_.position_path(node);
  }
  bool in_scope(NodeIdentity node, const ListScope& scope) override;
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> build_window(
      NodeIdentity node, const ForestListRecord& record, std::uint64_t budget,
      const WindowBuilderArguments& args) override;
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> create_window(
      std::string_view list, std::uint64_t budget, const WindowBuilderArguments& args,
      TabWindowsHost* tab) override;
  ListRefreshFacts refresh_facts(const ForestListRecord& record) override;
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> refresh_window(
      const ForestListRecord& record, const std::vector<std::string>& edited_keys, bool force,
      std::uint64_t budget, const WindowBuilderArguments& args, TabWindowsHost* tab) override;

 private:
  const ForestListSpec* spec(std::string_view list) const;
  // The state's view and realised rows; the charge when rows were realised.
  support::Result<std::optional<std::uint64_t>, EvalError> realise(const ForestListSpec& s,
                                                                   ListState& next,
                                                                   const ListState* previous,
                                                                   const TurnChanges& turn,
                                                                   bool force, std::uint64_t budget);

  ForestNodeOrder& order_;
  std::map<std::string, ForestListSpec, std::less<>> lists_;
};

}  // namespace telso
