/*
 * Drives update_list_state with patches and checks that a list's rows and its geometry end up with
 * the same keys in the same order. A state starts in create_list_state, is copied for a turn,
 * takes patches there and may have its rows folded by commit_list_rows. Rows and geometry are read
 * back through separate helpers, so a change that reaches only one of them is caught. Further
 * tests cover the scroll offset, reset measurements, refusals with rollback, and a random
 * comparison with a plain list.
 */
#include "engine/core-plan/lists/list_update.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core-plan/lists/list_rows.h"

namespace telso {
namespace {

// The item is the key as text, which is what the key_if_item checks rely on. Content is a number,
// so a test can make a row differ while its key stays the same.
RowValue row(const std::string& key, double content = 0) {
  return RowValue{key, Value::text(key), Value::number(content), 0, false};
}

std::vector<std::string> keys_of(const ListState& state) {
  std::vector<std::string> keys;
  for (const RowValue& r : state.rows.all()) keys.push_back(r.key);
  return keys;
}

// Reads the order from the geometry alone and holds the borrow until it returns; callers compare
// the result with keys_of.
std::vector<std::string> geometry_keys(const ListState& state) {
  const auto g = state.geometry->borrow();
  std::vector<std::string> keys;
  for (std::uint64_t i = 0; i < g->row_count(); ++i) keys.push_back(g->key(i));
  return keys;
}

// The range is half-open: numbered(0, 4) gives k0 to k3.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// A committed list of the given keys, every row measured at `extent`.
ListState list_of(const std::vector<std::string>& keys, double extent = 10) {
  // The extent goes in as the estimate and nothing is recorded here, so a test that needs a
  // recorded measurement calls record_row_extent itself.
  ListConfig config;
  config.estimate = extent;
  RunsPatch first;
  // The first patch has no old rows to keep, so it leaves runs unset and gives each position as a
  // changed row.
  for (std::uint64_t i = 0; i < keys.size(); ++i) first.changed_rows.push_back({i, row(keys[i])});
  first.new_length = keys.size();
  auto created = create_list_state(config, 7, std::move(first));
  EXPECT_TRUE(created.ok());
  return std::move(created).value().state;
}

// A run reads as old start, new start, length: {0, 2, 4} keeps old rows 0..3 and puts them at
// 2..5. Positions that no run covers must come from changed, and length is the row count after the
// patch.
RunsPatch with_runs(std::vector<RowRun> runs, std::uint64_t length,
                    std::vector<std::pair<std::uint64_t, std::string>> changed = {}) {
  RunsPatch patch;
  patch.runs = std::move(runs);
  patch.new_length = length;
  for (auto& [p, key] : changed) patch.changed_rows.push_back({p, row(key)});
  return patch;
}

TEST(ListUpdate, PatchCasesKeepRowsAndGeometryTogether) {
  struct Case {
    const char* name;
    RunsPatch patch;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"a: contents only",
                   [] {
                     RunsPatch p;
                     p.new_length = 4;
                     p.changed_rows.push_back({1, row("k1", 5)});
                     return p;
                   }(),
                   numbered(0, 4)});
  cases.push_back({"b: append",
                   with_runs({{0, 0, 4}}, 6, {{4, "n0"}, {5, "n1"}}),
                   {"k0", "k1", "k2", "k3", "n0", "n1"}});
  cases.push_back({"c: drop at the end", with_runs({{0, 0, 1}}, 1), {"k0"}});
  cases.push_back({"d: insert at the front",
                   with_runs({{0, 2, 4}}, 6, {{0, "n0"}, {1, "n1"}}),
                   {"n0", "n1", "k0", "k1", "k2", "k3"}});
  cases.push_back({"e: drop at the front", with_runs({{3, 0, 1}}, 1), {"k3"}});
  cases.push_back({"f: moved", with_runs({{2, 0, 2}, {0, 2, 2}}, 4), {"k2", "k3", "k0", "k1"}});
  cases.push_back({"f: no runs, new keys",
                   [] {
                     // With runs unset, rows keep their positions: position 0 is overwritten by
                     // "x", position 1 still holds k1, and the new length of 2 cuts off k2 and k3.
                     RunsPatch p;
                     p.new_length = 2;
                     p.changed_rows.push_back({0, row("x")});
                     return p;
                   }(),
                   {"x", "k1"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListState state = list_of(numbered(0, 4));
    // Taken before the update, so that the comparison below can tell whether the middle segment
    // was replaced.
    const auto shared_middle = state.rows.middle;
    auto updated = update_list_state(state, std::move(c.patch), 0);
    ASSERT_TRUE(updated.ok());
    EXPECT_EQ(keys_of(state), c.expected);
    EXPECT_EQ(geometry_keys(state), c.expected);
    // Rows dropped from the middle segment (c, e) take the rebuild.
    const char kind = c.name[0];
    // Changed contents and rows added at either end must leave the middle segment alone. The two
    // moved cases, both named f, are checked for order only.
    if (kind == 'a' || kind == 'b' || kind == 'd') {
      EXPECT_EQ(state.rows.middle, shared_middle) << "segments untouched";
    }
  }
}

TEST(ListUpdate, AppendAndPrependNeverCopyTheSegmentsAndCommitFoldsThem) {
  ListState state = list_of(numbered(0, 100));
  ListState turn = copy_list_state(state);
  std::vector<std::pair<std::uint64_t, std::string>> appended;
  // The run covers positions 0..99, so the new rows begin at 100 and end at 119.
  for (int i = 0; i < 20; ++i) appended.push_back({100u + i, "n" + std::to_string(i)});
  ASSERT_TRUE(update_list_state(turn, with_runs({{0, 0, 100}}, 120, appended), 0).ok());
  EXPECT_EQ(turn.rows.middle, state.rows.middle);
  EXPECT_EQ(turn.rows.suffix.size(), 20u);
  EXPECT_TRUE(turn.end_changed);
  {
    const auto g = turn.geometry->borrow();
    EXPECT_EQ(g->back_keys.size(), 20u);
    // Row 119 is the last appended row; without a measurement it takes the estimate of 10.
    EXPECT_EQ(g->row(119).extent, 10);
  }
  // The first patch shifts 120 rows by one to make room for "front". The second starts at old row
  // 2 and so drops "front" and k0: 121 - 2 = 119 rows, with k1 first.
  ASSERT_TRUE(update_list_state(turn, with_runs({{0, 1, 120}}, 121, {{0, "front"}}), 0).ok());
  ASSERT_TRUE(update_list_state(turn, with_runs({{2, 0, 119}}, 119), 0).ok());
  const auto before_commit = keys_of(turn);
  EXPECT_EQ(before_commit.front(), "k1");
  EXPECT_EQ(before_commit.back(), "n19");
  // Folding may change how the rows are stored but not what is visible, so the keys from before
  // the commit are the yardstick for both rows and geometry.
  commit_list_rows(turn.rows);
  EXPECT_EQ(keys_of(turn), before_commit);
  EXPECT_EQ(geometry_keys(turn), before_commit);
  EXPECT_EQ(keys_of(state), numbered(0, 100)) << "the committed state's rows are its own";
}

TEST(ListUpdate, ChangedContentResetsTheRowsMeasurement) {
  ListState state = list_of(numbered(0, 3));
  {
    // The block ends this mutable borrow before update_list_state works on the same geometry.
    auto g = state.geometry->borrow_mut();
    ASSERT_TRUE(record_row_extent(*g, "k1", 40).ok());
    ASSERT_TRUE(record_row_extent(*g, "k2", 40).ok());
  }
  // Row 1 is noted as reading 9. Its content changes below, so the entry has to go along with its
  // measurement.
  state.row_dependencies.add(1, 9);
  RunsPatch patch;
  patch.new_length = 3;
  patch.changed_rows.push_back({1, row("k1", 1)});  // new content
  patch.changed_rows.push_back({2, row("k2", 0)});  // same content
  auto updated = update_list_state(state, std::move(patch), 0);
  ASSERT_TRUE(updated.ok());
  // Both rows of the patch are counted, but only one is passed on: k1 goes from 0 to 1 while k2
  // arrives with the content it already had, and so keeps its measurement.
  EXPECT_EQ(updated.value().changed_rows, 2u);
  EXPECT_EQ(updated.value().passed_on, 1u);
  const auto g = state.geometry->borrow();
  EXPECT_FALSE(g->row(1).measured);
  EXPECT_TRUE(g->row(2).measured);
  EXPECT_EQ(state.row_dependencies.rows_reading(9), 0u);
  EXPECT_EQ(state.rows.at(1)->content.as_number(), 1);
}

TEST(ListUpdate, InsertedRowsBeforeTheAnchorMoveTheOffsetByTheirExtent) {
  ListState state = list_of(numbered(0, 100));
  state.view_flags = 1;
  state.viewport_extent = 200;
  state.scroll_offset = 40 * 10 + 15;  // 15 points into row 40
  std::vector<std::pair<std::uint64_t, std::string>> inserted;
  for (int i = 0; i < 10; ++i)
    inserted.push_back({static_cast<std::uint64_t>(i), "n" + std::to_string(i)});
  // Row 40 started at 400 and is now row 50, starting at 500. Keeping the same 15 points into it
  // gives 515, and anchor_shift reports the difference of 100.
  ASSERT_TRUE(update_list_state(state, with_runs({{0, 10, 100}}, 110, inserted), 0).ok());
  EXPECT_EQ(state.scroll_offset, 415 + 100);
  EXPECT_EQ(state.anchor_shift, 100);

  // The same move through a rebuild: rows 0..9 removed, ten others added
  // behind row 40, so the anchored row starts 100 points earlier.
  ListState moved = list_of(numbered(0, 100));
  moved.view_flags = 1;
  moved.viewport_extent = 200;
  moved.scroll_offset = 415;
  std::vector<std::pair<std::uint64_t, std::string>> added;
  for (int i = 0; i < 10; ++i) added.push_back({90u + i, "m" + std::to_string(i)});
  // k40 moves from index 40 to 30 and starts at 300, so 300 + 15 = 315.
  ASSERT_TRUE(update_list_state(moved, with_runs({{10, 0, 90}}, 100, added), 0).ok());
  EXPECT_EQ(moved.scroll_offset, 315);
  EXPECT_EQ(moved.anchor_shift, -100);
}

TEST(ListUpdate, FollowEndStaysAtTheEndAfterAnAppend) {
  ListState state = list_of(numbered(0, 50));
  state.follow_end = true;
  state.view_flags = 1;
  state.viewport_extent = 100;
  state.scroll_offset = 400;  // the end: 500 - 100
  ASSERT_TRUE(
      update_list_state(state, with_runs({{0, 0, 50}}, 53, {{50, "a"}, {51, "b"}, {52, "c"}}), 0)
          .ok());
  // 53 rows make 530 points, and less the viewport of 100 the end lies at 430.
  EXPECT_EQ(state.scroll_offset, 430);

  // Now follow_end is off and the view also stands away from the end, so the appended row must
  // leave the offset alone.
  state.follow_end = false;
  state.scroll_offset = 200;
  ASSERT_TRUE(update_list_state(state, with_runs({{0, 0, 53}}, 54, {{53, "d"}}), 0).ok());
  EXPECT_EQ(state.scroll_offset, 200);
}

TEST(ListUpdate, RefusalsAreTheMalformedStatusAndRollBack) {
  ListState state = list_of(numbered(0, 4));
  // Opened before the turn's updates, since the rollback below returns the geometry to this point.
  // The rows need no undo, because the patches go to a copy.
  const auto undo = open_geometry_undo(state.geometry, state.tracked);
  ListState turn = copy_list_state(state);
  // The run keeps the old k1 and the changed row brings a second one at position 4, so the key
  // would stand twice.
  RunsPatch repeated = with_runs({{0, 0, 4}}, 5, {{4, "k1"}});
  const auto refused = update_list_state(turn, std::move(repeated), 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(std::get<std::uint8_t>(refused.error()), kMalformedList);
  // Both runs read old rows 0 and 1, so k0 and k1 would each appear twice even though the length
  // of 4 adds up.
  RunsPatch rebuilt = with_runs({{0, 0, 2}, {0, 2, 2}}, 4);
  EXPECT_FALSE(update_list_state(turn, std::move(rebuilt), 0).ok());
  rollback_geometry(*state.geometry, *state.tracked);
  EXPECT_EQ(geometry_keys(state), numbered(0, 4));
  EXPECT_EQ(keys_of(state), numbered(0, 4));

  // With view_flags set, a negative viewport extent is refused even though this patch changes no
  // row.
  state.view_flags = 1;
  state.viewport_extent = -1;
  RunsPatch same;
  same.new_length = 4;
  EXPECT_FALSE(update_list_state(state, std::move(same), 0).ok());
}

TEST(ListUpdate, RowsViewReadsTheVisibleOrder) {
  ListState state = list_of({"a", "dd"});
  // The order is now z, a, dd, so "a" has moved from index 0 to 1, and index 3 is the first one
  // out of bounds.
  ASSERT_TRUE(update_list_state(state, with_runs({{0, 1, 2}}, 3, {{0, "z"}}), 0).ok());
  const auto g = state.geometry->borrow();
  const ListRowsView view(state, *g);
  EXPECT_EQ(view.key_at(0), "z");
  EXPECT_EQ(view.key_if_item(2, Value::text("dd")), "dd");
  EXPECT_FALSE(view.key_if_item(2, Value::text("a")));
  EXPECT_EQ(view.shape(0), (std::pair<std::uint64_t, std::uint64_t>{0, 3}))
      << "a key begins with d";
  EXPECT_EQ(view.index_of("a"), 1u);
  EXPECT_DEATH((void)view.key_at(3), "list row in bounds");
}

// The fast paths at either end and the rebuild against a plain list: random
// answers of every shape, with turn copies and commits in between.
TEST(ListUpdate, EveryAnswerShapeMatchesThePlainList) {
  // The fixed seed makes a failure repeatable with the same standard library; std::shuffle may use
  // the numbers differently in another one. The trial and step in the messages find the failing
  // patch.
  std::mt19937 random(1110);
  for (int trial = 0; trial < 60; ++trial) {
    ListState state = list_of(numbered(0, static_cast<int>(random() % 12)));
    std::vector<std::pair<std::string, double>> model;
    for (const RowValue& r : state.rows.all()) model.emplace_back(r.key, r.content.as_number());
    int fresh = 0;
    for (int step = 0; step < 25; ++step) {
      const std::uint64_t n = model.size();
      // Trial number and counter keep these keys apart from each other and from the k keys, so no
      // patch is refused for a duplicate.
      const auto fresh_key = [&] {
        return "t" + std::to_string(trial) + "_" + std::to_string(fresh++);
      };
      RunsPatch patch;
      // Each branch edits next and describes the same edit in patch. The two must agree, because
      // next becomes the expected list.
      auto next = model;
      switch (random() % 6) {
        case 0: {  // append
          const std::uint64_t k = 1 + random() % 3;
          // With an empty list this is a run of length 0, which has to be accepted like the
          // others.
          patch.runs = std::vector<RowRun>{{0, 0, n}};
          for (std::uint64_t i = 0; i < k; ++i) {
            next.emplace_back(fresh_key(), 0);
            patch.changed_rows.push_back({n + i, row(next.back().first)});
          }
          break;
        }
        case 1: {  // prepend
          const std::uint64_t k = 1 + random() % 3;
          patch.runs = std::vector<RowRun>{{0, k, n}};
          std::vector<std::pair<std::string, double>> front;
          for (std::uint64_t i = 0; i < k; ++i) {
            front.emplace_back(fresh_key(), 0);
            patch.changed_rows.push_back({i, row(front.back().first)});
          }
          next.insert(next.begin(), front.begin(), front.end());
          break;
        }
        case 2: {  // drop at the end
          // Drops between none and all of the rows, so the run may be empty here too.
          const std::uint64_t k = n == 0 ? 0 : random() % (n + 1);
          patch.runs = std::vector<RowRun>{{0, 0, n - k}};
          next.resize(n - k);
          break;
        }
        case 3: {  // drop at the front
          // Drops at least one row when there is one. The check for an empty list is needed
          // because random() % 0 is undefined.
          const std::uint64_t k = n == 0 ? 0 : 1 + random() % n;
          patch.runs = std::vector<RowRun>{{k, 0, n - k}};
          next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(k));
          break;
        }
        case 4: {  // contents in place
          // About a third of the rows change, sometimes none. Runs stay unset, so the other rows
          // must keep both place and content.
          for (std::uint64_t i = 0; i < n; ++i) {
            if (random() % 3 != 0) continue;
            next[i].second += 1;
            patch.changed_rows.push_back({i, row(next[i].first, next[i].second)});
          }
          break;
        }
        default: {  // any new order: every row given
          // Runs stay unset and each position is given anew, including rows whose content is
          // unchanged. The length can fall by one, stay the same or grow by one.
          std::shuffle(next.begin(), next.end(), random);
          if (!next.empty() && random() % 2) next.erase(next.begin());
          if (random() % 2) next.emplace_back(fresh_key(), 0);
          for (std::uint64_t i = 0; i < next.size(); ++i) {
            patch.changed_rows.push_back({i, row(next[i].first, next[i].second)});
          }
          break;
        }
      }
      patch.new_length = next.size();
      ListState turn = copy_list_state(state);
      ASSERT_TRUE(update_list_state(turn, std::move(patch), 0).ok()) << trial << "/" << step;
      // Committing in about one step of three lets later patches meet both folded rows and rows
      // still held at the ends.
      if (random() % 3 == 0) commit_list_rows(turn.rows);
      state = std::move(turn);
      model = std::move(next);
      std::vector<std::string> keys;
      for (std::uint64_t i = 0; i < model.size(); ++i) {
        keys.push_back(model[i].first);
        ASSERT_EQ(state.rows.at(i)->content.as_number(), model[i].second) << trial << "/" << step;
      }
      ASSERT_EQ(keys_of(state), keys) << trial << "/" << step;
      ASSERT_EQ(geometry_keys(state), keys) << trial << "/" << step;
    }
  }
}

TEST(ListUpdate, TheFirstWindowRealisesTheInitialRows) {
  // The default config has an estimate of 32 and 16 initial rows, so 100 - 16 = 84 rows are left
  // for the gap.
  ListConfig config;
  RunsPatch first;
  for (std::uint64_t i = 0; i < 100; ++i)
    first.changed_rows.push_back({i, row("r" + std::to_string(i))});
  first.new_length = 100;
  auto created = create_list_state(config, 3, std::move(first));
  ASSERT_TRUE(created.ok());
  const auto& window = created.value().window;
  ASSERT_EQ(window.size(), 17u);
  EXPECT_EQ(window[15], (WindowItem{WindowItem::Row, 15, 0}));
  EXPECT_EQ(window[16], (WindowItem{WindowItem::Gap, 0, 84 * 32}));
}

}  // namespace
}  // namespace telso
