/*
 * Decides whether a revision leaves a forest behind and collects the places that result. It first
 * builds one Placement for each node the revision touches, from the restated lists, the removed
 * nodes and the held links. It then refuses bad places, and only when none is left does it climb
 * the parent links in search of a cycle. The climbs share the marks in change.listed, so a listed
 * node that one climb has passed is not climbed from again.
 */
#include "scene/scene_tree_check.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "support/check.h"

namespace telso {
namespace {

constexpr const char* kListedNoRecord = "is listed but has no record; publish it or its parent";
constexpr const char* kNoParent = "has no parent and is not a root; publish every moved node";
constexpr const char* kMovedNoRecord =
    "moved to another parent without its record; publish every moved node";
constexpr const char* kListedTwice =
    "is listed more than once; publish its old parent and list it once";

// Where one node the check touches stands before and after the revision.
struct Placement {
  std::uint32_t old_placement = 2;  // 0 root, 1 child of old_parent, 2 not known yet
  std::uint32_t old_parent = 0;
  std::uint32_t new_placement = 2;  // 0 root, 1 child of new_parent, 2 not listed, 4 listed twice
  std::uint32_t new_parent = 0;
};

std::string own_ancestor(std::uint32_t node) {
  return "node " + std::to_string(node) + " is its own ancestor; publish one tree";
}

// Step 1: nothing removed and every list restated as held.
bool restates_held_tree(const HeldScene& held, const TreeChange& change) {
  if (!change.removed.empty() || !std::ranges::equal(change.roots, held.roots)) return false;
  for (const NewNode& n : change.nodes) {
    auto h = held.nodes.find(n.id);
    if (h == held.nodes.end() || h->second.children != n.node.children) return false;
  }
  return true;
}

SceneNodeMap<Placement> placements(const HeldScene& held, const TreeChange& change, bool quick) {
  SceneNodeMap<Placement> places;
  places.reserve(change.nodes.size() + change.removed.size());
  for (std::uint32_t r : held.roots) places[r].old_placement = 0;
  for (std::uint32_t r : change.roots) {
    Placement& p = places[r];
    // The first listing sets the place and a further one makes it 4 for good: a root given twice
    // goes 2, 0, 4.
    p.new_placement = p.new_placement == 2 ? 0 : 4;
  }
  for (std::uint32_t n : change.removed) {
    // The bare entry is enough. If nothing drops the node from its parent's list, its held link
    // later counts as a new place, and the removal is refused as still listed.
    places[n];
    if (change.listed.count(n) != 0) continue;
    auto h = held.nodes.find(n);
    support::expect(h != held.nodes.end(), "a removed node is held");
    // A child that no list takes up again keeps new_placement 2 and is refused as having no
    // parent, unless it is removed too.
    for (std::uint32_t c : h->second.children) {
      Placement& p = places[c];
      p.old_placement = 1;
      p.old_parent = n;
    }
  }
  static const std::vector<std::uint32_t> kNone;
  for (const NewNode& n : change.nodes) {
    places[n.id];
    auto h = held.nodes.find(n.id);
    const std::vector<std::uint32_t>& old_list = h == held.nodes.end() ? kNone : h->second.children;
    const std::vector<std::uint32_t>& new_list = n.node.children;
    std::size_t from = 0, old_end = old_list.size(), new_end = new_list.size();
    // Quick mode skips the shared head and tail. From old 1 2 3 4 to new 1 5 3 4, from is 1 and
    // both ends drop to 2, so only 2 and 5 get an entry here.
    if (quick) {
      while (from < old_end && from < new_end && old_list[from] == new_list[from]) ++from;
      while (old_end > from && new_end > from && old_list[old_end - 1] == new_list[new_end - 1]) {
        --old_end;
        --new_end;
      }
    }
    for (std::size_t i = from; i < old_end; ++i) {
      Placement& p = places[old_list[i]];
      p.old_placement = 1;
      p.old_parent = n.id;
    }
    for (std::size_t i = from; i < new_end; ++i) {
      Placement& p = places[new_list[i]];
      p.new_placement = p.new_placement == 2 ? 1 : 4;
      p.new_parent = n.id;
    }
  }
  // A node whose old place no considered list showed keeps its held link:
  // it stays in the unrestated part of its parent's list.
  for (auto& [n, p] : places) {
    if (quick && p.old_placement != 2) continue;
    auto link = held.parents.find(n);
    if (link == held.parents.end()) {
      // Without a held link the node is a held root or new; both count as a root before.
      p.old_placement = 0;
      continue;
    }
    if (p.old_placement == 2) {
      if (p.new_placement == 2) {
        p.new_placement = 1;
        p.new_parent = link->second;
      } else {
        // The held place still stands beside the new one. When list 1 becomes 1 1, quick mode
        // trims the first 1, the second sets new_placement 1, and the node ends here as listed
        // twice.
        p.new_placement = 4;
      }
    }
    p.old_placement = 1;
    p.old_parent = link->second;
  }
  return places;
}

}  // namespace

support::Result<PlacementChanges, std::string> check_scene_tree(const HeldScene& held,
                                                                TreeChange change, TreeMode mode) {
  const bool quick = mode == TreeMode::Quick;
  if (quick && restates_held_tree(held, change)) return PlacementChanges{};
  const SceneNodeMap<Placement> places = placements(held, change, quick);
  const NodeExists exists{held, change.listed, change.removed};

  std::optional<std::pair<std::uint32_t, const char*>> failure;
  auto fail = [&](std::uint32_t n, const char* statement) {
    // The lowest node number wins, so the message does not depend on the order in which the map is
    // walked.
    if (!failure || n < failure->first) failure = {n, statement};
  };
  PlacementChanges changes;
  changes.reserve(places.size());
  std::vector<std::uint32_t> cycle_list;
  bool parent_changed = false;
  bool held_root_recorded = false;
  for (const auto& [n, p] : places) {
    if (!exists(n)) {
      if (p.new_placement != 2) fail(n, kListedNoRecord);
      continue;
    }
    if (p.new_placement == 4) {
      fail(n, kListedTwice);
      continue;
    }
    if (p.new_placement == 2) {
      fail(n, kNoParent);
      continue;
    }
    const auto listed = change.listed.find(n);
    const bool record = listed != change.listed.end();
    // A root has no parent to compare, so two root places are equal whatever their parent fields
    // hold.
    const bool same = p.old_placement == p.new_placement &&
                      (p.old_placement == 0 || p.old_parent == p.new_parent);
    if (!record && !same) {
      fail(n, kMovedNoRecord);
      continue;
    }
    if (quick && same) continue;
    changes[n] = {p.new_placement, p.new_parent};
    if (p.old_placement == 1 && p.new_placement == 1) parent_changed = true;
    if (p.old_placement == 0 && held.nodes.count(n) != 0) held_root_recorded = true;
    if (!quick || (p.new_placement == 1 && record && listed->second.mark == 1))
      cycle_list.push_back(n);
  }
  if (failure)
    return support::Err{"node " + std::to_string(failure->first) + " " + failure->second};

  // Held links can close a cycle only through a node that moved under
  // another parent or a held root that became a child.
  const bool follow_held = !quick || parent_changed || held_root_recorded;
  // A quick run over the same map leaves marks of 2 behind, which this run could take for its own.
  // Sorting makes the climbs start from the lowest node.
  if (!quick) {
    std::sort(cycle_list.begin(), cycle_list.end());
    for (auto& [n, l] : change.listed) l.mark = 1;
  }
  // The held tree has no cycle, so a walk longer than every node there is
  // can only mean one the marks did not catch; it is refused all the same.
  const std::size_t longest = held.nodes.size() + change.listed.size() + 1;
  for (std::uint32_t x : cycle_list) {
    std::uint32_t y = x;
    for (std::size_t step = 0;; ++step) {
      if (step > longest) return support::Err{own_ancestor(x)};
      if (auto l = change.listed.find(y); l != change.listed.end()) {
        // The climb's own origin means it came back on itself: with 5 under 6 and 6 under 5, the
        // climb from 5 marks both and meets 5 again. Another origin means an earlier climb went on
        // from here and found no cycle, so this one can stop.
        if (l->second.mark == 2) {
          if (l->second.origin == x) return support::Err{own_ancestor(x)};
          break;
        }
        l->second = {2, x};
      }
      // The revision's place goes before the held link, which for a moved node still names the old
      // parent.
      if (auto c = changes.find(y); c != changes.end()) {
        if (c->second.placement == 0) break;
        y = c->second.parent;
      } else if (auto link = held.parents.find(y); follow_held && link != held.parents.end()) {
        y = link->second;
      } else {
        break;
      }
    }
  }
  return changes;
}

}  // namespace telso
