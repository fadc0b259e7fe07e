/*
 * Decides after a turn how much of a virtualised list must be redone, and does that work on a copy
 * of the list state. refresh_list_state first grades the arguments and reads through
 * list_needs_refresh, then checks the changed ids against the row dependencies, member scope and
 * read records. The outcome is a full update through the answer callback, a new measurement epoch,
 * a reset of just the edited realised rows, or an empty result. The geometry undo log is opened
 * before either kind of change, so that a failed turn can be rolled back.
 */
#include "engine/core-plan/lists/list_refresh.h"

#include <algorithm>

#include "engine/core-plan/lists/list_rows.h"
#include "engine/core-plan/rows/rows_view.h"
#include "support/check.h"

namespace telso {
namespace {

// Two absent arguments match whatever their ids or values hold. Present ones are compared with
// value_identical, a stricter test than the value_text_equal used for reads.
bool arguments_differ(const std::vector<CapturedArgument>& a,
                      const std::vector<CapturedArgument>& b) {
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].present != b[i].present) return true;
    if (!a[i].present) continue;
    if (a[i].id != b[i].id) return true;
    if (a[i].value.has_value() != b[i].value.has_value()) return true;
    if (a[i].value && !value_identical(*a[i].value, *b[i].value)) return true;
  }
  return false;
}

// Records without values are dropped on both sides first, so gaining or losing one is no change.
// The rest are paired by position, so their order matters as well as their contents.
bool read_values_changed(const ReadChain& captured, const ReadChain& current) {
  std::vector<const ReadSet*> a, b;
  for (const ReadRecord& r : captured.records) {
    if (!r.reads.values.empty()) a.push_back(&r.reads);
  }
  for (const ReadRecord& r : current.records) {
    if (!r.reads.values.empty()) b.push_back(&r.reads);
  }
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i]->owner != b[i]->owner || a[i]->first != b[i]->first ||
        a[i]->values.size() != b[i]->values.size()) {
      return true;
    }
    for (std::size_t j = 0; j < a[i]->values.size(); ++j) {
      const auto& x = a[i]->values[j];
      const auto& y = b[i]->values[j];
      if (x.has_value() != y.has_value()) return true;
      if (x && !value_text_equal(*x, *y)) return true;
    }
  }
  return false;
}

// The value a chain saw for member `m`, from the read set whose range holds it.
const std::optional<Value>* member_value(const ReadChain& chain, std::uint32_t m) {
  for (const ReadRecord& r : chain.records) {
    const ReadSet& s = r.reads;
    // Testing m against first before subtracting keeps the unsigned difference from wrapping. With
    // first 10 and three values, member 12 gives index 2, while 13 gives 3 and the search moves
    // on.
    if (m >= s.first && m - s.first < s.values.size()) return &s.values[m - s.first];
  }
  return nullptr;
}

// A member outside the chain's ranges and one whose slot is empty both count as having no value.
bool holds_value(const std::optional<Value>* v) {
  return v != nullptr && v->has_value();
}

// A record's scope path names, level by level, a scope whose own ids hold `id`.
bool path_hits(const std::vector<std::string>& path, const ScopeEdits& scopes, std::uint32_t id) {
  const ScopeEdits* at = &scopes;
  for (const std::string& level : path) {
    const auto next = at->nested.find(level);
    if (next == at->nested.end()) return false;
    at = &next->second;
  }
  // Only the scope at the end of the path counts, not its ancestors. An empty path ends at the
  // root, so the top-level ids are tested.
  return at->ids.contains(id);
}

bool realised_rows_meet(const RealisedEntry& entry, const TurnChanges& changes) {
  return std::any_of(entry.scopes.begin(), entry.scopes.end(), [&](const std::string& scope) {
    return changes.edited_scope_keys.contains(scope);
  });
}

