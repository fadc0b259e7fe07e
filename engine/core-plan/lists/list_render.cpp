/*
 * Realises the rows in a virtualised list's window and decides which entries of the previous
 * window can be kept. reconcile_list_window walks the new window, reuses an old entry when key,
 * content and edits allow it, and otherwise calls realise_window_item, which runs the row template
 * against a fresh ListRenderHost holding the budget that is left. These steps share the list
 * state: its rows and read ranges go in, and its member_reads_seen flag is raised through
 * references held by the host and the watcher. ask_list_hooks works separately, asking the
 * binding's hooks for the list's runs.
 */
#include "engine/core-plan/lists/list_render.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "support/check.h"

namespace telso {

// A refused charge leaves the budget as it was and stores a fault, which realise_window_item
// reports in place of the template's error. With 100 left, a charge of 100 passes and leaves 0; a
// further charge of 1 fails.
EvalStatus ListRenderHost::offer_size(std::uint64_t bytes, std::optional<std::uint64_t>) {
  if (budget_ < bytes) {
    EvalError error;
    error.kind = EvalErrorKind::ValueTooLarge;
    fault_ = ListStateFault{error, 3, list_row_};
    return support::Err{error};
  }
  budget_ -= bytes;
  return support::Unit{};
}

support::Result<ClaimedChildren, EvalError> ListRenderHost::build_claimed_children(
    std::span<const SlotFill>, std::string_view, EvalHost&) {
  support::expect(false,
                  "internal error: entered unreachable code: window reads keep no nested region");
  return ClaimedChildren{};
}

void ListRenderHost::refund_size(std::uint64_t bytes) {
  // Compares against the room left below the maximum before adding, because the unsigned sum would
  // wrap round to a small budget.
  budget_ = std::numeric_limits<std::uint64_t>::max() - budget_ < bytes
                ? std::numeric_limits<std::uint64_t>::max()
                : budget_ + bytes;
}

void ListRenderHost::store_panel_facts(const Typed& facts) {
  const PanelFacts* panel = downcast<PanelFacts>(&facts);
  support::expect(panel != nullptr, "window row panel facts");
  // Stores a copy, so the realised entry can hold the facts after the caller's object is gone.
  facts_ = std::make_shared<const PanelFacts>(*panel);
}

// The answer can change between two calls on the same host: it turns null once a value or a member
// has been recorded.
ListRenderHost* ListRenderHost::reads_host(std::uint32_t list_row) {
  return list_row == list_row_ && !recorded_any() ? this : nullptr;
}

namespace {

// Watches the members a template reads: one outside the list's read ranges
// whose body is not a constant means the list reads members.
class MemberWatch final : public ListEventSink {
 public:
  MemberWatch(const ReadChain& chain, const MemberIsConstant& constant, bool& seen)
      : chain_(chain), constant_(constant), seen_(seen) {}
  // With a range starting at 10 and holding three values, members 10 to 12 count as the list's own
  // reads, while 13 goes on to the constant test. Comparing with first before subtracting keeps a
  // lower member from wrapping into the range. The flag is raised here and never lowered.
  void event(std::uint32_t kind, std::uint64_t id) override {
    if (kind == kArgumentsRead) return;
    const auto member = static_cast<std::uint32_t>(id);
    for (const ReadRecord& r : chain_.records) {
      if (member >= r.reads.first && member - r.reads.first < r.reads.values.size()) return;
    }
    if (!constant_(member)) seen_ = true;
  }

 private:
  const ReadChain& chain_;
  const MemberIsConstant& constant_;
  bool& seen_;
};

// Records in the list state what the list hooks report reading.
class ListReadSink final : public ListEventSink {
 public:
  explicit ListReadSink(ListState& state) : state_(state) {}
  void event(std::uint32_t kind, std::uint64_t id) override {
    if (kind == kArgumentsRead) {
      state_.arguments_read = true;
    } else {
      state_.members.insert(static_cast<std::uint32_t>(id));
    }
  }

