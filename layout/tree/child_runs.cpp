/*
 * Keeps a parent's children in consecutive runs of at most 128, so that a child's position can be
 * found without scanning and an edit does not renumber every later sibling. A run's leader stores
 * its absolute position and the run length; other members store the leader's node index and their
 * offset from it. Insertions, removals and moves first report the change to admission, then edit
 * the child vector, then repair the affected runs and move the leaders behind them. Short runs are
 * merged with a neighbour and overfull ones split.
 */
#include "layout/tree/child_runs.h"

#include <algorithm>

#include "layout/tree/admission.h"
#include "support/check.h"

namespace telso {

namespace {

// A nonzero length marks a leader. It also decides how to read run_anchor: a child position in a
// leader, a node index in a member.
LayoutNode& leader_of(NodeTable& table, LayoutNode& node) {
  if (node.run_length != 0) return node;
  support::expect(node.run_anchor < table.nodes.size() && table.nodes[node.run_anchor].node,
                  "a run member's leader is live");
  return *table.nodes[node.run_anchor].node;
}

LayoutNode& child_at(NodeTable& table, LayoutNode& parent, std::uint32_t position) {
  support::expect(position < parent.children.size(), "child position within the children");
  return table.live(parent.children[position]);
}

// The child vector must already be in its final order. For positions 10 to 13, the child at 10
// becomes leader with length 3 and the next two get offsets 1 and 2. An empty range changes
// nothing.
void make_run(NodeTable& table, LayoutNode& parent, std::uint32_t first, std::uint32_t end) {
  if (first >= end) return;
  const NodeKey leader_key = parent.children[first];
  LayoutNode& leader = table.live(leader_key);
  leader.run_anchor = first;
  leader.run_length = static_cast<std::uint8_t>(end - first);
  leader.run_offset = 0;
  for (std::uint32_t k = 1; k < end - first; ++k) {
    LayoutNode& member = child_at(table, parent, first + k);
    member.run_anchor = leader_key.index;
    member.run_length = 0;
    member.run_offset = static_cast<std::uint8_t>(k);
  }
}

void rebuild_runs(NodeTable& table, LayoutNode& parent, std::uint32_t first, std::uint32_t end) {
  support::expect(end - first <= 2 * kMaxRunLength, "a rebuilt range of at most 256 children");
  if (end - first > kMaxRunLength) {
    // A range of 129 becomes runs of 64 and 65, and one of 256 becomes two of 128, so neither half
    // passes the limit.
    const std::uint32_t mid = first + (end - first) / 2;
    make_run(table, parent, first, mid);
    make_run(table, parent, mid, end);
  } else {
    make_run(table, parent, first, end);
  }
}

// Steps from leader to leader, as offsets are relative and stay right when a whole run moves. The
// range must start at a leader.
void reposition_runs(NodeTable& table, LayoutNode& parent, std::uint32_t from, std::uint32_t to) {
  std::uint32_t position = from;
  while (position < to) {
    LayoutNode& leader = child_at(table, parent, position);
    support::expect(leader.run_length != 0, "a run starts with its leader");
    leader.run_anchor = position;
    position += leader.run_length;
  }
}

void set_run_offsets(NodeTable& table, LayoutNode& parent, std::uint32_t run_start,
                     std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t p = from; p < to; ++p) {
    child_at(table, parent, p).run_offset = static_cast<std::uint8_t>(p - run_start);
  }
}

// Offsets of members behind the new child are not changed; a caller inserting in the middle has to
// renumber them.
void join_run(NodeTable& table, LayoutNode& parent, std::uint32_t leader_position,
              std::uint32_t position, NodeKey child) {
  const NodeKey leader_key = parent.children[leader_position];
  LayoutNode& leader = table.live(leader_key);
  ++leader.run_length;
  LayoutNode& member = table.live(child);
  member.run_anchor = leader_key.index;
  member.run_length = 0;
  member.run_offset = static_cast<std::uint8_t>(position - leader_position);
}

std::pair<std::uint32_t, std::uint32_t> run_of(NodeTable& table, LayoutNode& node) {
  const LayoutNode& leader = leader_of(table, node);
  return {leader.run_anchor, leader.run_anchor + leader.run_length};
}

}  // namespace

std::optional<std::uint32_t> node_child_index(const NodeTable& table, NodeKey node) {
  const LayoutNode& n = table.live(node);
  if (!n.parent) return std::nullopt;
  if (n.run_length != 0) return n.run_anchor;
  support::expect(n.run_anchor < table.nodes.size() && table.nodes[n.run_anchor].node,
                  "a run member's leader is live");
  // With a leader at position 128 and offset 5, the child stands at 133.
  return table.nodes[n.run_anchor].node->run_anchor + n.run_offset;
}

std::pair<std::uint32_t, std::uint32_t> child_run(const NodeTable& table, NodeKey node) {
  auto& t = const_cast<NodeTable&>(table);
  return run_of(t, t.live(node));
}

void append_child_run(NodeTable& table, NodeKey parent_key, NodeKey child) {
  LayoutNode& parent = table.live(parent_key);
  const auto count = static_cast<std::uint32_t>(parent.children.size());
  std::optional<std::pair<std::uint32_t, std::uint32_t>> last;
  // The last run is read before the push, while the vector's last child still belongs to a run.
  // Appending 300 children one by one gives runs of 128, 128 and 44.
  if (count > 0) last = run_of(table, table.live(parent.children.back()));
  parent.children.push_back(child);
  if (!last || last->second - last->first >= kMaxRunLength) {
    make_run(table, parent, count, count + 1);
  } else {
    join_run(table, parent, last->first, count, child);
  }
}

