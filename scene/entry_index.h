// EntryIndex: what a held scene derives from its Entry rows so that the
// questions about entries (which name a node, each stack's entries and top,
// the presented and modal ones, each entry's status) never scan them all.
#pragma once

#include <array>
#include <cstdint>
#include <set>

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
};

}  // namespace telso
