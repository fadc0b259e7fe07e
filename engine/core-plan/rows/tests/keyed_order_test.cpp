/*
 * Checks that the edits and patches computed for a keyed list turn its old rows into the wanted
 * new list while keeping as many rows in place as possible. Random trials with fixed seeds change
 * a key list, play the resulting edits on a simulated child list and compare the kept chain with a
 * slow reference. Patches go through install_rows_patch and then apply_rows_patch, in that order.
 * The later tests cover the packing of position deltas, the plan made from a list hook's answer
 * and the rows touched by changed identities or scopes.
 */
#include "engine/core-plan/rows/keyed_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/rows/install.h"

namespace telso {
namespace {

// Old rows with one node each: node index i + 1 for row i.
KeptRows rows_of(const std::vector<std::string>& keys) {
  // Totals, aggregates, contents and dependencies keep their defaults here; a test that relies on
  // them sets them itself.
  KeptRows rows;
  rows.nodes_per_row = 1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    KeptRow row;
    row.key = keys[i];
    row.nodes.push_back(CoreId{static_cast<std::uint32_t>(i + 1), 1});
    rows.rows.push_back(std::move(row));
    rows.key_map.insert(SharedText(keys[i]), i);
  }
  return rows;
}

// Plays the edits on the host's children the way the keyed order-tree step
// does: removals and moves first, then, in ascending position, new rows
// inserted and placed rows moved. Answers the children's keys.
std::vector<std::string> play(const KeptRows& old, const RowEdits& edits,
                              const std::vector<std::string>& new_keys) {
  // Children are tracked by the index of a row's first node, so this model fits rows of one node.
  std::map<std::uint32_t, std::string> key_of;
  for (const KeptRow& row : old.rows) key_of[row.nodes.front().index] = row.key;
  std::vector<std::uint32_t> children;
  for (const KeptRow& row : old.rows) children.push_back(row.nodes.front().index);
  auto move_to = [&](std::uint32_t node, std::size_t position) {
    auto at = std::find(children.begin(), children.end(), node);
    EXPECT_NE(at, children.end());
    children.erase(at);
    // The position counts the children left after the erase: moving node 1 of [1, 2, 3] to
    // position 2 gives [2, 3, 1]. A position past the end appends.
    children.insert(
        children.begin() + static_cast<std::ptrdiff_t>(std::min(position, children.size())), node);
  };
  std::map<std::uint64_t, std::uint32_t> placed;
  for (const RowEdit& edit : edits.edits) {
    if (edit.kind == RowEdit::Kind::Remove) {
      auto at = std::find(children.begin(), children.end(), edit.node.index);
      EXPECT_NE(at, children.end());
      children.erase(at);
    } else {
      move_to(edit.node.index, edit.position);
    }
  }
  // Keyed by new position, so the ascending pass below can ask at each position whether a moved
  // row belongs there.
  for (const RowPlacement& p : edits.placements) placed[p.sort_position] = p.edit.node.index;
  // Fresh nodes start far above the indexes rows_of hands out, so the two cannot collide in
  // key_of.
  std::uint32_t fresh = 1'000'000;
  // Ascending order matters: once position p is handled, the children before it are final, and a
  // later insert or move at a higher position does not shift them. An old key without a placement
  // is a staying row and gets no step, so it must already have arrived at p by itself.
  for (std::size_t p = 0; p < new_keys.size(); ++p) {
    if (auto it = placed.find(p); it != placed.end()) {
      move_to(it->second, p);
    } else if (!old.key_map.contains(new_keys[p])) {
      key_of[fresh] = new_keys[p];
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(p, children.size())),
                      fresh++);
    }
  }
  std::vector<std::string> out;
  for (std::uint32_t node : children) out.push_back(key_of[node]);
  return out;
}

// The plain O(n^2) longest increasing subsequence length.
std::size_t reference_lis(const std::vector<std::uint64_t>& values) {
  // best[i] is the length of the longest increasing subsequence that ends at i. For {2, 0, 1} it
  // becomes 1, 1, 2, so the answer is 2.
  std::vector<std::size_t> best(values.size(), 1);
  std::size_t longest = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (values[j] < values[i]) best[i] = std::max(best[i], best[j] + 1);
    }
    longest = std::max(longest, best[i]);
  }
  return longest;
}

// Applies zero to five random steps to a copy of the keys, so unchanged lists are tried too. Keys
// stay unique: `fresh` is shared by the caller's trials and is counted up for each new name, and
// the "new" prefix keeps those names apart from the "k" ones.
std::vector<std::string> mutate(std::vector<std::string> keys, std::mt19937& random, int& fresh) {
  const int steps = static_cast<int>(random() % 6);
  for (int s = 0; s < steps; ++s) {
    const std::size_t n = keys.size();
    switch (random() % 5) {
      case 0:  // insert
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(n == 0 ? 0 : random() % (n + 1)),
                    "new" + std::to_string(fresh++));
        break;
      case 1:  // remove
        if (n > 0) keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(random() % n));
        break;
      case 2:  // move
        if (n > 1) {
          const std::size_t from = random() % n;
          std::string key = keys[from];
          keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(from));
          // One key has just been taken out, so the values 0 to n - 1 reach each gap, the end
          // included.
          keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(random() % n), key);
        }
        break;
      case 3:  // reverse a stretch
        if (n > 1) {
          std::size_t a = random() % n, b = random() % n;
          if (a > b) std::swap(a, b);
          // The end of std::reverse is exclusive, hence b + 1; when a equals b nothing changes.
          std::reverse(keys.begin() + static_cast<std::ptrdiff_t>(a),
                       keys.begin() + static_cast<std::ptrdiff_t>(b + 1));
        }
        break;
      default:  // shuffle everything now and then
        // A full shuffle comes up in about one step of twenty, one in five for this case and one
        // in four here.
        if (random() % 4 == 0) std::shuffle(keys.begin(), keys.end(), random);
        break;
    }
  }
  return keys;
}