 private:
  ListState& state_;
};

// A CoreStatus cause becomes a bare status byte and loses the fault's code and row; an EvalError
// cause keeps both.
ListStateError list_error_of(const ListFault& fault) {
  if (const CoreStatus* status = std::get_if<CoreStatus>(&fault.cause)) {
    return ListStateError{static_cast<std::uint8_t>(*status)};
  }
  return ListStateError{ListStateFault{std::get<EvalError>(fault.cause),
                                       static_cast<std::uint8_t>(fault.code), fault.list_row}};
}

bool meets_edits(const RealisedEntry& entry, const TurnChanges& changes) {
  return std::any_of(entry.scopes.begin(), entry.scopes.end(),
                     [&](const std::string& s) { return changes.edited_scope_keys.contains(s); });
}

// An edit counts when it names the path itself or something below it. For "list/1", the edit
// "list/1/x" matches but "list/12" does not, because the character after the prefix must be a
// slash.
bool path_edited(std::string_view path, const TurnChanges& changes) {
  return std::any_of(
      changes.edited_paths.begin(), changes.edited_paths.end(), [&](const std::string& edited) {
        return edited == path || (edited.size() > path.size() && edited.starts_with(path) &&
                                  edited[path.size()] == '/');
      });
}

}  // namespace

support::Result<RunsPatch, ListStateError> ask_list_hooks(ListState& state,
                                                          const ListGeometry& geometry,
                                                          const ListRowsBinding& binding,
                                                          ListEvalHost& host) {
  ListReadSink sink(state);
  // ListReadSink lives on this stack frame and forwards nothing, so the caller's sink is put back
  // as soon as the hooks have answered, before the error check can return.
  ListEventSink* outer = std::exchange(host.events, &sink);
  const ListRowsView view(state, geometry);
  const Typed* context = binding.context.get();
  std::optional<support::Result<RunsPatch, ListFault>> answer;
  // An error from the runs hook is final and a patch is the answer. An empty optional means it
  // declined, which leaves answer unset so that list_hook runs.
  if (binding.runs_hook) {
    auto runs = binding.runs_hook(context, state.node_row, host, view);
    if (!runs) {
      answer.emplace(support::Err{runs.error()});
    } else if (runs.value()) {
      answer.emplace(std::move(*runs.value()));
    }
  }
  if (!answer) answer.emplace(binding.list_hook(context, state.node_row, host, view));
  host.events = outer;
  if (!*answer) return support::Err{list_error_of(answer->error())};
  return std::move(*answer).value();
}

support::Result<RealisedItem, RealiseError> realise_window_item(
    ListState& state, const WindowItem& item, const ListRowsBinding& binding,
    std::string_view scope_name, std::uint64_t budget, const MemberIsConstant& member_is_constant) {
  RealisedItem out;
  out.entry.index = item.index;
  // A gap runs no template and takes nothing from the budget; used stays 0.
  if (item.kind == WindowItem::Gap) {
    out.entry.gap = true;
    out.entry.extent = item.extent;
    return out;
  }
  const RowValue* row = state.rows.at(item.index);
  support::expect(row != nullptr, "list row in bounds");
  ListRenderHost host(budget, state.node_row, state.member_reads_seen);
  ListEvalHost watcher;
  MemberWatch watch(state.reads, member_is_constant, state.member_reads_seen);
  ListEvalHost* watching = nullptr;
  // Watching is needed only while the flag is still down, since another read could not change it.
  // In the other cases the template gets a null watcher.
  if (!state.arguments.empty() && !state.member_reads_seen) {
    watcher.events = &watch;
    watching = &watcher;
  }
  auto made = binding.row_template_hook(binding.context.get(), state.node_row, scope_name,
                                        &state.reads, host, watching, item.index, *row);
  if (host.recorded_any()) out.reads = host.recorded();
  if (!made) {
    // The host's fault comes first, so running out of budget is reported as the list's error and
    // not as the template's.
    if (host.budget_fault())
      return support::Err{RealiseError{ListStateError{*host.budget_fault()}}};
    return support::Err{RealiseError{made.error()}};
  }
  // The hook works on the instance inside made, so it must run before the instance is moved into
  // the entry.
  if (!binding.attach_absent && binding.attach_hook) binding.attach_hook(made.value());
  out.entry.instance = std::move(made).value();
  out.entry.panel_facts = host.panel_facts();
  // With the row's own key among its scopes, a later edit naming that key makes meets_edits turn
  // the entry down.
  out.entry.scopes.insert(compose_row_key(scope_name, row->key));
  // Refunds can lift the host's budget above where it started, so it is capped first. From 100, a
  // charge of 30 and a refund of 10 leave 80 and give 20; ending at 120 gives 0 instead of
  // wrapping.
  out.used = budget - std::min(budget, host.budget());
  out.entry.bytes = out.used;
  return out;
}

support::Result<std::vector<RealisedEntry>, RealiseError> reconcile_list_window(
    ListState& next, const ListState& previous, const ListRowsBinding& binding,
    std::string_view scope_name, const TurnChanges& changes, bool force, std::uint64_t budget,
    const MemberIsConstant& member_is_constant) {
  // Both maps point into previous.realised, which must stay in place during the walk. Old indexes
  // are turned into keys through previous.rows, the store they were numbered against.
  std::map<std::string, const RealisedEntry*, std::less<>> rows;
  std::map<std::uint64_t, const RealisedEntry*> gaps;
  for (const RealisedEntry& entry : previous.realised) {
    if (entry.gap) {
      gaps.emplace(entry.index, &entry);
    } else if (const RowValue* row = previous.rows.at(entry.index)) {
      rows.emplace(row->key, &entry);
    }
  }
  auto window = compute_state_window(next);
  if (!window) return support::Err{RealiseError{window.error()}};
  std::vector<RealisedEntry> realised;
  std::uint64_t used = 0;
  for (const WindowItem& item : window.value()) {
    if (item.kind == WindowItem::Gap) {
      const auto old = gaps.find(item.index);
      // Gaps are reused even under force, as they hold no template output. A changed extent falls
      // through to realise_window_item.
      if (old != gaps.end() && old->second->extent == item.extent) {
        realised.push_back(*old->second);
        continue;
      }
    } else {
      const RowValue* row = next.rows.at(item.index);
      support::expect(row != nullptr, "list row in bounds");
      const auto old = rows.find(row->key);
      if (old != rows.end() && !force) {
        const RealisedEntry& entry = *old->second;
        const bool moved = entry.index != item.index;
        const RowValue* was = previous.rows.at(entry.index);
        const bool same_content =
            was != nullptr && value_equals(was->content, row->content, true) == Equality::Equal;
        if ((!moved || !binding.rebuild_moved_rows) && same_content &&
            !path_edited(compose_row_key(scope_name, row->key), changes) &&
            !meets_edits(entry, changes)) {
          // The copy takes the new position: a row that moved from 4 to 6 keeps its instance but
          // gets index 6, provided the binding does not rebuild moved rows.
          RealisedEntry reused = entry;
          reused.index = item.index;
          realised.push_back(std::move(reused));
          continue;
        }
      }
    }
    // Reused entries add nothing to used, so the budget covers just the rows built here. With 1000
    // in all and two rows costing 300 and 500, the third gets 200.
    auto made = realise_window_item(next, item, binding, scope_name,
                                    budget - std::min(budget, used), member_is_constant);
    if (!made) return support::Err{made.error()};
    used += made.value().used;
    realised.push_back(std::move(made.value().entry));
  }
  return realised;
}

}  // namespace telso
