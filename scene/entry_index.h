// EntryIndex: what a held scene derives from its Entry rows so that the
// questions about entries (which name a node, each stack's entries and top,
// the presented and modal ones, each entry's status) never scan them all,
// and how one revision's Entry changes keep it and the two entry node sets
// current.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "scene/records.h"
#include "scene/side_tables.h"

namespace telso {

// An ordered set of word triples; the top byte of the first word tags what a
// member says:
//   0 (n, visit, 0)                          the entry names node n
//   1 ((1 << 56) + s, order, visit)          the entries of stack s in order
//   2 ((2 << 56) + s, top order, 0)          the order of stack s's top
//   3 (3 << 56, visit, node * 2 + active)    the entry's status
//   4 ((4 << 56) + node, visit, 0)           inactive entries by node
//   5 ((5 << 56) + node, visit, 0)           active modal entries by node
//   6 ((6 << 56) + order, visit, outlet)     presented entries in order
//   8 ((8 << 56) + presented bit 55 + modal group, order, visit)   modal entries
// A stack key is outlet * 8 + (column & 3) * 2 + (presented stack ? 1 : 0);
// orders keep their low 31 bits.
struct EntryIndex {
  using Member = std::array<std::uint64_t, 3>;
  std::set<Member> members;
  friend bool operator==(const EntryIndex&, const EntryIndex&) = default;
};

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

// One entry as the index saw it before a revision and sees it after.
struct EntryChange {
  std::optional<EntryFields> before;
  std::optional<EntryFields> after;
};

// What one revision changes of the entries as the index sees them; computed
// before the held tables change. `removal_tables` has bit t set when some
// removal names table t.
std::vector<EntryChange> entry_changes(const std::map<std::uint64_t, SideRow>& held,
                                       const std::map<std::uint64_t, SideRow>& change,
                                       std::span<const scene_row::Removal> removals,
                                       std::uint64_t removal_tables);

// Applies the changes to the index, `held` being the Entry rows after the
// revision; `inactive` and `modal` are the scene's two node sets.
void update_entry_index(EntryIndex& index, const std::vector<EntryChange>& changes,
                        const std::map<std::uint64_t, SideRow>& held,
                        std::set<std::uint32_t>& inactive, std::set<std::uint32_t>& modal);

// The visits of the entries that name `node` (as their node or outlet), in
// ascending order.
std::vector<std::uint64_t> entries_naming(const EntryIndex& index, std::uint32_t node);

}  // namespace telso