// Each trial checks two separate things: that the edits lead to the new list, and that they keep
// the largest possible number of rows still. A result that moved every row could pass the first
// and would fail the second.
TEST(KeyedOrder, ReconciliationReachesTheNewListKeepingALongestChain) {
  std::mt19937 random(59);
  int fresh = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<std::string> old_keys;
    const std::size_t n = random() % 40;
    for (std::size_t i = 0; i < n; ++i) old_keys.push_back("k" + std::to_string(i));
    const std::vector<std::string> new_keys = mutate(old_keys, random, fresh);
    const KeptRows old = rows_of(old_keys);

    const KeyReconciliation r = reconcile_keys(old.key_map, old.rows.size(), new_keys);
    RowEdits edits;
    // Removals are recorded ahead of the moves, since play() carries out the edits in the order
    // they were added.
    for (const std::uint64_t o : r.removed) remove_row_edits(old.rows[o], edits);
    keyed_moves(old.rows, r, edits);
    ASSERT_EQ(play(old, edits, new_keys), new_keys) << "trial " << trial;

    std::vector<std::uint64_t> found, chain;
    for (std::size_t i = 0; i < new_keys.size(); ++i) {
      // A new key without an old index is a fresh row and has no part in the chain.
      if (!r.old_index[i]) continue;
      found.push_back(*r.old_index[i]);
      if (r.stays[i]) chain.push_back(*r.old_index[i]);
    }
    // The staying rows' old indexes, read in new order, must rise strictly. is_sorted lets equal
    // neighbours through, so the adjacent_find check after it rules out an old row named twice.
    EXPECT_TRUE(std::is_sorted(chain.begin(), chain.end()));
    EXPECT_EQ(std::adjacent_find(chain.begin(), chain.end()), chain.end());
    // Lengths are compared rather than the rows themselves, because several chains can share the
    // greatest length.
    EXPECT_EQ(chain.size(), reference_lis(found)) << "trial " << trial;
    // A found row either stays on the chain or has exactly one placement.
    EXPECT_EQ(edits.placements.size(), found.size() - chain.size());
    EXPECT_EQ(r.kept, found.size());
  }
}

// In a reversed list the old indexes fall all the way, so no two rows can stay together. With 7
// rows the chain has length 1 and 6 rows are placed; a single row stays and nothing moves.
TEST(KeyedOrder, ReversalKeepsOneRowAndMovesTheRest) {
  for (std::size_t n : {1u, 2u, 7u, 100u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::to_string(i));
    const KeptRows old = rows_of(keys);
    std::vector<std::string> reversed(keys.rbegin(), keys.rend());
    const KeyReconciliation r = reconcile_keys(old.key_map, n, reversed);
    RowEdits edits;
    keyed_moves(old.rows, r, edits);
    EXPECT_EQ(std::count(r.stays.begin(), r.stays.end(), true), 1);
    EXPECT_EQ(edits.placements.size(), n - 1);
    EXPECT_EQ(edits.edits.size(), n - 1);  // each move goes behind the staying rows first
    // With the moved row taken out, n - 1 children remain, so position n - 1 is the end of the
    // list.
    for (const RowEdit& e : edits.edits) EXPECT_EQ(e.position, n - 1);
    EXPECT_EQ(play(old, edits, reversed), reversed);
  }
}

// Builds a new list from runs of old rows and fresh rows between them.
struct RunsCase {
  // A run is {old_start, new_start, length}: {3, 0, 3} says that old rows 3 to 5 become new rows 0
  // to 2.
  std::vector<RowRun> runs;
  std::vector<std::string> new_keys;
};
// Cuts the old rows into segments of one to five, drops about one segment in five, shuffles the
// rest half of the time and lays them out with fresh keys in between. Fresh keys are added ahead
// of a run, so none follows the last one, and a case without segments has an empty new list.
RunsCase random_runs(const std::vector<std::string>& old_keys, std::mt19937& random, int& fresh) {
  std::vector<RowRun> segments;
  for (std::uint64_t o = 0; o < old_keys.size();) {
    const std::uint64_t length = 1 + random() % 5;
    const std::uint64_t take = std::min<std::uint64_t>(length, old_keys.size() - o);
    // The new start stays 0 until the order of the segments is settled.
    if (random() % 5 != 0) segments.push_back(RowRun{o, 0, take});  // else the rows go
    o += take;
  }
  if (random() % 2 == 0) std::shuffle(segments.begin(), segments.end(), random);
  RunsCase out;
  for (RowRun& run : segments) {
    while (random() % 4 == 0) out.new_keys.push_back("new" + std::to_string(fresh++));
    // The run begins after whatever earlier runs and fresh keys have already filled.
    run.new_start = out.new_keys.size();
    for (std::uint64_t k = 0; k < run.length; ++k)
      out.new_keys.push_back(old_keys[run.old_start + k]);
    // Split some runs so that merging has work to do.
    if (run.length > 1 && random() % 2 == 0) {
      // The cut lies between 1 and length - 1, so neither half is empty. The later half is pushed
      // first, which also makes merging cope with order: {4, 1, 3} cut at 1 becomes {5, 2, 2}
      // followed by {4, 1, 1}.
      const std::uint64_t cut = 1 + random() % (run.length - 1);
      out.runs.push_back(RowRun{run.old_start + cut, run.new_start + cut, run.length - cut});
      out.runs.push_back(RowRun{run.old_start, run.new_start, cut});
    } else {
      out.runs.push_back(run);
    }
  }
  return out;
}