std::vector<std::uint32_t> member_scope_ids(const ListState& state) {
  std::vector<std::uint32_t> ids;
  for (const std::uint64_t id : state.member_scope) ids.push_back(static_cast<std::uint32_t>(id));
  return ids;
}

}  // namespace

bool value_identical(const Value& a, const Value& b) {
  return values_identical(a, b);
}

bool value_text_equal(const Value& a, const Value& b) {
  if (value_identical(a, b)) return true;
  return a.is_text() && b.is_text() && a.as_text() == b.as_text();
}

// Level 3 returns at once, while the lower levels are settled only after the loop, because one
// member can still raise a changed read or argument to 3.
std::uint8_t list_needs_refresh(const ListState& state, bool turn_changed, const ListReads& current,
                                const MemberIsConstant& member_is_constant) {
  const bool arguments_changed = arguments_differ(state.arguments, current.arguments);
  if (arguments_changed && state.arguments_read) return 3;
  const std::uint8_t remembered = arguments_changed ? 1 : 0;
  const bool values_changed = turn_changed && read_values_changed(state.reads, current.chain);
  for (const std::uint32_t m : state.members) {
    const auto* captured = member_value(state.reads, m);
    const auto* now = member_value(current.chain, m);
    if (holds_value(captured)) {
      if (!holds_value(now) || !value_text_equal(**captured, **now)) return 3;
    } else if (holds_value(now)) {
      return 3;
    } else if ((arguments_changed || values_changed) && !member_is_constant(m)) {
      // Neither chain holds a value for this member, so there is nothing to compare. Once an
      // argument or read has changed, only a constant body is known to give the same result.
      return 3;
    }
  }
  if (values_changed) return 2;
  if (arguments_changed && state.member_reads_seen) return 2;
  return remembered;
}

bool changes_touch_list(const ListState& state, std::span<const std::uint32_t> ids) {
  return std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
    return state.row_dependencies.rows_reading(id) > 0 || state.member_scope.contains(id);
  });
}

bool reads_hit_changes(std::span<const std::uint32_t> ids, const ListState& state) {
  for (const std::uint32_t id : ids) {
    for (const ReadRecord& r : state.reads.records) {
      if (r.ids.contains(id)) return true;
    }
  }
  return false;
}

bool reads_hit_changes_in_scope(std::span<const std::uint32_t> ids, const ListState& state,
                                const ScopeEdits& scopes) {
  for (const std::uint32_t id : ids) {
    for (const ReadRecord& r : state.reads.records) {
      if (!r.ids.contains(id)) continue;
      // A record without a scope path is hit by its id alone; one with a path also needs the edit
      // to lie in that very scope.
      if (!r.scope_path || path_hits(*r.scope_path, scopes, id)) return true;
    }
  }
  return false;
}

ListIndexResult reset_edited_rows(ListState& state, ListGeometry& g, const TurnChanges& changes) {
  std::uint64_t r = 0;
  std::vector<std::uint64_t> edited;
  for (const RealisedEntry& entry : state.realised) {
    if (entry.gap) continue;
    ++r;
    if (realised_rows_meet(entry, changes)) edited.push_back(entry.index);
  }
  const bool read_outside =
      std::any_of(changes.ids.begin(), changes.ids.end(), [&](std::uint32_t id) {
        const std::uint64_t inside = static_cast<std::uint64_t>(std::count_if(
            state.realised.begin(), state.realised.end(), [&](const RealisedEntry& e) {
              return !e.gap && state.row_dependencies.row_reads(e.index, id);
            }));
        // More readers in total than among the realised rows means that some row outside the
        // window depends on the id. With 5 readers and 3 of them realised, 5 > 3 holds.
        return state.row_dependencies.rows_reading(id) > inside;
      });
  const std::uint64_t a = edited.size();
  // Resetting single rows pays only when some realised rows stay untouched. With 4 realised rows,
  // 1 edited row is reset alone, but 4 edited rows start a new epoch, as does a window of fewer
  // than two rows.
  if (read_outside || r < 2 || a == 0 || a >= r) return start_state_epoch(state, g);
  for (const std::uint64_t position : edited) {
    const RowValue* row = state.rows.at(position);
    support::expect(row != nullptr, "list row in bounds");
    {
      auto tracked = state.tracked->borrow_mut();
      if (tracked->keys.contains(row->key)) {
        remove_tracked_key(*tracked, row->key);
        // A tracked row loses its key from the set and has its extent put back to the current
        // estimate; an untracked one skips both steps.
        if (auto recorded = record_row_extent(g, row->key, g.estimate); !recorded) return recorded;
      }
    }
    state.row_dependencies.remove_row(position);
    if (auto invalidated = invalidate_row(g, row->key); !invalidated) {
      return support::Err{std::move(invalidated).error()};
    }
  }
  return support::Unit{};
}

