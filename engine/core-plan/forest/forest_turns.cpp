/*
 * Wraps each turn in an open-and-settle cycle for the list forest, and builds the list windows the
 * turn works on. Before the inner turn runs, the window charge is recomputed from the committed
 * records. Afterwards the open windows are either written into a new directory or rolled back,
 * depending on the turn's result. The builder half turns a list's spec and its committed state
 * into a window with rows, a state and a byte charge. Commit and rollback both empty the window
 * maps, which the start of the next turn requires.
 */
#include "engine/core-plan/forest/forest_turns.h"

#include <limits>
#include <utility>
#include <vector>

#include "engine/core-plan/core_host.h"
#include "engine/core-plan/lists/list_render.h"

namespace telso {
namespace {

// Compares b with the room left above a, so the test itself can't wrap. With a two below the
// maximum and b = 5, 5 > 2 and the sum stays at the maximum instead of wrapping to a small charge.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                            : a + b;
}

// The committed rows a window's rows make: its own payloads, else the
// committed rows of the old record they point to.
std::vector<CommittedRow> committed_rows_of(const OpenedWindow& window,
                                            const ForestListRecord* old) {
  std::vector<CommittedRow> rows;
  rows.reserve(window.rows.size());
  // A row's own payload wins over its committed index. A row with neither, or whose index lies
  // outside the old record, is dropped: with 3 old rows, index 2 is copied and index 3 adds
  // nothing. The result can therefore be shorter than the window.
  for (const WindowRow& row : window.rows) {
    if (row.payload) {
      CommittedRow committed{row.payload, {}};
      if (const auto* list_row = downcast<ListRowPayload>(row.payload.get());
          list_row != nullptr && list_row->row.item.is_text()) {
        committed.texts.emplace_back(list_row->row.item.as_text());
      }
      rows.push_back(std::move(committed));
    } else if (row.committed_row && old != nullptr && *row.committed_row < old->committed_rows.size()) {
      rows.push_back(old->committed_rows[*row.committed_row]);
    }
  }
  return rows;
}

void commit_window(ForestDirectory& directory, NodeIdentity node, std::string_view name,
                   const OpenedWindow& window) {
  // A kept window is the committed state itself, so its record already holds the right rows, state
  // and charge.
  if (window.form == WindowForm::Kept) return;
  const auto found = directory.records.find(node);
  const ForestListRecord* old = found == directory.records.end() ? nullptr : &found->second;
  // Starts from the old record so that its name and region survive; only the rows, state and
  // charge are replaced below. The name and index are entered only for a node that has no record
  // yet.
  ForestListRecord record = old != nullptr ? *old : ForestListRecord{};
  if (old == nullptr) {
    record.name = std::string(name);
    if (!record.name.empty()) directory.names.emplace(record.name, node);
    directory.indexes.insert(static_cast<std::uint32_t>(node));  // its index
  }
  record.committed_rows = committed_rows_of(window, old);
  record.committed_state = window.state;
  record.committed_charge = window.charge;
  directory.records[node] = std::move(record);
}

// Every turn must end here, since begin_forest_turn expects empty window maps. The charge can drop
// to zero because the next turn derives it again from the committed records.
void close_windows(ForestState& state) {
  state.windows_by_name.clear();
  state.windows_by_id.clear();
  state.names_by_id.clear();
  state.window_charge = 0;
}

// Drops the detail of the list's error; callers of the forest see only Malformed.
EvalError list_error(const ListStateError&) {
  EvalError error;
  error.kind = EvalErrorKind::Malformed;
  return error;
}

EvalError over_budget() {
  EvalError error;
  error.kind = EvalErrorKind::ValueTooLarge;
  return error;
}

// A realisation's failure as the forest reports it: over the budget, or
// the list's own.
EvalError realise_error(const RealiseError& error) {
  // A too-large fault can arrive in two shapes: inside a ListStateError as a ListStateFault, or as
  // the EvalError cause of a ListFault. Both become the over-budget error, and everything else
  // ends as Malformed.
  const auto too_large = [](const EvalError& e) { return e.kind == EvalErrorKind::ValueTooLarge; };
  if (const auto* list = std::get_if<ListStateError>(&error)) {
    if (const auto* fault = std::get_if<ListStateFault>(list); fault && too_large(fault->error))
      return over_budget();
  } else if (const auto* eval = std::get_if<EvalError>(&std::get<ListFault>(error).cause);
             eval && too_large(*eval)) {
    return over_budget();
  }
  return list_error(kMalformedList);
}

std::shared_ptr<OpenedWindow> window_of(WindowForm form, NodeIdentity node, ListState state,
                                        std::optional<std::uint64_t> charge) {
  auto window = std::make_shared<OpenedWindow>();
  window->form = form;
  window->node = node;
  // The row estimate stands in only when no charge was given. A given charge of 0, from a
  // realisation without entries, is kept. This and the row copies below must come before the state
  // is moved into the window.
  window->charge = charge.value_or(list_window_bytes(state));
  for (const RowValue& row : state.rows.all()) {
    auto payload = std::make_shared<ListRowPayload>();
    payload->row = row;
    window->rows.push_back({std::move(payload), std::nullopt});
  }
  window->state = std::make_shared<ListStateWindow>(std::move(state));
  return window;
}

}  // namespace