// The heaviest weight of runs with increasing old starts, by trying every subset.
std::uint64_t reference_heaviest(const std::vector<RowRun>& runs) {
  // Bit i of the mask selects run i, and a subset counts when its old starts rise in new order.
  // For {3, 0, 3} and {0, 3, 3} the pair is refused, leaving 3 as the heaviest. The work doubles
  // with each run, so callers must keep the number of runs small.
  std::uint64_t heaviest = 0;
  for (std::uint32_t mask = 0; mask < (1u << runs.size()); ++mask) {
    std::uint64_t weight = 0, last = 0;
    // Without `first`, a leading run with old start 0 would be refused against the initial `last`
    // of 0.
    bool first = true, increasing = true;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if ((mask & (1u << i)) == 0) continue;
      if (!first && runs[i].old_start <= last) increasing = false;
      first = false;
      last = runs[i].old_start;
      weight += runs[i].length;
    }
    if (increasing) heaviest = std::max(heaviest, weight);
  }
  return heaviest;
}

// The runs are merged before they are ordered, and the merged list is what order_runs, runs_moves
// and the reference all receive, so that on_chain can be read by the same indexes.
TEST(KeyedOrder, RunsReachTheNewListKeepingTheHeaviestChain) {
  std::mt19937 random(1759);
  int fresh = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::string> old_keys;
    const std::size_t n = random() % 30;
    for (std::size_t i = 0; i < n; ++i) old_keys.push_back("k" + std::to_string(i));
    const KeptRows old = rows_of(old_keys);
    const RunsCase c = random_runs(old_keys, random, fresh);
    const std::vector<RowRun> runs = merge_runs(c.runs);
    // Keeps the exhaustive reference below to at most 2^14 = 16384 subsets.
    ASSERT_LE(runs.size(), 14u);
    const RunsOrder order = order_runs(runs, n);
    RowEdits edits;
    for (const std::uint64_t o : order.removed) remove_row_edits(old.rows[o], edits);
    runs_moves(old.rows, runs, order, edits);
    ASSERT_EQ(play(old, edits, c.new_keys), c.new_keys) << "trial " << trial;
    // The chain is weighed in rows, not in runs, so one run of five rows beats two single rows.
    // Only the weight is compared, since different chains may weigh the same.
    std::uint64_t chain_weight = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (order.on_chain[i]) chain_weight += runs[i].length;
    }
    EXPECT_EQ(chain_weight, reference_heaviest(runs)) << "trial " << trial;
  }
}

TEST(KeyedOrder, RunsMergeAndTiesKeepTheEarliest) {
  // Two runs continuing each other in old and new positions are one run.
  EXPECT_EQ(merge_runs({{2, 2, 3}, {0, 0, 2}}), (std::vector<RowRun>{{0, 0, 5}}));
  // The new positions continue at 2 but the old ones jump from 2 to 3, so the runs stay apart.
  EXPECT_EQ(merge_runs({{0, 0, 2}, {3, 2, 3}}), (std::vector<RowRun>{{0, 0, 2}, {3, 2, 3}}));

  // Equal weights competing for the chain: the earlier one in new order stays.
  const std::vector<RowRun> swapped = {{3, 0, 3}, {0, 3, 3}};
  EXPECT_EQ(heaviest_run_chain(swapped), (std::vector<bool>{true, false}));
  // A lighter run ahead loses to two heavier ones in increasing old order.
  const std::vector<RowRun> mixed = {{5, 0, 1}, {0, 1, 2}, {3, 3, 2}};
  // Old starts 0 and 3 rise and weigh 2 + 2 = 4, while the run from old row 5 can have neither of
  // them after it and weighs 1.
  EXPECT_EQ(heaviest_run_chain(mixed), (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(heaviest_run_chain({}).empty());
}

TEST(KeyedOrder, ChangedRowsAgainstTheOldRows) {
  const KeptRows old = rows_of({"a", "b", "c"});
  RowValue b{"b", {}, {}, 0, false};
  RowValue x{"x", {}, {}, 0, false};
  EXPECT_TRUE(keys_match_at(old, std::vector<std::pair<std::uint64_t, RowValue>>{{1, b}}));
  EXPECT_FALSE(keys_match_at(old, std::vector<std::pair<std::uint64_t, RowValue>>{{0, b}}));
  // Index 3 lies past the three old rows and must answer false instead of reading a row.
  EXPECT_FALSE(keys_match_at(old, std::vector<std::pair<std::uint64_t, RowValue>>{{3, b}}));

  RunsPatch patch;
  // Position 1 takes "x" and position 3, beyond the old length, takes "b". Positions 0 and 2 are
  // not named, so they keep the old rows "a" and "c".
  patch.changed_rows = {{1, x}, {3, b}};
  patch.new_length = 4;
  std::vector<std::string> keys;
  for (const RowValue& v : merge_changed_rows(old, patch)) keys.push_back(v.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "x", "c", "b"}));
}

