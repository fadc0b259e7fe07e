/*
 * Checks that a held scene agrees with itself, and compares two scenes in full. The audit runs in
 * three stages and stops at the first disagreement: the node forest against roots, child lists and
 * parent links, then the side-table rows against the held nodes, then the entry index against the
 * Entry rows and the two entry node sets. The comparison stands apart and does no auditing of its
 * own.
 */
#include "scene/testing/held_scene_audit.h"

#include <cstring>
#include <set>
#include <vector>

#include "scene/entry_index.h"
#include "scene/scene_reading.h"

namespace telso {
namespace {

using support::Err;

std::string node_text(std::uint32_t n) {
  return "node " + std::to_string(n);
}

support::Status<std::string> audit_tree(const HeldScene& scene) {
  std::set<std::uint32_t> placed;
  std::vector<std::uint32_t> pending;
  for (std::uint32_t r : scene.roots) {
    if (!placed.insert(r).second) return Err{node_text(r) + " placed twice"};
    if (scene.parents.count(r) != 0) return Err{"root " + node_text(r) + " has a parent link"};
    pending.push_back(r);
  }
  std::size_t links = 0;
  // Walking down from the roots, each node reached once: what is reached is
  // a forest, and a held node never reached would be one left out of it.
  while (!pending.empty()) {
    const std::uint32_t n = pending.back();
    pending.pop_back();
    auto held = scene.nodes.find(n);
    if (held == scene.nodes.end()) return Err{node_text(n) + " is listed but not held"};
    for (std::uint32_t c : held->second.children) {
      if (!placed.insert(c).second) return Err{node_text(c) + " placed twice"};
      auto link = scene.parents.find(c);
      if (link == scene.parents.end() || link->second != n)
        return Err{node_text(c) + " does not link to its parent " + std::to_string(n)};
      // Each child is placed once and its link has just been checked, so an equal count at the end
      // means the parent map holds nothing beyond these links.
      ++links;
      pending.push_back(c);
    }
  }
  // Every placed node was found in the map, so equal sizes mean equal sets. With 1, 2 and 3 held
  // but only 1 and 2 reached, 2 against 3 reports the stray.
  if (placed.size() != scene.nodes.size()) return Err{std::string("a held node is not placed")};
  if (links != scene.parents.size()) return Err{std::string("a parent link names no child")};
  std::uint32_t flagged = 0;
  for (const auto& [id, node] : scene.nodes) {
    if (node.record.node != id) return Err{node_text(id) + " holds another node's record"};
    // Children live in the node's own list. A run left in the record would also make
    // `held_scenes_equal` tell apart scenes with the same children.
    if (node.record.children_offset != 0 || node.record.children_count != 0)
      return Err{node_text(id) + " keeps its children run"};
    if ((node.record.flags & node_flag::kInert) != 0) ++flagged;
  }
  // The scene queries skip their flag checks when this count is zero, so a wrong zero would hide
  // inert nodes.
  if (flagged != scene.flag17_count) return Err{std::string("the flag-17 count is off")};
  return support::Unit{};
}

support::Status<std::string> audit_rows(const HeldScene& scene) {
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    if (t == kEntryTable) continue;
    // The key's size is tested before the cast, which would otherwise turn key 0x100000005 into
    // node 5 and let the row pass.
    for (const auto& [key, row] : scene.side_tables.table(t))
      if (key > 0xffffffffu || scene.nodes.count(static_cast<std::uint32_t>(key)) == 0)
        return Err{std::string(scene_table_name(t)) + " row " + std::to_string(key) +
                   " has no held node"};
  }
  for (const auto& [visit, row] : scene.side_tables.table(kEntryTable)) {
    const EntryFields e = entry_fields(row);
    if (e.visit != visit) return Err{"entry " + std::to_string(visit) + " is keyed apart"};
    for (std::uint32_t n : {e.node, e.outlet})
      if (n != 0 && scene.nodes.count(n) == 0)
        return Err{"entry " + std::to_string(visit) + " names " + node_text(n) + ", not held"};
  }
  return support::Unit{};
}

// Puts a member's kind in the top byte of its first word, leaving the bits below for a node:
// tag(3) is 0x0300000000000000.
constexpr std::uint64_t tag(std::uint64_t t) {
  return t << 56;
}

// The members that follow from each row alone must be those of an index
// built afresh; the statuses must pair with their by-node members, and the
// two node sets must be what those members name.
support::Status<std::string> audit_entry_index(const HeldScene& scene) {
  const auto& entries = scene.side_tables.table(kEntryTable);
  if (entries.empty()) {
    if (scene.entry_index || !scene.inactive_entries.empty() || !scene.modal_entries.empty())
      return Err{std::string("entry state without entries")};
    return support::Unit{};
  }
  if (!scene.entry_index) return Err{std::string("entries without an entry index")};
  EntryIndex fresh;
  std::set<std::uint32_t> inactive, modal;
  update_entry_index(fresh, entry_changes({}, entries, {}, 0), entries, inactive, modal);
  auto rows_part = [](const EntryIndex& index) {
    std::set<EntryIndex::Member> out;
    for (const auto& m : index.members) {
      const std::uint64_t t = m[0] >> 56;
      if (t != 3 && t != 4 && t != 5) out.insert(m);
    }
    return out;
  };
  if (rows_part(*scene.entry_index) != rows_part(fresh))
    return Err{std::string("the entry index does not follow from the Entry rows")};
  std::set<std::uint32_t> named_inactive, named_modal;
  // Kind 3 holds the visit in its second word and twice the node plus f in its third; kinds 4 and
  // 5 hold the node beside the tag, for f 0 and 1. Visit 70 at node 9 with f 1 gives {tag(3), 70,
  // 19} and {tag(5) + 9, 70, 0}, and 19 splits back into f 1 and node 9. Looking each up from the
  // other leaves neither without its partner.
  for (const auto& m : scene.entry_index->members) {
    const std::uint64_t t = m[0] >> 56;
    if (t == 3) {
      const std::uint64_t f = m[2] & 1;
      const std::uint64_t node = m[2] / 2;
      auto row = entries.find(m[1]);
      if (row == entries.end() || entry_fields(row->second).node != node)
        return Err{"status of entry " + std::to_string(m[1]) + " names another node"};
      if (scene.entry_index->members.count({tag(4 + f) + node, m[1], 0}) == 0)
        return Err{"status of entry " + std::to_string(m[1]) + " has no by-node member"};
    } else if (t == 4 || t == 5) {
      const auto node = static_cast<std::uint32_t>(m[0] - tag(t));
      const std::uint64_t f = t - 4;
      if (scene.entry_index->members.count({tag(3), m[1], std::uint64_t{node} * 2 + f}) == 0)
        return Err{"by-node member of entry " + std::to_string(m[1]) + " has no status"};
      (t == 4 ? named_inactive : named_modal).insert(node);
    }
  }
  if (named_inactive != scene.inactive_entries || named_modal != scene.modal_entries)
    return Err{std::string("the entry node sets do not match the index")};
  return support::Unit{};
}

}  // namespace

support::Status<std::string> audit_held_scene(const HeldScene& scene) {
  // The tree goes first because the row checks look nodes up in the map whose keys it confirms.
  if (auto r = audit_tree(scene); !r) return r;
  if (auto r = audit_rows(scene); !r) return r;
  return audit_entry_index(scene);
}

bool held_scenes_equal(const HeldScene& a, const HeldScene& b) {
  if (a.roots != b.roots || a.parents != b.parents || a.nodes.size() != b.nodes.size() ||
      std::memcmp(&a.header, &b.header, sizeof a.header) != 0 ||
      a.side_tables.tables != b.side_tables.tables || a.inactive_entries != b.inactive_entries ||
      a.modal_entries != b.modal_entries || a.entry_index != b.entry_index ||
      a.flag17_count != b.flag17_count)
    return false;
  // The sizes are already known to be equal, so finding every node of `a` in `b` is enough.
  // Records are compared byte by byte, not field by field.
  for (const auto& [id, node] : a.nodes) {
    auto other = b.nodes.find(id);
    if (other == b.nodes.end() || other->second.children != node.children ||
        std::memcmp(&other->second.record, &node.record, sizeof node.record) != 0)
      return false;
  }
  return true;
}

}  // namespace telso