void begin_forest_turn(SessionListForest& forest) {
  ForestState& state = forest.state();
  support::expect(state.windows_by_name.empty() && state.windows_by_id.empty(),
                  "no windows open between turns");
  // Committed lists count against the turn from the start: records charged 10 MiB and 6 MiB begin
  // it with 16 MiB of window charge. Without a directory it begins at zero.
  std::uint64_t committed = 0;
  if (state.directory) {
    for (const auto& [node, record] : state.directory->records)
      committed = saturating_sum(committed, record.committed_charge);
  }
  state.window_charge = committed;
  state.value_charge = 0;
  state.released_ids.clear();
  state.retired_ids.clear();
  state.extra.reset();
  state.fresh = false;
}

void commit_forest_windows(SessionListForest& forest) {
  ForestState& state = forest.state();
  // Works on a copy and swaps it in once every window is written, so a holder of the old directory
  // keeps reading an unchanged one.
  auto directory = std::make_shared<ForestDirectory>(
      state.directory ? *state.directory : ForestDirectory{});
  for (const auto& [name, window] : state.windows_by_name) {
    // A name already in the directory keeps its node; the window's own node is used only for a new
    // name.
    const NodeIdentity node = directory->node_named(name).value_or(window->node);
    commit_window(*directory, node, name, *window);
  }
  for (const auto& [node, window] : state.windows_by_id) {
    const auto named = state.names_by_id.find(node);
    commit_window(*directory, node, named != state.names_by_id.end() ? named->second : "", *window);
  }
  state.directory = std::move(directory);
  close_windows(state);
}

void discard_forest_windows(SessionListForest& forest) {
  ForestState& state = forest.state();
  // Rolls back while the maps still hold the windows, then clears them. The directory isn't
  // touched, so the last committed lists stay in force.
  for (const auto& [name, window] : state.windows_by_name) discard_window(window);
  for (const auto& [node, window] : state.windows_by_id) discard_window(window);
  close_windows(state);
}