KeptRow fresh_row(const std::string& key, std::uint32_t node) {
  KeptRow row;
  row.key = key;
  row.nodes.push_back(CoreId{node, 1});
  return row;
}

std::vector<std::string> keys_of(const KeptRows& rows) {
  std::vector<std::string> keys;
  for (const KeptRow& row : rows.rows) keys.push_back(row.key);
  return keys;
}

// The kept rows agree with their key map and keep the nodes of rows that stayed.
void expect_consistent(const KeptRows& rows, const std::vector<std::string>& keys) {
  EXPECT_EQ(keys_of(rows), keys);
  // The count catches entries left behind by removed rows, which the lookups below would not
  // notice because they ask just for the expected keys.
  EXPECT_EQ(rows.key_map.count, keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint64_t* index = rows.key_map.find(keys[i]);
    // Stops here on a missing key, because the next check dereferences the index.
    ASSERT_NE(index, nullptr) << keys[i];
    EXPECT_EQ(*index, i);
  }
}

// A patch that turns the old rows into the new keys, as the keyed
// reconciliation or the runs strategy leaves it for the install pass.
RowsPatch patch_for(const KeptRows& old, const std::vector<std::string>& new_keys,
                    std::uint32_t& fresh_node) {
  // The items say which rows go and which come, not where they stand. The caller still has to add
  // the order, as new_keys or as runs, before the install pass; the total is left for it too.
  RowsPatch patch;
  patch.new_length = new_keys.size();
  for (const KeptRow& row : old.rows) {
    if (std::find(new_keys.begin(), new_keys.end(), row.key) == new_keys.end()) {
      // An item without a row removes the key.
      patch.items.push_back(PatchItem{row.key, std::nullopt});
    }
  }
  for (const std::string& key : new_keys) {
    if (!old.key_map.contains(key))
      patch.items.push_back(PatchItem{key, fresh_row(key, fresh_node++)});
  }
  return patch;
}

TEST(RowsInstall, KeyedAndRunsPatchesCommitToTheNewList) {
  std::mt19937 random(5959);
  int fresh = 0;
  std::uint32_t fresh_node = 100'000;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::string> old_keys;
    const std::size_t n = random() % 30;
    for (std::size_t i = 0; i < n; ++i) old_keys.push_back("k" + std::to_string(i));
    // Even trials give the order as the full list of new keys, odd ones as merged runs plus the
    // new rows, so both forms must lead to the same kind of result.
    const bool with_runs = trial % 2 == 1;
    std::vector<std::string> new_keys;
    std::vector<RowRun> runs;
    if (with_runs) {
      RunsCase c = random_runs(old_keys, random, fresh);
      new_keys = c.new_keys;
      runs = merge_runs(c.runs);
    } else {
      new_keys = mutate(old_keys, random, fresh);
    }
    KeptRows kept = rows_of(old_keys);
    RowsPatch patch = patch_for(kept, new_keys, fresh_node);
    if (with_runs) {
      RowRuns form{runs, {}};
      for (std::size_t p = 0; p < new_keys.size(); ++p) {
        // A key the old rows lack is covered by no run, so it has to be listed with its new
        // position.
        if (!kept.key_map.contains(new_keys[p])) form.new_rows.emplace_back(p, new_keys[p]);
      }
      patch.runs = std::move(form);
    } else {
      patch.new_keys = new_keys;
    }
    // Noted before the commit, which changes the kept rows in place.
    std::map<std::string, CoreId> nodes_before;
    for (const KeptRow& row : kept.rows) nodes_before[row.key] = row.nodes.front();

    install_rows_patch(kept, patch);
    EXPECT_EQ(keys_of(kept), old_keys);  // the install pass only reads the kept rows
    SharedScopeParts scopes;
    apply_rows_patch(kept, patch, scopes);
    expect_consistent(kept, new_keys);
    for (const KeptRow& row : kept.rows) {
      if (auto it = nodes_before.find(row.key); it != nodes_before.end()) {
        // A row that survives keeps its node even if it moved; a different node would mean it was
        // built anew.
        EXPECT_EQ(row.nodes.front(), it->second) << row.key;
      }
    }
    // Committing to an empty list clears nodes_per_row, although rows_of had set it to 1.
    EXPECT_EQ(kept.nodes_per_row.has_value(), !new_keys.empty());
  }
}

