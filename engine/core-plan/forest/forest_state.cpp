/*
 * Keeps the list windows opened during a turn and holds their charges, together with the charged
 * value bytes, under the single limit kForestBudget. open_list_window opens one list by name and
 * files it in windows_by_name; open_ordered_windows builds the windows that come before a node in
 * path order and files them in windows_by_id. Both add the new window's charge to window_charge,
 * and removing a filed window through the release paths subtracts it again. The directory is only
 * read here: it leads from a list name to a node and from the node to its committed record.
 */
#include "engine/core-plan/forest/forest_state.h"

#include <algorithm>

#include "support/check.h"

namespace telso {
namespace {

// An unsigned sum that wraps is smaller than its operand. It is clamped to the maximum, so a huge
// charge compares as over budget: UINT64_MAX + 5 would otherwise count as 4.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

EvalError value_too_large() {
  EvalError error;
  error.kind = EvalErrorKind::ValueTooLarge;
  return error;
}

// ValueTooLarge as the cause of a region reader error of the list's record.
EvalError list_over_budget(std::uint32_t region) {
  EvalError error;
  error.kind = EvalErrorKind::Reader;
  error.reader = ReaderSite{ReaderSite::Tag::Region, region};
  error.cause = std::make_shared<const EvalError>(value_too_large());
  return error;
}

// The set is sorted, so if any key starts with the prefix, the first key not below the prefix
// does. The slash keeps "ab/1" from counting as a key of list "a".
bool has_key_under(const std::set<std::string, std::less<>>& keys, std::string_view list) {
  const std::string prefix = std::string(list) + "/";
  const auto at = keys.lower_bound(prefix);
  return at != keys.end() && at->starts_with(prefix);
}

}  // namespace

// A Kept window shares the record's committed state, so rolling it back would undo committed data.
// Other windows have their state rolled back, and a null window is ignored.
void discard_window(const std::shared_ptr<OpenedWindow>& window) {
  if (window && window->form != WindowForm::Kept && window->state) window->state->roll_back();
}

const ForestListRecord* ForestDirectory::record(NodeIdentity node) const {
  const auto at = records.find(node);
  return at == records.end() ? nullptr : &at->second;
}

std::optional<NodeIdentity> ForestDirectory::node_named(std::string_view name) const {
  const auto at = names.find(name);
  if (at == names.end()) return std::nullopt;
  return at->second;
}

SessionListForest::SessionListForest(std::shared_ptr<const ForestDirectory> directory,
                                     ForestListBuilder* builder) {
  // The directory is required from the start, while the builder may be null until a window has to
  // be opened; both opening methods check for it.
  support::expect(directory != nullptr, "a shared list directory");
  state_.directory = std::move(directory);
  state_.builder = builder;
}

SessionListForest::~SessionListForest() = default;

bool SessionListForest::index_in_scope_at(std::uint64_t, std::uint32_t index) {
  return state_.directory->indexes.contains(index);
}

bool SessionListForest::index_in_scope(std::uint32_t index) {
  return state_.directory->indexes.contains(index);
}

void SessionListForest::reset_forest() {
  state_.noted_ids.clear();
  state_.panel_facts.reset();
  state_.windows_by_name.clear();
  state_.names_by_id.clear();
  state_.windows_by_id.clear();
  state_.released_ids.clear();
  state_.retired_ids.clear();
  state_.value_charge = 0;
  state_.window_charge = 0;
  // Marks that window_charge restarted at zero without any committed charges in it, which is why
  // release_committed_charge then subtracts nothing.
  state_.fresh = true;
}

support::Status<EvalError> SessionListForest::charge_value_bytes(std::uint64_t bytes) {
  // The addition stays even when it does not fit: the turn fails with it.
  state_.value_charge = saturating_add(state_.value_charge, bytes);
  // The comparison comes before the subtraction because the unsigned difference would wrap once
  // windows alone exceed the budget. Filling the room exactly is accepted: with 100 left, 100
  // value bytes pass and 101 fail.
  const std::uint64_t room =
      state_.window_charge >= kForestBudget ? 0 : kForestBudget - state_.window_charge;
  if (state_.value_charge > room) return support::Err{value_too_large()};
  return support::Unit{};
}

void SessionListForest::release_value_bytes(std::uint64_t bytes) {
  // Releasing more than was charged stops at zero, unlike window charges, where
  // subtract_window_charge treats that as a broken invariant.
  state_.value_charge = bytes > state_.value_charge ? 0 : state_.value_charge - bytes;
}

void SessionListForest::set_panel_facts(std::shared_ptr<const Typed> facts) {
  auto panel = std::dynamic_pointer_cast<const PanelFacts>(facts);
  support::expect(facts && facts->type_tag() == TypeTag::of<PanelFacts>() && panel,
                  "enclosing panel facts");
  state_.panel_facts = std::move(panel);
}

bool SessionListForest::has_shared_extra(std::uint64_t) {
  return state_.directory->extra != nullptr;
}

// A row's own payload wins over the committed one it refers to. Rows with neither are skipped, so
// the result can be shorter than the window and its positions need not match row positions.
std::shared_ptr<const RowPayloads> edited_window_payloads(const OpenedWindow& window,
                                                          const ForestListRecord* record) {
  auto out = std::make_shared<RowPayloads>();
  if (window.form == WindowForm::Kept) {
    // A Kept window is made without rows of its own, so its payloads can come only from the
    // record.
    support::expect(record != nullptr, "edited window");
    for (const CommittedRow& row : record->committed_rows)
      if (row.payload) out->rows.push_back(row.payload);
    return out;
  }
  for (const WindowRow& row : window.rows) {
    if (row.payload) {
      out->rows.push_back(row.payload);
    } else if (row.committed_row && record && *row.committed_row < record->committed_rows.size()) {
      if (const auto& payload = record->committed_rows[*row.committed_row].payload)
        out->rows.push_back(payload);
    }
  }
  return out;
}

std::shared_ptr<const RowPayloads> SessionListForest::list_row_payloads(std::string_view list) {
  const ForestDirectory& directory = *state_.directory;
  const auto node = directory.node_named(list);
  const ForestListRecord* record = node ? directory.record(*node) : nullptr;
  // A window opened by name hides the committed rows. Null means the list is unknown, while an
  // empty result means it is known but has no payloads.
  if (const auto at = state_.windows_by_name.find(list); at != state_.windows_by_name.end())
    return edited_window_payloads(*at->second, record);
  if (!record) return nullptr;
  auto out = std::make_shared<RowPayloads>();
  for (const CommittedRow& row : record->committed_rows)
    if (row.payload) out->rows.push_back(row.payload);
  return out;
}

bool SessionListForest::lacks_edited_windows(std::uint64_t) {
  return !state_.edited.has_value();
}

// Ties the node to a window already open under the list's name. From then on open_ordered_windows
// passes over that node.
bool SessionListForest::name_window_id(std::string_view list, NodeIdentity node) {
  const auto at = state_.windows_by_name.find(list);
  if (at == state_.windows_by_name.end()) return false;
  state_.names_by_id[node] = at->first;
  return true;
}

void SessionListForest::note_live_ids(std::span<const NodeIdentity> nodes) {
  for (const NodeIdentity node : nodes)
    if (state_.directory->records.contains(node)) state_.noted_ids.push_back(node);
}

void SessionListForest::subtract_window_charge(std::uint64_t charge) {
  support::expect(charge <= state_.window_charge, "previous window charge");
  state_.window_charge -= charge;
}

// Gives back the committed charge at most once per node: the insert into released_ids reports
// whether this is the first release, so a repeat subtracts nothing.
void SessionListForest::release_committed_charge(NodeIdentity node,
                                                 const ForestListRecord& record) {
  if (state_.fresh) return;
  if (state_.released_ids.insert(node).second) subtract_window_charge(record.committed_charge);
}

void SessionListForest::release(std::span<const NodeIdentity> nodes, bool retire) {
  for (const NodeIdentity node : nodes) {
    const ForestListRecord* record = state_.directory->record(node);
    if (!record) continue;
    if (retire) {
      // A list already opened by name this turn is not retired: the node is left unmarked and its
      // charges are untouched.
      if (state_.windows_by_name.contains(record->name)) continue;
      state_.retired_ids.insert(node);
    }
    if (const auto at = state_.windows_by_id.find(node); at != state_.windows_by_id.end()) {
      // The window is moved out before the erase because its charge and state are still needed
      // afterwards.
      const auto window = std::move(at->second);
      state_.windows_by_id.erase(at);
      subtract_window_charge(window->charge);
      discard_window(window);
    }
    release_committed_charge(node, *record);
  }
}

void SessionListForest::retire_windows(std::span<const NodeIdentity> nodes) {
  release(nodes, true);
}

void SessionListForest::release_windows(std::span<const NodeIdentity> nodes) {
  release(nodes, false);
}

bool SessionListForest::has_forest_extra(std::uint64_t) {
  return state_.extra.has_value();
}

// What a new window may still cost after windows and value bytes, with zero as the floor. With a
// budget of 100, windows at 60 and values at 30, it gives 10.
std::uint64_t SessionListForest::window_budget() const {
  const std::uint64_t room =
      state_.window_charge >= kForestBudget ? 0 : kForestBudget - state_.window_charge;
  return room > state_.value_charge ? room - state_.value_charge : 0;
}

// Works through the ports whose path sorts before the node's path, building a window for those
// that still need one. Ports are consumed from a queue kept between calls, so a later call goes on
// where this one stopped.
support::Status<EvalError> SessionListForest::open_ordered_windows(
    NodeIdentity node, const ListScope& scope, const WindowBuilderArguments& args) {
  support::expect(state_.builder != nullptr, "a list builder");
  const auto path = state_.builder->position_path(node);
  if (!path) {
    EvalError error;
    error.kind = EvalErrorKind::Malformed;
    return support::Err{error};
  }
  if (!state_.ordered_ports) {
    // An empty ordered_ports after the ports were built means another call has taken the queue and
    // not yet returned it. The check stops such a nested call from building the ports a second
    // time.
    support::expect(!state_.ports_built, "ordered window ports");
    auto ports = state_.builder->ordered_ports();
    state_.ordered_ports.emplace(std::make_move_iterator(ports.begin()),
                                 std::make_move_iterator(ports.end()));
    state_.ports_built = true;
  }
  // The queue is held locally while the builder runs. Every return below must call store_back
  // first, or the next call fails the check above.
  std::deque<WindowPort> queue = std::move(*state_.ordered_ports);
  state_.ordered_ports.reset();
  const auto store_back = [&] { state_.ordered_ports = std::move(queue); };

  const ForestDirectory& directory = *state_.directory;
  // Paths compare element by element and a shorter prefix sorts first, so {1} comes before {1, 0}.
  // A port with exactly the node's path stays in the queue.
  while (!queue.empty() &&
         std::lexicographical_compare(queue.front().path.begin(), queue.front().path.end(),
                                      path->begin(), path->end())) {
    WindowPort port = std::move(queue.front());
    queue.pop_front();
    support::expect(port.buffer != nullptr, "earlier window");
    port.buffer.reset();
    const ForestListRecord* record = directory.record(port.node);
    // Skips nodes that are retired, already open by name or by id, or outside the scope. Their
    // ports have already been popped, so they are not looked at again.
    if (state_.retired_ids.contains(port.node) ||
        (record && state_.windows_by_name.contains(record->name)) ||
        state_.names_by_id.contains(port.node) || state_.windows_by_id.contains(port.node) ||
        !state_.builder->in_scope(port.node, scope))
      continue;
    support::expect(record != nullptr, "affected window");
    auto built = state_.builder->build_window(port.node, *record, window_budget(), args);
    if (!built) {
      store_back();
      return support::Err{std::move(built).error()};
    }
    std::shared_ptr<OpenedWindow> window = std::move(built).value();
    // The charge is added before the budget test and stays when the test fails; the window itself
    // is rolled back.
    state_.window_charge = saturating_add(state_.window_charge, window->charge);
    if (saturating_add(state_.value_charge, state_.window_charge) > kForestBudget) {
      discard_window(window);
      store_back();
      return support::Err{list_over_budget(record->region)};
    }
    auto& slot = state_.windows_by_id[port.node];
    if (slot) discard_window(slot);
    slot = std::move(window);
  }
  store_back();
  return support::Unit{};
}

// Reports a list and the texts of its rows, joined in row order, to a host that collects tab
// windows. Any other host is left alone.
void announce_tab_window(Typed* host, std::string_view list,
                         const std::vector<CommittedRow>& rows) {
  auto* tabs = downcast<TabWindowsHost>(host);
  if (!tabs) return;
  std::vector<std::string> texts;
  for (const CommittedRow& row : rows)
    texts.insert(texts.end(), row.texts.begin(), row.texts.end());
  if (tabs->windows) tabs->windows->push_back({std::string(list), std::move(texts)});
}

// Picks the window's source in order: a waiting edited window, a newly created one for a list
// without a record, the committed one kept as it is, or a refreshed one.
support::Result<std::shared_ptr<OpenedWindow>, EvalError> SessionListForest::choose_window(
    std::string_view list, const WindowBuilderArguments& args) {
  if (state_.edited) {
    if (const auto at = state_.edited->find(list); at != state_.edited->end()) {
      // The edited window is taken out of the map, so it serves one opening and a later one goes
      // through the steps below.
      auto window = std::move(at->second);
      state_.edited->erase(at);
      return window;
    }
  }
  Typed* host = state_.builder->window_host();
  auto* tab = downcast<TabWindowsHost>(host);
  // From here on a non-null tab means the host is collecting windows, so later code need not test
  // for the list again.
  if (tab && !tab->windows) tab = nullptr;

  const ForestDirectory& directory = *state_.directory;
  const auto node = directory.node_named(list);
  const ForestListRecord* record = node ? directory.record(*node) : nullptr;
  if (!record) return state_.builder->create_window(list, window_budget(), args, tab);

  const bool edited_key = state_.extra && has_key_under(*state_.extra, list);
  const ListRefreshFacts facts = state_.builder->refresh_facts(*record);
  bool in_scope_hit = false;
  bool plain_hit = false;
  // Without edited keys under the list, always_refresh counts only at level 1. A level of 2 or
  // more leaves plain_hit false but still leads to refresh_window through the test below.
  if (edited_key) {
    in_scope_hit = facts.reads_hit_in_scope;
    plain_hit = facts.reads_hit || facts.always_refresh;
  } else if (facts.level == 1) {
    plain_hit = facts.always_refresh;
  }
  const bool caller_key = tab && has_key_under(tab->scope_keys, list);
  // The committed window is kept only if no test reports a change; one hit is enough to refresh. A
  // list with an empty name is refreshed regardless.
  if (!edited_key && !caller_key && facts.level < 2 && !in_scope_hit && !plain_hit &&
      !list.empty() && !facts.member_scope_changed && !facts.changes_touch_list) {
    // Keeping a window does not run the builder, which receives tab on the other paths, so the
    // announcement is made here.
    if (tab) announce_tab_window(tab, list, record->committed_rows);
    auto kept = std::make_shared<OpenedWindow>();
    kept->form = WindowForm::Kept;
    // The caller has given the committed charge back unless the forest is fresh, so adding the
    // same amount again leaves the total unchanged: 40 released, 40 charged.
    kept->charge = record->committed_charge;
    kept->node = *node;
    kept->state = record->committed_state;
    return kept;
  }

  std::vector<std::string> keys;
  // All extra keys are passed, not just those of this list, while the tab's keys are narrowed to
  // the list. A key present in both appears twice.
  if (state_.extra) keys.assign(state_.extra->begin(), state_.extra->end());
  if (tab) {
    const std::string prefix = std::string(list) + "/";
    for (const std::string& key : tab->scope_keys)
      if (key.starts_with(prefix)) keys.push_back(key);
  }
  return state_.builder->refresh_window(*record, keys, plain_hit, window_budget(), args, tab);
}

// Opens a list by name in a fixed order: drop its earlier windows and charges, choose a window,
// charge it, then file it. Releasing first keeps the list's old cost from reducing the budget
// offered to its replacement.
support::Result<OpenedList, EvalError> SessionListForest::open_list_window(
    std::string_view list, ListWindowCaller caller, const WindowBuilderArguments& args) {
  support::expect(state_.builder != nullptr, "a list builder");
  if (const auto at = state_.windows_by_name.find(list); at != state_.windows_by_name.end()) {
    const auto window = std::move(at->second);
    state_.windows_by_name.erase(at);
    subtract_window_charge(window->charge);
    discard_window(window);
  }
  const ForestDirectory& directory = *state_.directory;
  const auto node = directory.node_named(list);
  std::uint32_t region = 0;
  if (node) {
    // A window built earlier for the same node by open_ordered_windows is replaced by the one
    // opened here, so its charge and state go too.
    if (const auto at = state_.windows_by_id.find(*node); at != state_.windows_by_id.end()) {
      const auto window = std::move(at->second);
      state_.windows_by_id.erase(at);
      subtract_window_charge(window->charge);
      discard_window(window);
    }
    const ForestListRecord* record = directory.record(*node);
    support::expect(record != nullptr, "retained window");
    release_committed_charge(*node, *record);
    region = record->region;
  }

  const auto* hook = dynamic_cast<const ListWindowHook*>(caller.hook);
  // The first call takes something from the hook and the second hands it back. The second stands
  // before the error test so that it also runs when choosing a window failed.
  std::shared_ptr<void> taken = hook ? hook->call(caller.argument, nullptr) : nullptr;
  auto chosen = choose_window(list, args);
  if (hook) hook->call(caller.argument, std::move(taken));
  if (!chosen) return support::Err{std::move(chosen).error()};

  std::shared_ptr<OpenedWindow> window = std::move(chosen).value();
  state_.window_charge = saturating_add(state_.window_charge, window->charge);
  if (saturating_add(state_.value_charge, state_.window_charge) > kForestBudget) {
    // The added charge stays: the turn fails with this error.
    discard_window(window);
    return support::Err{list_over_budget(region)};
  }
  // The list's earlier entry was erased at the start, so one found here was filed while the window
  // was being chosen. The filed window and the returned OpenedList share one object.
  auto& slot = state_.windows_by_name[std::string(list)];
  if (slot) discard_window(slot);
  slot = window;
  return OpenedList(std::move(window));
}

}  // namespace telso