TurnResult ForestTurnRunner::run(CoreState& core, const TurnScope& scope,
                                 std::unique_ptr<TurnBody> body, EnclosingContext enclosing) {
  CoreHost* host = downcast_core_host(core);
  // Yields null without a core host, with an empty cell, or when the forest is of another type.
  // The turn then goes straight to the inner runner, with no begin, commit or discard around it.
  const auto forest = [&]() -> SessionListForest* {
    if (host == nullptr || !host->list_forest.borrow()->get()) return nullptr;
    return dynamic_cast<SessionListForest*>(host->list_forest.borrow()->get());
  };
  if (forest() == nullptr) return inner_.run(core, scope, std::move(body), enclosing);
  {
    // The block ends this mutable borrow before the inner turn runs, so the cell is free for the
    // turn to borrow.
    auto cell = host->list_forest.borrow_mut();
    begin_forest_turn(*dynamic_cast<SessionListForest*>(cell->get()));
  }
  TurnResult result = inner_.run(core, scope, std::move(body), enclosing);
  auto cell = host->list_forest.borrow_mut();
  // Reads the forest from the cell again after the turn. The inner turn must leave a
  // SessionListForest there, as the cast's result is dereferenced directly.
  auto& session = *dynamic_cast<SessionListForest*>(cell->get());
  if (result.ok()) {
    commit_forest_windows(session);
  } else {
    discard_forest_windows(session);
  }
  return result;
}

// An estimate from the row struct and key length alone: three rows with 4-byte keys count as 3 *
// sizeof(RowValue) + 12. Memory a row's item holds elsewhere isn't included.
std::uint64_t list_window_bytes(const ListState& state) {
  std::uint64_t bytes = 0;
  for (const RowValue& row : state.rows.all())
    bytes = saturating_sum(bytes, sizeof(RowValue) + row.key.size());
  return bytes;
}

const ForestListSpec* ListStateForestBuilder::spec(std::string_view list) const {
  const auto at = lists_.find(list);
  return at == lists_.end() ? nullptr : &at->second;
}

ForestListSpec* ListStateForestBuilder::list_spec(std::string_view list) {
  const auto at = lists_.find(list);
  return at == lists_.end() ? nullptr : &at->second;
}

// Applies the spec's view to the state and, if the spec has a row template, reconciles the rows
// into realised entries. It returns the sum of the entries' bytes, so entries of 300 and 500 give
// 800. Without a template it returns an empty optional, which makes window_of fall back to its row
// estimate.
support::Result<std::optional<std::uint64_t>, EvalError> ListStateForestBuilder::realise(
    const ForestListSpec& s, ListState& next, const ListState* previous, const TurnChanges& turn,
    bool force, std::uint64_t budget) {
  if (s.view) {
    next.scroll_offset = s.view->offset;
    next.viewport_extent = s.view->extent;
    next.view_flags |= 1;
  }
  if (!s.rows || !s.rows->row_template_hook) return std::optional<std::uint64_t>{};
  // A list with no previous state is reconciled against a blank one of the same configuration.
  const ListState none = new_list_state(s.config, s.node_row);
  auto entries = reconcile_list_window(next, previous != nullptr ? *previous : none, *s.rows,
                                       s.scope_name, turn, force, budget, member_is_constant);
  if (!entries) return support::Err{realise_error(entries.error())};
  next.realised = std::move(entries).value();
  std::uint64_t charge = 0;
  for (const RealisedEntry& entry : next.realised) charge = saturating_sum(charge, entry.bytes);
  return std::optional<std::uint64_t>{charge};
}

// The scope argument plays no part: a node is in scope when the node order has a position path for
// it.
bool ListStateForestBuilder::in_scope(NodeIdentity node, const ListScope&) {
  return order_.position_path(node).has_value();
}

support::Result<std::shared_ptr<OpenedWindow>, EvalError> ListStateForestBuilder::build_window(
    NodeIdentity node, const ForestListRecord& record, std::uint64_t budget,
    const WindowBuilderArguments& args) {
  if (record.committed_state == nullptr) return create_window(record.name, budget, args, nullptr);
  auto window = refresh_window(record, {}, false, budget, args, nullptr);
  // window_of fills in the spec's node; the node the caller asked for replaces it here.
  if (window) (*window)->node = node;
  return window;
}