TEST(RowsInstall, OneRunPlusNewRowsAppendsWithRoomAndReordersWithout) {
  for (const bool room : {true, false}) {
    KeptRows kept = rows_of({"a", "b", "c"});
    // Whether the new rows are appended depends on the capacity of the kept vector. Shrinking it
    // leaves no spare room for the two new rows, while reserving 5 fits the three old rows and the
    // two new ones exactly.
    kept.rows.shrink_to_fit();
    if (room) kept.rows.reserve(5);
    std::uint32_t node = 50;
    RowsPatch patch = patch_for(kept, {"a", "b", "c", "d", "e"}, node);
    // The new rows are listed out of order, "e" at 4 before "d" at 3, so the result is right only
    // if their positions are followed.
    patch.runs = RowRuns{{{0, 0, 3}}, {{4, "e"}, {3, "d"}}};
    install_rows_patch(kept, patch);
    EXPECT_EQ(std::holds_alternative<row_order::Append>(patch.order), room);
    EXPECT_EQ(std::holds_alternative<row_order::Reorder>(patch.order), !room);
    SharedScopeParts scopes;
    apply_rows_patch(kept, patch, scopes);
    expect_consistent(kept, {"a", "b", "c", "d", "e"});
    EXPECT_EQ(kept.rows[0].nodes.front().index, 1u);
  }
}

TEST(RowsInstall, OneShorterRunTruncates) {
  KeptRows kept = rows_of({"a", "b", "c", "d"});
  std::uint32_t node = 50;
  RowsPatch patch = patch_for(kept, {"a", "b"}, node);
  // The single run starts at 0 in both lists and covers 2 of the 4 old rows. With no new rows
  // nothing has to move, and dropping the tail is enough.
  patch.runs = RowRuns{{{0, 0, 2}}, {}};
  install_rows_patch(kept, patch);
  ASSERT_TRUE(std::holds_alternative<row_order::Truncate>(patch.order));
  SharedScopeParts scopes;
  apply_rows_patch(kept, patch, scopes);
  expect_consistent(kept, {"a", "b"});
}

TEST(RowsInstall, PositionsAndTheirEpoch) {
  const std::vector<RowPosition> base = {{0, 1, 2}, {1, 3, 4}};
  struct Case {
    const char* name;
    bool kept_has;
    std::optional<std::vector<RowPosition>> patch;
    bool present_after;
    // Compared only when positions remain after the commit; the rows that expect none carry 0
    // here.
    std::uint64_t epoch_after;
  };
  const Case cases[] = {
      {"equal entries keep the epoch", true, base, true, 7},
      {"one changed entry advances it", true, std::vector<RowPosition>{{0, 1, 2}, {1, 3, 5}}, true,
       8},
      {"another length advances it", true, std::vector<RowPosition>{{0, 1, 2}}, true, 8},
      {"no positions remove them", true, std::nullopt, false, 0},
      {"positions without kept ones are discarded", false, base, false, 0},
  };
  for (const Case& c : cases) {
    KeptRows kept = rows_of({"a", "b"});
    // Starting at epoch 7 makes an untouched epoch (7) distinct from one that advanced by a step
    // (8).
    if (c.kept_has) kept.positions = RowPositions{7, base};
    RowsPatch patch;  // an empty patch: boxed without an install pass
    patch.positions = c.patch;
    patch.total = 2;
    SharedScopeParts scopes;
    apply_rows_patch(kept, patch, scopes);
    EXPECT_EQ(kept.positions.has_value(), c.present_after) << c.name;
    if (kept.positions) {
      EXPECT_EQ(kept.positions->epoch, c.epoch_after) << c.name;
    }
    // The total comes from the patch even though the patch has no items.
    EXPECT_EQ(kept.total, 2u) << c.name;
    expect_consistent(kept, {"a", "b"});
  }
}

TEST(RowsInstall, DependencyIndexesFollowTheItems) {
  KeptRows kept = rows_of({"a", "b"});
  kept.rows[0].dependencies = {2, 3};
  // The index runs the other way from a row's own list, from identity to row keys, so both sides
  // are filled to agree before the patch is made.
  text_set_update(kept.row_dependencies, 2, "a", true);
  text_set_update(kept.row_dependencies, 3, "a", true);
  RowsPatch patch;
  KeptRow a = kept.rows[0];
  // Going from {2, 3} to {1, 2} covers the three cases at once: identity 1 is gained, 2 is kept
  // and 3 is lost.
  a.dependencies = {1, 2};
  patch.items.push_back(PatchItem{"a", a});
  install_rows_patch(kept, patch);
  ASSERT_TRUE(patch.row_dependencies);
  EXPECT_TRUE(patch.row_dependencies->find(1)->contains("a"));
  EXPECT_TRUE(patch.row_dependencies->find(2)->contains("a"));
  // An identity that no row depends on any more loses its entry altogether instead of keeping an
  // empty set.
  EXPECT_EQ(patch.row_dependencies->find(3), nullptr);
  EXPECT_NE(kept.row_dependencies.find(3), nullptr);  // untouched until commit
  SharedScopeParts scopes;
  apply_rows_patch(kept, patch, scopes);
  EXPECT_EQ(kept.rows[0].dependencies, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(kept.row_dependencies.find(3), nullptr);
}

TEST(RowsInstall, ANestedListThatGrowsRaisesItsRowsAggregate) {
  KeptRows kept = rows_of({"a"});
  KeptRows inner = rows_of({"x"});
  inner.total = 1;
  kept.rows[0].nested.push_back(inner);
  // One for the row itself and one for the nested list's total.
  kept.rows[0].aggregate = 2;  // the row and its nested row
  auto nested = std::make_shared<RowsPatch>();
  std::uint32_t node = 70;
  *nested = patch_for(inner, {"x", "y", "z"}, node);
  nested->runs = RowRuns{{{0, 0, 1}}, {{1, "y"}, {2, "z"}}};
  // The nested total rises from 1 to 3, so the row's aggregate must go from 1 + 1 = 2 to 1 + 3 =
  // 4.
  nested->total = 3;
  nested->list_dependencies = std::vector<std::uint64_t>{9};
  RowsPatch patch;
  patch.nested.push_back(NestedRowsPatch{"a", 0, nested});
  install_rows_patch(kept, patch);
  // The nested list's own dependency is indexed in the outer list under the key of the row that
  // holds it, which is how a change of identity 9 finds its way to "a".
  EXPECT_TRUE(patch.nested_dependencies->find(9)->contains("a"));
  SharedScopeParts scopes;
  apply_rows_patch(kept, patch, scopes);
  EXPECT_EQ(kept.rows[0].aggregate, 4u);
  expect_consistent(kept.rows[0].nested[0], {"x", "y", "z"});
}

TEST(RowsInstallDeathTest, AnOccurrenceNamingOneOldRowTwiceStops) {
  KeptRows kept = rows_of({"a", "b"});
  RowsPatch patch;
  // The order is written by hand, without an install pass, and names old row 0 twice. A kept row
  // can be taken over once, so the commit must stop at the second mention. The death test runs it
  // in a child process.
  patch.order = row_order::Reorder{{{false, 0}, {false, 0}}};
  SharedScopeParts scopes;
  EXPECT_DEATH(apply_rows_patch(kept, patch, scopes), "a kept occurrence");
}

TEST(RowsInstallDeathTest, CommittingAnotherObjectStops) {
  KeptRows rows;
  // The function is handed the address of kept rows instead of a patch and must stop rather than
  // treat one as the other.
  EXPECT_DEATH(rows_patch_downcast(&rows), "a kept-rows patch");
}

}  // namespace
}  // namespace telso

