// Keeping a held scene's EntryIndex and its two entry node sets current from
// the Entry rows one revision changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "scene/entry_index.h"
#include "scene/held_scene.h"

namespace telso {

// The fields of an Entry row the index reads.
struct EntryFields {
  std::uint64_t visit = 0;
  std::uint32_t node = 0;
  std::uint32_t outlet = 0;
  std::uint32_t order = 0;  // low 31 bits
  std::uint32_t presentation = 0;
  std::uint32_t modal_group = 0;
  std::uint32_t column = 0;  // low 2 bits
  bool presented = false;    // presented stack
};

EntryFields entry_fields(const SideRow& row);

struct EntryChange {
  std::optional<EntryFields> before;
  std::optional<EntryFields> after;
};

// What one revision changes of the entries as the index sees them: computed
// before the held tables change. `removed_visits` are the visits of the
// revision's Entry removals in their order.
std::vector<EntryChange> entry_changes(const std::map<std::uint64_t, SideRow>& held,
                                       const std::map<std::uint64_t, SideRow>& change,
                                       const std::vector<std::uint64_t>& removed_visits);

// Applies the changes to the index, `held` being the Entry rows after the
// revision; `inactive` and `modal` are the scene's two node sets.
void update_entry_index(EntryIndex& index, const std::vector<EntryChange>& changes,
                        const std::map<std::uint64_t, SideRow>& held,
                        std::set<std::uint32_t>& inactive, std::set<std::uint32_t>& modal);

}  // namespace telso