support::Result<std::shared_ptr<OpenedWindow>, EvalError> ListStateForestBuilder::create_window(
    std::string_view list, std::uint64_t budget, const WindowBuilderArguments&,
    TabWindowsHost* tab) {
  const ForestListSpec* s = spec(list);
  if (s == nullptr || !s->answer) return support::Err{list_error(kMalformedList)};
  ListState empty = new_list_state(s->config, s->node_row);
  // The answer needs a state and its geometry, so a blank state is asked first and the real one is
  // created from that answer. The lambda limits the geometry borrow to this one call.
  auto first = [&] {
    const auto g = empty.geometry->borrow();
    return s->answer(empty, *g);
  }();
  if (!first) return support::Err{list_error(first.error())};
  auto created = create_list_state(s->config, s->node_row, std::move(first).value());
  if (!created) return support::Err{list_error(created.error())};
  ListState state = std::move(created).value().state;
  auto charge = realise(*s, state, nullptr, changes, false, budget);
  if (!charge) return support::Err{charge.error()};
  auto window = window_of(WindowForm::Created, s->node, std::move(state), *charge);
  // Checked again after realise because the fallback estimate never went through its budget. A
  // charge equal to the budget passes; a larger one is rolled back before the error is returned.
  if (window->charge > budget) {
    discard_window(window);
    return support::Err{over_budget()};
  }
  if (tab != nullptr) {
    std::vector<CommittedRow> rows = committed_rows_of(*window, nullptr);
    announce_tab_window(tab, list, rows);
  }
  return window;
}

ListRefreshFacts ListStateForestBuilder::refresh_facts(const ForestListRecord& record) {
  const auto* committed = dynamic_cast<const ListStateWindow*>(record.committed_state.get());
  const ForestListSpec* s = spec(record.name);
  ListRefreshFacts facts;
  // Level 3 covers the same cases in which refresh_window turns to create_window: a committed
  // state of another type, or a list without a spec.
  if (committed == nullptr || s == nullptr) {
    facts.level = 3;  // nothing to keep
    return facts;
  }
  return list_refresh_facts(committed->state(), s->reads.value_or(ListReads{}), changes,
                            member_is_constant, false);
}

support::Result<std::shared_ptr<OpenedWindow>, EvalError> ListStateForestBuilder::refresh_window(
    const ForestListRecord& record, const std::vector<std::string>& edited_keys, bool force,
    std::uint64_t budget, const WindowBuilderArguments& args, TabWindowsHost* tab) {
  const auto* committed = dynamic_cast<const ListStateWindow*>(record.committed_state.get());
  const ForestListSpec* s = spec(record.name);
  if (committed == nullptr || s == nullptr)
    return create_window(record.name, budget, args, tab);
  // Edited keys go into a copy, so they affect this window only and not the builder's changes for
  // other lists. With force, the committed state's whole scope_map is added as edited too.
  TurnChanges turn = changes;
  turn.edited_scope_keys.insert(edited_keys.begin(), edited_keys.end());
  if (force) turn.edited_scope_keys.insert(committed->state().scope_map.begin(),
                                           committed->state().scope_map.end());
  auto refreshed =
      refresh_list_state(committed->state(), s->reads, turn, s->answer, member_is_constant);
  if (!refreshed) return support::Err{list_error(refreshed.error())};
  // An empty refresh result means there is no new state, so the committed one is copied. Realising
  // then writes to the copy, while the committed state serves as the previous side of the
  // reconciliation.
  ListState next = *refreshed ? std::move((*refreshed)->state) : copy_list_state(committed->state());
  auto charge = realise(*s, next, &committed->state(), turn, force, budget);
  if (!charge) return support::Err{charge.error()};
  auto window = window_of(WindowForm::Refreshed, s->node, std::move(next), *charge);
  if (window->charge > budget) {
    discard_window(window);
    return support::Err{over_budget()};
  }
  if (tab != nullptr) announce_tab_window(tab, record.name, committed_rows_of(*window, &record));
  return window;
}

}  // namespace telso