#include "engine/core-plan/rows/leaves.h"

namespace telso {
namespace {

TEST(LeafDeltas, PackOnlyWholeSixteenBitPositionSlots) {
  const std::vector<RowPosition> positions = {{4, 10, 20}, {5, -3, 0}};
  const LeafSlot first{kLeafSlotKind, 0, kLeafFirstCode};
  const LeafSlot second{kLeafSlotKind, 0, kLeafSecondCode};
  // Values are given row by row in slot order, and an empty slot list is replaced by the usual
  // pair of first and second.
  auto answer = [&](std::vector<double> values, std::vector<LeafSlot> slots = {}) {
    LeavesAnswer a;
    a.slots = slots.empty() ? std::vector<LeafSlot>{first, second} : slots;
    a.slots_per_row = static_cast<std::uint32_t>(a.slots.size());
    a.values = std::move(values);
    return a;
  };
  // A delta is the new value less the position held so far. Row 4 goes from (10, 20) to (15, 25)
  // and gives 5 and 5; row 5 goes from (-3, 0) to (-3, 7) and gives 0 and 7.
  const auto packed = pack_leaf_deltas(positions, answer({15, 25, -3, 7}));
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->size(), 2u);
  EXPECT_EQ((*packed)[0].index, 4u);
  EXPECT_EQ((*packed)[0].first, 5);
  EXPECT_EQ((*packed)[0].second, 5);
  EXPECT_EQ((*packed)[1].first, 0);
  EXPECT_EQ((*packed)[1].second, 7);
  // Slots in the other order are read by their codes.
  EXPECT_TRUE(pack_leaf_deltas(positions, answer({25, 15}, {second, first})));

  struct Refused {
    const char* name;
    LeavesAnswer answer;
    std::vector<RowPosition> positions;
  };
  LeavesAnswer others = answer({15, 25});
  others.other_slots = 1;
  LeavesAnswer no_slots = answer({});
  // Cleared after the call, because the lambda would fill an empty slot list with the default
  // pair.
  no_slots.slots.clear();
  no_slots.slots_per_row = 0;
  // Values for one row against two positions are not what gets a case refused, as the swapped
  // slots above were accepted that way. The limit is 32767, so 32768 fails by one. In the
  // difference case both ends fit, but 32767 - (-1) = 32768 does not.
  const Refused refused[] = {
      {"a value of 32768", answer({32768, 25}), positions},
      {"a value of 1.5", answer({1.5, 25}), positions},
      {"not a number", answer({std::nan(""), 25}), positions},
      {"a slot of another code", answer({15, 25}, {first, LeafSlot{kLeafSlotKind, 0, 7}}),
       positions},
      {"a slot of another kind", answer({15, 25}, {first, LeafSlot{4, 0, kLeafSecondCode}}),
       positions},
      {"a flagged slot", answer({15, 25}, {first, LeafSlot{kLeafSlotKind, 1, kLeafSecondCode}}),
       positions},
      {"a difference past 16 bits", answer({32767, 25}), {{0, -1, 0}}},
      {"other slots", others, positions},
      {"no slots", no_slots, positions},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(pack_leaf_deltas(r.positions, r.answer)) << r.name;
  }
}

}  // namespace
}  // namespace telso

#include "engine/core-plan/rows/rows_answer.h"

