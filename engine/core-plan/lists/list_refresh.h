// List invalidation: after a turn body, whether a virtualised list must be
// evaluated again, start a new measurement epoch, reset the measurements of
// some realised rows, or be left alone without a copy.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core-plan/lists/list_update.h"

namespace telso {

// The scopes a turn edited, level by level, each with the ids edited in it.
struct ScopeEdits {
  std::set<std::uint32_t> ids;
  std::map<std::string, ScopeEdits, std::less<>> nested;
};

// What a turn changed, as the list refresh reads it.
struct TurnChanges {
  std::vector<std::uint32_t> ids;                        // the changed ids
  ScopeEdits scopes;                                     // the nested scope edits
  std::set<std::string, std::less<>> edited_scope_keys;  // the scopes the turn edited
  std::vector<std::string> edited_paths;
  bool empty() const { return ids.empty() && scopes.ids.empty() && scopes.nested.empty(); }
};

// The arguments and reads a list would be built with now.
struct ListReads {
  std::vector<CapturedArgument> arguments;
  ReadChain chain;
};

// Whether a list member's body is a constant.
using MemberIsConstant = std::function<bool(std::uint32_t member)>;

// The same number bits, boolean, inline bytes or shared payload.
bool value_identical(const Value& a, const Value& b);
// Also texts of either form with the same bytes.
bool value_text_equal(const Value& a, const Value& b);

// 0 nothing changed; 1 the arguments changed but the list does not read
// them; 2 a read value changed (or the arguments, with member reads seen);
// 3 the list must be evaluated again.
std::uint8_t list_needs_refresh(const ListState& state, bool turn_changed, const ListReads& current,
                                const MemberIsConstant& member_is_constant);

bool changes_touch_list(const ListState& state, std::span<const std::uint32_t> ids);
bool reads_hit_changes(std::span<const std::uint32_t> ids, const ListState& state);
bool reads_hit_changes_in_scope(std::span<const std::uint32_t> ids, const ListState& state,
                                const ScopeEdits& scopes);

// The list hooks' answer for the list as it stands.
using ListAnswerSource = std::function<support::Result<RunsPatch, ListStateError>(
    const ListState&, const ListGeometry&)>;

struct ListRefresh {
  ListState state;  // the turn's copy, installed when the turn commits
  ListUpdateCounts counts;
  bool force = false;  // the window re-renders every row
};

// None: the list is unchanged and no copy is made. Geometry changes are
// logged for the turn's roll-back.
support::Result<std::optional<ListRefresh>, ListStateError> refresh_list_state(
    const ListState& state, const std::optional<ListReads>& current, const TurnChanges& changes,
    const ListAnswerSource& answer, const MemberIsConstant& member_is_constant);

// A new epoch, unless only some realised rows were edited and no row
// outside the window depends on the edit: then only those rows lose their
// measurements.
ListIndexResult reset_edited_rows(ListState& state, ListGeometry& geometry,
                                  const TurnChanges& changes);

}  // namespace telso