void insert_child_run(NodeTable& table, NodeKey parent_key, std::uint32_t position, NodeKey child) {
  LayoutNode& parent = table.live(parent_key);
  const auto count = static_cast<std::uint32_t>(parent.children.size());
  support::expect(position <= count, "insert position within the children");
  admit_inserted_child(parent, position, admission_weight(table, child) != 0);
  if (position == count) {
    append_child_run(table, parent_key, child);
    return;
  }
  const auto [start, end] = run_of(table, child_at(table, parent, position));
  parent.children.insert(parent.children.begin() + position, child);
  // An insertion at the start needs a new leader, and a full run would grow to 129 and must split.
  // Otherwise the child joins the run and the members behind it move up one offset.
  if (position == start || end - start >= kMaxRunLength) {
    rebuild_runs(table, parent, start, end + 1);
  } else {
    join_run(table, parent, start, position, child);
    set_run_offsets(table, parent, start, position + 1, end + 1);
  }
  reposition_runs(table, parent, end + 1, count + 1);
}

void remove_child_run(NodeTable& table, NodeKey parent_key, NodeKey child) {
  LayoutNode& parent = table.live(parent_key);
  const auto count = static_cast<std::uint32_t>(parent.children.size());
  const auto found = node_child_index(table, child);
  support::expect(found && *found < count && parent.children[*found] == child,
                  "a removed child stands among its parent's children");
  const std::uint32_t p = *found;
  auto [start, end] = run_of(table, table.live(child));
  std::uint32_t range_end = end;
  bool merging = false;
  // A run of up to 64 is merged with the one after it, which keeps removals from leaving many tiny
  // runs. The joined range has at most 64 + 128 - 1 = 191 children, within what a rebuild accepts.
  if (end - start <= 64 && end < count) {
    range_end = end + child_at(table, parent, end).run_length;
    merging = true;
  }
  admit_removed_child(parent, p, count - 1);
  parent.children.erase(parent.children.begin() + p);
  --range_end;
  // Removing the leader also needs a rebuild, since the members refer to it by node index. If it
  // was alone, the range is empty and the run disappears.
  if (merging || p == start) {
    rebuild_runs(table, parent, start, range_end);
  } else {
    --child_at(table, parent, start).run_length;
    set_run_offsets(table, parent, start, p, range_end);
  }
  reposition_runs(table, parent, range_end, count - 1);
}

void move_child_run(NodeTable& table, NodeKey parent_key, NodeKey child, std::uint32_t to) {
  LayoutNode& parent = table.live(parent_key);
  const auto count = static_cast<std::uint32_t>(parent.children.size());
  const auto found = node_child_index(table, child);
  support::expect(found && *found < count && to < count, "moved child positions in range");
  const std::uint32_t from = *found;
  if (from == to) return;
  // Both runs are read before the rotation, because positions no longer match the run fields
  // afterwards.
  const auto run_from = run_of(table, table.live(child));
  const auto run_to = run_of(table, child_at(table, parent, to));
  admit_moved_child(parent, from, to);
  auto& c = parent.children;
  if (from < to) {
    std::rotate(c.begin() + from, c.begin() + from + 1, c.begin() + to + 1);
  } else {
    std::rotate(c.begin() + to, c.begin() + from, c.begin() + from + 1);
  }
  const std::uint32_t lo = std::min(from, to);
  const std::uint32_t hi = std::max(from, to);
  if (run_from == run_to) {
    // When the move touches the first position, the run gets a different leader and is made again.
    // Otherwise just the offsets between the two positions change, and no other run is affected.
    if (run_from.first == lo) {
      make_run(table, parent, run_from.first, run_from.second);
    } else {
      set_run_offsets(table, parent, run_from.first, lo, hi + 1);
    }
    return;
  }
  const auto [b, cc] = from < to ? run_from : run_to;
  const auto [d, e] = from < to ? run_to : run_from;
  // Moving the child from 10 to 250 over runs 0-100, 100-200 and 200-300 gives 99 as the end of
  // the first run and 199 as the start of the last, whose end stays 300.
  const std::uint32_t first_end = from < to ? cc - 1 : cc + 1;
  const std::uint32_t second_start = from < to ? d - 1 : d + 1;
  // Neighbouring runs with one side under 64 are rebuilt as one range; the move keeps their total,
  // so it is at most 256.
  if (cc == d && (first_end - b < 64 || e - second_start < 64)) {
    rebuild_runs(table, parent, b, e);
    return;
  }
  rebuild_runs(table, parent, b, first_end);
  // Runs in between keep their lengths and shift by one position, so moving their leaders is
  // enough.
  reposition_runs(table, parent, first_end, second_start);
  rebuild_runs(table, parent, second_start, e);
  if (first_end - b < 64 && first_end < count) {
    const std::uint32_t follower = child_at(table, parent, first_end).run_length;
    rebuild_runs(table, parent, b, first_end + follower);
  }
  if (e - second_start < 64 && second_start > 0) {
    // Looked up again because the merge above may have changed which run stands before the last
    // one.
    const auto before = run_of(table, child_at(table, parent, second_start - 1));
    rebuild_runs(table, parent, before.first, e);
  }
}

}  // namespace telso