namespace telso {
namespace {

// A directory in which nodes have an empty child list and no record, so the planned removals
// consist of the rows' own nodes.
class NoChildren final : public RowNodeDirectory {
 public:
  std::optional<std::vector<CoreId>> ordered_children(CoreId) const override {
    return std::vector<CoreId>{};
  }
  std::optional<Record> record(CoreId) const override { return std::nullopt; }
};

// The item is the key's text and does not vary, so a changed `content` is what sets two values of
// one key apart.
RowValue value_of(const std::string& key, double content) {
  return RowValue{key, Value::text(key), Value::number(content), 0, false};
}

KeptRows rows_with_contents(const std::vector<std::string>& keys,
                            const std::vector<double>& contents) {
  KeptRows rows = rows_of(keys);
  // Scope keys of the rows begin with the list key, as in "L:1:b".
  rows.list_key = "L";
  for (std::size_t i = 0; i < keys.size(); ++i) rows.rows[i].content = Value::number(contents[i]);
  return rows;
}

// What the core's row instantiation and the revisit step leave in the patch.
void finish_items(const KeptRows& kept, RowsAnswerPlan& plan, std::uint32_t& fresh_node) {
  for (const RowToBuild& build : plan.instantiate) {
    KeptRow row = fresh_row(build.value.key, fresh_node++);
    row.content = build.value.content;
    plan.patch.items.push_back(PatchItem{build.value.key, std::move(row)});
  }
  for (const auto& [key, revisit] : plan.revisit) {
    // A revisited row begins as a copy of the kept one, nodes included, so it keeps its place in
    // the tree and just its item is renewed.
    KeptRow row = kept.rows[revisit.old_index];
    row.item = revisit.value.item;
    plan.patch.items.push_back(PatchItem{key, std::move(row)});
  }
}

// Runs the whole path of a hook's answer: plan_rows_answer, the rows filled in by finish_items,
// the install pass and the commit. Besides the final order it checks that rows are built only when
// they are new or their content changed.
TEST(RowsAnswer, HookAnswersCommitToTheNewListRebuildingOnlyWhatChanged) {
  std::mt19937 random(459);
  int fresh = 0;
  std::uint32_t fresh_node = 200'000;
  const NoChildren directory;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::string> old_keys;
    std::vector<double> old_contents;
    const std::size_t n = random() % 30;
    for (std::size_t i = 0; i < n; ++i) {
      old_keys.push_back("k" + std::to_string(i));
      old_contents.push_back(static_cast<double>(i));
    }
    KeptRows kept = rows_with_contents(old_keys, old_contents);
    const std::vector<std::string> new_keys = mutate(old_keys, random, fresh);
    RunsPatch answer;
    answer.new_length = new_keys.size();
    std::vector<double> new_contents;
    std::size_t expected_builds = 0;
    for (std::size_t p = 0; p < new_keys.size(); ++p) {
      const std::uint64_t* old = kept.key_map.find(new_keys[p]);
      // Old contents are below 30, so 1000 and up cannot match one by accident, and the added 0.5
      // turns a whole number into a value no old row has.
      double content = old ? old_contents[*old] : 1000.0 + p;
      if (old && random() % 5 == 0) content += 0.5;
      new_contents.push_back(content);
      // The answer names just the rows that differ from the old row at the same position; the
      // others are understood to stay.
      const bool same_place = old && *old == p && content == old_contents[*old];
      // A row that merely moved is not counted as a build.
      if (!old || content != old_contents[*old]) ++expected_builds;
      if (!same_place) answer.changed_rows.emplace_back(p, value_of(new_keys[p], content));
    }
    auto plan = plan_rows_answer(kept, answer, {}, directory);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->instantiate.size(), expected_builds) << "trial " << trial;
    ASSERT_EQ(play(kept, plan->edits, new_keys), new_keys) << "trial " << trial;
    finish_items(kept, *plan, fresh_node);
    install_rows_patch(kept, plan->patch);
    SharedScopeParts scopes;
    apply_rows_patch(kept, plan->patch, scopes);
    expect_consistent(kept, new_keys);
    // Shows that the rebuilt rows carry the new contents and that the untouched ones kept theirs.
    for (std::size_t p = 0; p < new_keys.size(); ++p) {
      EXPECT_TRUE(value_equals_or_false(kept.rows[p].content, Value::number(new_contents[p])));
    }
  }
}