support::Result<std::optional<ListRefresh>, ListStateError> refresh_list_state(
    const ListState& state, const std::optional<ListReads>& current, const TurnChanges& changes,
    const ListAnswerSource& answer, const MemberIsConstant& member_is_constant) {
  ListRefresh refresh{copy_list_state(state), {}, false};
  ListState& copy = refresh.state;
  const auto run_update =
      [&](std::uint32_t flags) -> support::Result<std::optional<ListRefresh>, ListStateError> {
    open_geometry_undo(copy.geometry, copy.tracked);
    support::Result<RunsPatch, ListStateError> patch = [&] {
      const auto g = copy.geometry->borrow();
      // The shared borrow of the geometry ends with this lambda, before update_list_state receives
      // the copy to change.
      return answer(copy, *g);
    }();
    if (!patch) return support::Err{patch.error()};
    auto counts = update_list_state(copy, std::move(patch).value(), flags);
    if (!counts) return support::Err{counts.error()};
    refresh.counts = counts.value();
    return std::optional<ListRefresh>{std::move(refresh)};
  };
  const std::vector<std::uint32_t> member_ids = member_scope_ids(state);
  std::uint8_t level = 0;
  std::uint32_t flags = 0;
  if (current) {
    level = list_needs_refresh(state, !changes.empty(), *current, member_is_constant);
    // Level 1 leaves force false and sets no flag, so changed arguments that the list does not
    // read cause no work by themselves.
    refresh.force = level >= 2;
    if (level == 3) return run_update(kUpdateNewEpoch);
  }
  if (level == 2) {
    flags = kUpdateNewEpoch;
  } else if (changes_touch_list(state, changes.ids)) {
    flags = kUpdateNewEpoch;
  } else if (!changes.empty()) {
    flags = reads_hit_changes(member_ids, state) ? kUpdateNewEpoch : 0;
  }
  const bool scopes_met =
      std::any_of(state.scope_map.begin(), state.scope_map.end(),
                  [&](const std::string& key) { return changes.edited_scope_keys.contains(key); });
  // An edited scope of the list, or a read hit within its scope, needs a full update even when
  // flags is 0.
  if (scopes_met ||
      (!changes.empty() && reads_hit_changes_in_scope(changes.ids, state, changes.scopes))) {
    return run_update(flags);
  }
  if (flags == 0) return std::optional<ListRefresh>{};
  open_geometry_undo(copy.geometry, copy.tracked);
  auto g = copy.geometry->borrow_mut();
  // When this is false, the flag came from changes_touch_list alone, so reset_edited_rows may get
  // by with fewer rows. The answer callback is not run on this path and counts keeps its initial
  // value.
  const bool new_epoch = level == 2 || (!changes.empty() && reads_hit_changes(member_ids, state));
  ListIndexResult done =
      new_epoch ? start_state_epoch(copy, *g) : reset_edited_rows(copy, *g, changes);
  // The index error's kind and key are dropped here; the caller sees only the malformed-list
  // status.
  if (!done) return support::Err{ListStateError{kMalformedList}};
  return std::optional<ListRefresh>{std::move(refresh)};
}

}  // namespace telso