TEST(RowsAnswer, StrategiesAndTheirEdgeCases) {
  const NoChildren directory;
  const KeptRows kept = rows_with_contents({"a", "b", "c", "d"}, {0, 1, 2, 3});

  // The old length without changed rows: nothing to do.
  RunsPatch same;
  same.new_length = 4;
  auto plan = plan_rows_answer(kept, same, {}, directory);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->edits.edits.empty() && plan->patch.removed_nodes.empty() &&
              plan->instantiate.empty() && plan->patch.items.empty() && !plan->patch.new_keys);

  // Same keys: a touched row is rebuilt, a changed content too, the rest revisited.
  RunsPatch contents;
  contents.new_length = 4;
  contents.changed_rows = {{0, value_of("a", 0)}, {1, value_of("b", 9)}, {2, value_of("c", 2)}};
  plan = plan_rows_answer(kept, contents, TouchedKeys{"c"}, directory);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->instantiate.size(), 2u);
  EXPECT_EQ(plan->instantiate[0].value.key, "b");
  EXPECT_EQ(plan->instantiate[1].value.key, "c");
  EXPECT_TRUE(plan->revisit.contains("a"));
  EXPECT_TRUE(plan->edits.edits.empty());

  // A removal drops the row's scope and key and removes its node.
  RunsPatch shorter;
  shorter.new_length = 3;
  // With "b" gone, "c" and "d" shift up to positions 1 and 2, so both differ from the old rows
  // there and must be named although their contents are the same.
  shorter.changed_rows = {{1, value_of("c", 2)}, {2, value_of("d", 3)}};
  plan = plan_rows_answer(kept, shorter, {}, directory);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->patch.dropped_scope_keys, (std::vector<std::string>{"L:1:b"}));
  // "b" was old row 1, and rows_of gives row i the node i + 1.
  EXPECT_EQ(plan->patch.removed_nodes, (std::vector<CoreId>{CoreId{2, 1}}));
  ASSERT_EQ(plan->patch.items.size(), 1u);
  EXPECT_FALSE(plan->patch.items[0].row);

  // Rows of two nodes get no patch from the keyed reconciliation.
  KeptRows two = kept;
  two.nodes_per_row = 2;
  EXPECT_FALSE(plan_rows_answer(two, shorter, {}, directory));

  // Moved rows are rebuilt when the list asks for it.
  KeptRows moved = kept;
  moved.rebuild_moved_rows = 1;
  RunsPatch swap;
  swap.new_length = 4;
  swap.changed_rows = {{0, value_of("b", 1)}, {1, value_of("a", 0)}};
  plan = plan_rows_answer(moved, swap, {}, directory);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->instantiate.size(), 2u);
  plan = plan_rows_answer(kept, swap, {}, directory);
  EXPECT_TRUE(plan->instantiate.empty());
  // Of two swapped rows one can stay, so a single placement is enough.
  EXPECT_EQ(plan->edits.placements.size(), 1u);

  // A runs answer: one run keeps the old rows, the new row is recorded by position.
  RunsPatch runs;
  // The two runs continue each other in both lists and merge into {0, 0, 4}. "e" at position 4
  // comes after them, so no old row needs an edit.
  runs.runs = std::vector<RowRun>{{0, 0, 2}, {2, 2, 2}};
  runs.changed_rows = {{4, value_of("e", 4)}};
  runs.new_length = 5;
  plan = plan_rows_answer(kept, runs, {}, directory);
  ASSERT_TRUE(plan && plan->patch.runs);
  EXPECT_EQ(plan->patch.runs->runs, (std::vector<RowRun>{{0, 0, 4}}));
  EXPECT_EQ(plan->patch.runs->new_rows.size(), 1u);
  EXPECT_TRUE(plan->edits.edits.empty());
  ASSERT_EQ(plan->instantiate.size(), 1u);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(RowsAnswer, TouchedRowsFromIdentitiesAndScopes) {
  KeptRows kept = rows_with_contents({"a", "b", "c"}, {0, 1, 2});
  KeptRows inner = rows_of({"x"});
  // The nested list's key extends the scope key of row "b", which lets a scope path below it be
  // traced back to that row and list.
  inner.list_key = "L:1:b/inner";
  kept.rows[1].nested.push_back(inner);
  text_set_update(kept.row_dependencies, 1, "a", true);
  text_set_update(kept.row_dependencies, 2, "a", true);
  text_set_update(kept.row_dependencies, 2, "b", true);
  text_set_update(kept.row_dependencies, 2, "c", true);
  text_set_update(kept.nested_dependencies, 3, "b", true);

  const std::uint64_t one[] = {1};
  auto touched = collect_touched_keys(kept, one, {});
  ASSERT_TRUE(touched);
  EXPECT_FALSE(touched->whole_list);
  EXPECT_EQ(touched->keys, (TouchedKeys{"a"}));

  // Identity 2 alone reaches the three rows, so whole_list takes the place of naming them and
  // `keys` stays empty. Identity 3 belongs to the nested list of "b" and is still reported under
  // `nested`.
  const std::uint64_t all[] = {1, 2, 3};
  touched = collect_touched_keys(kept, all, {});
  ASSERT_TRUE(touched);
  EXPECT_TRUE(touched->whole_list);
  EXPECT_TRUE(touched->keys.empty());
  EXPECT_TRUE(touched->nested.contains("b"));

  // The first path lies within the nested list of "b" and is handed on whole under that row. The
  // second lies in row "c" but in no nested list, so it touches the row itself.
  const std::vector<std::string> scopes = {"L:1:b/inner:1:x", "L:1:c/title"};
  touched = collect_touched_keys(kept, {}, scopes);
  ASSERT_TRUE(touched);
  EXPECT_EQ(touched->keys, (TouchedKeys{"c"}));
  EXPECT_EQ(touched->nested.at("b"), (std::vector<std::string>{"L:1:b/inner:1:x"}));

  // None of these leads to a row of list "L": another list key, no row part, an unknown row, a 2
  // where the rows have 1, and a key that merely begins with L. The answer is then empty rather
  // than a partial set.
  for (const char* bad : {"M:1:a", "L", "L:1:z", "L:2:a", "Lx:1:a"}) {
    const std::vector<std::string> one_scope = {bad};
    EXPECT_FALSE(collect_touched_keys(kept, {}, one_scope)) << bad;
  }
}

}  // namespace
}  // namespace telso
