/*
 * Checks row geometry in two ways: small lists with results worked out by hand, and a seeded
 * random run against a plain model that recomputes prefix sums from nothing. The random run opens
 * an undo log, applies up to eleven changes to geometry and model alike and compares the two. It
 * then either rolls back and compares with the model saved before the turn, or drops the logs.
 * Geometry and tracked keys sit in cells that refuse a conflicting borrow, so a borrow must end
 * before the next one of the same cell.
 */
#include "engine/core-plan/lists/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace telso {
namespace {

GeometryRow row(double extent) {
  return GeometryRow{std::nullopt, extent, 0};
}

ListGeometry geometry_of(std::initializer_list<double> extents) {
  ListGeometry g;
  std::vector<std::string> keys;
  std::vector<GeometryRow> rows;
  for (double e : extents) {
    keys.push_back("k" + std::to_string(keys.size()));
    rows.push_back(row(e));
  }
  EXPECT_TRUE(geometry_replace_rows(g, std::move(keys), std::move(rows)).ok());
  return g;
}

// Asks for a window without overscan. A refusal is recorded as a failure and answered with an
// empty window, so the caller's comparisons still run.
ListWindow window(const ListGeometry& g, double offset, double h,
                  std::optional<std::string_view> pinned = std::nullopt) {
  auto w = list_window(g, {pinned, std::nullopt}, offset, h, 0, 0);
  EXPECT_TRUE(w.ok());
  return w.ok() ? std::move(w).value() : ListWindow{};
}

TEST(ListGeometry, WindowsRealiseRunsOfRowsThatHaveExtent) {
  const ListGeometry g = geometry_of({10, 0, 10});
  // Row 1 starts and ends at 10, so it splits the rows into two runs although no space lies
  // between them.
  EXPECT_EQ(window(g, 0, 20).runs, (std::vector<RowIndexRange>{{0, 1}, {2, 3}}));
  // A pinned key realises its row even with no extent, and the runs merge.
  EXPECT_EQ(window(g, 0, 20, "k1").runs, (std::vector<RowIndexRange>{{0, 3}}));
  EXPECT_EQ(window(g, 0, 20, "absent").runs, (std::vector<RowIndexRange>{{0, 1}, {2, 3}}));
  const ListWindow lower = window(g, 12, 5);
  EXPECT_EQ(lower.visible, (RowIndexRange{2, 3}));
  EXPECT_EQ(lower.offset, 12);
  // Overscan widens the realised rows only.
  const auto wide = list_window(g, {}, 12, 5, 5, 5);
  // Overscan of 5 widens 12 to 17 into 7 to 22, cut to 20 by the content. That reaches from row 0
  // to row 2, so the realised range holds the empty row 1 while the runs leave it out.
  EXPECT_EQ(wide->visible, (RowIndexRange{2, 3}));
  EXPECT_EQ(wide->realised, (RowIndexRange{0, 3}));
  EXPECT_EQ(wide->runs, (std::vector<RowIndexRange>{{0, 1}, {2, 3}}));
  // The offset is clamped to the content less the viewport.
  EXPECT_EQ(window(g, 100, 5).offset, 15);
}

TEST(ListGeometry, ViewportExtents) {
  const ListGeometry g = geometry_of({10, 10});
  struct Case {
    double offset;
    double h;
    bool ok;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Zero of either sign is a valid extent. A negative, infinite or NaN extent is refused, and so
  // is an offset that is not finite; a finite offset out of range is clamped instead.
  for (const Case c : {Case{0, -0.0, true}, Case{0, 0, true}, Case{0, 5, true}, Case{0, -1, false},
                       Case{0, std::nan(""), false}, Case{0, inf, false}, Case{inf, 5, false},
                       Case{std::nan(""), 5, false}}) {
    const auto w = list_window(g, {}, c.offset, c.h, 0, 0);
    EXPECT_EQ(w.ok(), c.ok) << c.offset << " " << c.h;
    if (!c.ok) {
      EXPECT_EQ(w.error().kind, ListIndexError::Kind::InvalidGeometry);
    }
  }
  // An empty list: every range empty, the offset clamped by the extents alone.
  ListGeometry empty;
  empty.trailing_extent = 30;
  empty.leading_extent = 4;
  const ListWindow w = window(empty, 100, 10);
  EXPECT_EQ(w.offset, 20);  // max(min(100, max(30 - 10, -4)), 0)
  EXPECT_EQ(w.visible, (RowIndexRange{0, 0}));
  EXPECT_EQ(w.realised, (RowIndexRange{0, 0}));
  EXPECT_TRUE(w.runs.empty());
  const ScrollRange range = list_scroll_range(empty, 10);
  EXPECT_EQ(range.maximum, 20);
  EXPECT_EQ(range.minimum, -4);
  EXPECT_EQ(range.trailing_extent, 30);
  EXPECT_EQ(range.leading_extent, 4);
}

TEST(ListGeometry, ErrorDebugTexts) {
  using K = ListIndexError::Kind;
  struct Case {
    ListIndexError error;
    const char* text;
  };
  const Case cases[] = {
      {{K::InvalidHeight, {}}, "InvalidHeight"},
      {{K::InvalidGeometry, {}}, "InvalidGeometry"},
      {{K::DuplicateKey, "a\"b"}, "DuplicateKey(\"a\\\"b\")"},
      {{K::UnknownKey, "x\ny"}, "UnknownKey(\"x\\ny\")"},
      {{K::ExtentOverflow, {}}, "ExtentOverflow"},
      {{K::CapacityOverflow, {}}, "CapacityOverflow"},
      {{K::GenerationExhausted, {}}, "GenerationExhausted"},
  };
  for (const Case& c : cases) EXPECT_EQ(list_index_error_debug(c.error), c.text);
}

TEST(ListGeometry, AnchorsPlaceTheOffset) {
  ListGeometry g = geometry_of({10, 20, 30, 40});  // content 100
  ListScrollView view{true, 50, 0, 0};
  ScrollAnchor row_anchor;
  row_anchor.kind = ScrollAnchor::Kind::Row;
  row_anchor.row_index = 1;
  row_anchor.previous_start = 5;
  row_anchor.offset_in_row = 3;
  // One row inserted before the anchored row: it is now row 2, starting at 30.
  ASSERT_TRUE(anchored_offset(row_anchor, 1, 0, g, view).ok());
  // Row 2 starts at 30 and the anchor sits 3 into it, which gives 33. The shift is the move of the
  // row's start, 30 - 5.
  EXPECT_EQ(view.offset, 33);
  EXPECT_EQ(view.anchor_shift, 25);
  // The row is gone: the absolute offset, clamped to the maximum 50.
  row_anchor.row_index = 9;
  row_anchor.absolute_offset = 80;
  ASSERT_TRUE(anchored_offset(row_anchor, 0, 0, g, view).ok());
  EXPECT_EQ(view.offset, 50);
  ScrollAnchor pinned;
  pinned.kind = ScrollAnchor::Kind::Absolute;
  pinned.pinned_to_end = true;
  // Pinned to the end, the offset is the maximum 50 plus the extra 2; the sum is not clamped back
  // to 50.
  pinned.extra_offset = 2;
  ASSERT_TRUE(anchored_offset(pinned, 0, 0, g, view).ok());
  EXPECT_EQ(view.offset, 52);
  ScrollAnchor absolute;
  absolute.kind = ScrollAnchor::Kind::Absolute;
  absolute.absolute_offset = std::nan("");
  EXPECT_FALSE(anchored_offset(absolute, 0, 0, g, view).ok());
  view.viewport_extent = -1;
  EXPECT_EQ(anchored_offset(pinned, 0, 0, g, view).error(), kListStateRefused);
  EXPECT_EQ(view.offset, 52);
  // Without a viewport the extent of -1 is not held against the call, so the same anchor succeeds.
  view.has_viewport = false;
  EXPECT_TRUE(anchored_offset(pinned, 0, 0, g, view).ok());
}

TEST(ListGeometry, InvalidatingARowAndComparingKeys) {
  ListGeometry g = geometry_of({1, 2});
  g.epoch = 4;
  ASSERT_TRUE(geometry_measure_row(g, 0, 3, 4).ok());
  // Invalidation drops the measurement but keeps the extent 3, so the rows after it do not move.
  // The generation goes from 0 to 1.
  const auto answer = invalidate_row(g, "k0");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, (std::pair<std::uint64_t, std::uint64_t>{4, 1}));
  EXPECT_EQ(g.row(0).measured, std::nullopt);
  EXPECT_EQ(g.row(0).extent, 3);
  // The root holds the minimum epoch, where a row without a measurement counts as 0; neither row
  // is measured now.
  EXPECT_EQ(g.tree.epochs[1], 0u);
  EXPECT_EQ(list_index_error_debug(invalidate_row(g, "zz").error()), "UnknownKey(\"zz\")");
  // At the largest generation there is no next one to give the row, so the call fails instead of
  // wrapping to 0.
  g.generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(invalidate_row(g, "k1").error().kind, ListIndexError::Kind::GenerationExhausted);
  EXPECT_TRUE(geometry_keys_equal(g, {"k0", "k1"}));
  ASSERT_TRUE(geometry_push_row(g, TreeEnd::Front, "f", row(1)).ok());
  EXPECT_TRUE(geometry_keys_equal(g, {"f", "k0", "k1"}));
  EXPECT_FALSE(geometry_keys_equal(g, {"k0", "k1"}));
  EXPECT_EQ(geometry_push_row(g, TreeEnd::Back, "k0", row(1)).error().kind,
            ListIndexError::Kind::DuplicateKey);
  EXPECT_TRUE(geometry_key_in_set(g, 0, {"f"}));
  EXPECT_FALSE(geometry_key_in_set(g, 3, {"f"}));
  EXPECT_FALSE(geometry_key_in_set(g, 0, {}));
}

TEST(ListGeometryDeathTest, ASecondBorrowOfACellStops) {
  auto cell = std::make_shared<GeometryCell>();
  auto keys = std::make_shared<TrackedKeyCell>();
  // This borrow must stay alive through the next call: the conflict with it is what ends the
  // process.
  auto held = cell->borrow_mut();
  EXPECT_DEATH(open_geometry_undo(cell, keys), "already borrowed");
}

// The plain form the geometry must agree with: rows with keys in order and
// prefix sums recomputed from scratch.
struct ModelRow {
  std::string key;
  GeometryRow row;
};
struct Model {
  std::vector<ModelRow> rows;
  GeometryScalars scalars;
  std::set<std::string, std::less<>> tracked;

  // Entry i is the start of row i, and one more entry at the end holds the total: extents 10, 0,
  // 10 give 0, 10, 10, 20.
  std::vector<double> prefix() const {
    std::vector<double> p{0};
    for (const ModelRow& r : rows) p.push_back(p.back() + r.row.extent);
    return p;
  }
  // The total less one row gap, held at 0 where the gap is larger than the rows: a total of 1 with
  // a gap of 2 gives 0.
  double content(double gap) const {
    return rows.empty() ? 0 : std::max(prefix().back() - gap, 0.0);
  }
  // The row with extent whose span holds y: [start, end) strictly, (start, end] inclusively.
  std::optional<std::uint64_t> row_at(double y, bool inclusive) const {
    const auto p = prefix();
    for (std::uint64_t i = 0; i < rows.size(); ++i) {
      // An empty row spans nothing and is passed over. For extents 10, 0, 10 and y = 10 the strict
      // form finds row 2 and the inclusive form row 0.
      if (rows[i].row.extent == 0) continue;
      if (inclusive ? (p[i] < y && y <= p[i + 1]) : (p[i] <= y && y < p[i + 1])) return i;
    }
    return std::nullopt;
  }
};

// Compares rows, scalars and tracked keys with the model, then probes random offsets and one
// random window. Its ASSERT checks leave only this function, so the caller has to look for a fatal
// failure itself. The draws come from the caller's generator, so changing their number changes the
// later turns too.
void expect_agrees(const ListGeometry& g, const Model& m, const TrackedKeySet& tracked,
                   std::mt19937_64& random, const char* when) {
  SCOPED_TRACE(when);
  ASSERT_EQ(g.row_count(), m.rows.size());
  const auto p = m.prefix();
  for (std::uint64_t i = 0; i < m.rows.size(); ++i) {
    ASSERT_EQ(g.key(i), m.rows[i].key) << i;
    ASSERT_EQ(g.row(i), m.rows[i].row) << i;
    ASSERT_EQ(g.index_of(m.rows[i].key), i);
    ASSERT_EQ(sum_tree_offset_of(g.tree, i), p[i]) << i;
  }
  // The loop finds each model key in the position map; the size shows that no key of a removed row
  // is left there.
  ASSERT_EQ(g.positions.size(), m.rows.size());
  ASSERT_EQ(sum_tree_offset_of(g.tree, m.rows.size()), p.back());
  EXPECT_EQ(g.estimate, m.scalars.estimate);
  EXPECT_EQ(g.epoch, m.scalars.epoch);
  EXPECT_EQ(g.generation, m.scalars.generation);
  EXPECT_EQ(g.trailing_extent, m.scalars.trailing_extent);
  EXPECT_EQ(g.leading_extent, m.scalars.leading_extent);
  EXPECT_EQ(g.row_gap, m.scalars.row_gap);
  EXPECT_EQ(tracked.keys, m.tracked);
  std::uint64_t zero = 0;
  for (const ModelRow& r : m.rows) zero += r.row.extent == 0;
  EXPECT_EQ(g.tree.zero_rows, zero);

  const double total = p.back();
  for (int probe = 0; probe < 8; ++probe) {
    const double y = std::uniform_real_distribution<double>(0, total + 2)(random);
    const double rounded = std::floor(y);  // often on a boundary
    for (double at : {y, rounded}) {
      EXPECT_EQ(sum_tree_row_at(g.tree, at, false), m.row_at(at, false)) << at;
      // No row with an extent ends at 0, so the inclusive form is compared for positive offsets
      // only.
      if (at > 0) {
        EXPECT_EQ(sum_tree_row_at(g.tree, at, true), m.row_at(at, true)) << at;
      }
    }
  }
  // A window against the same rule over the model.
  const double h = std::uniform_int_distribution<int>(0, 40)(random);
  const double y = std::uniform_int_distribution<int>(-10, static_cast<int>(total) + 10)(random);
  const double before = std::uniform_int_distribution<int>(0, 10)(random);
  const double after = std::uniform_int_distribution<int>(0, 10)(random);
  std::optional<std::string> pinned;
  if (!m.rows.empty() && random() % 2) pinned = m.rows[random() % m.rows.size()].key;
  const auto w = list_window(g, {pinned, std::nullopt}, y, h, before, after);
  ASSERT_TRUE(w.ok());
  const double c = m.content(g.row_gap);
  // The trailing extent adds to the scroll range: content 100, trailing 10 and a viewport of 30
  // give a maximum of 80. Where the viewport is larger than the content the maximum can fall below
  // 0, and the start then stays at 0.
  const double maximum = std::max(c + g.trailing_extent - h, -g.leading_extent);
  const double start = std::max(std::min(y, maximum), 0.0);
  const double end = std::min(start + h, c);
  // The first row is looked up strictly and the last inclusively, so a range ending on a boundary
  // leaves out the row that starts there: extents 10 and 20 with 5 to 10 give {0, 1}. An empty
  // range sits at its first row, and an offset past the rows falls to the row count.
  const auto range = [&](double s, double e) {
    const std::uint64_t first = m.row_at(s, false).value_or(m.rows.size());
    if (s >= e) return RowIndexRange{first, first};
    const auto last = m.row_at(e, true);
    return RowIndexRange{first, last ? *last + 1 : m.rows.size()};
  };
  EXPECT_EQ(w->offset, start);
  EXPECT_EQ(w->visible, range(start, end));
  const RowIndexRange realised = range(std::max(start - before, 0.0), std::min(end + after, c));
  EXPECT_EQ(w->realised, realised);
  std::vector<bool> in_run(m.rows.size() + 1, false);
  for (std::uint64_t i = realised.start; i < realised.end; ++i) {
    in_run[i] = m.rows[i].row.extent != 0;
  }
  // A pinned row is realised even when it lies outside the realised range.
  if (pinned) in_run[*g.index_of(*pinned)] = true;
  std::vector<RowIndexRange> runs;
  for (std::uint64_t i = 0; i < m.rows.size(); ++i) {
    if (!in_run[i]) continue;
    if (!runs.empty() && runs.back().end == i) {
      ++runs.back().end;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  EXPECT_EQ(w->runs, runs);
}

TEST(ListGeometry, AgreesWithPlainPrefixSumsThroughChangesAndRollbacks) {
  std::mt19937_64 random(50);
  auto cell = std::make_shared<GeometryCell>();
  auto tracked = std::make_shared<TrackedKeyCell>();
  Model model;
  // Counts up and is not put back by a rollback, so a pushed key cannot meet an older one.
  std::uint64_t next_key = 0;
  // Extents in quarter points add exactly, so the prefix sums compare equal.
  const auto extent = [&] {
    return random() % 5 == 0 ? 0.0 : static_cast<double>(random() % 200) / 4;
  };
  for (int turn = 0; turn < 300; ++turn) {
    const Model before = model;
    open_geometry_undo(cell, tracked);
    const int changes = static_cast<int>(random() % 12);
    for (int c = 0; c < changes; ++c) {
      auto g = cell->borrow_mut();
      const auto choice = random() % 10;
      // An empty list takes a push whatever the draw, so the branches below can pick a row without
      // a modulo by zero.
      if (choice < 3 || model.rows.empty()) {
        const TreeEnd end = random() % 2 ? TreeEnd::Front : TreeEnd::Back;
        const std::string key = "r" + std::to_string(next_key++);
        GeometryRow r{std::nullopt, extent(), g->generation};
        ASSERT_TRUE(geometry_push_row(*g, end, key, r).ok());
        auto at = end == TreeEnd::Front ? model.rows.begin() : model.rows.end();
        model.rows.insert(at, ModelRow{key, r});
      } else if (choice < 5) {
        const bool at_front = random() % 2;
        geometry_pop_row(*g, at_front ? TreeEnd::Front : TreeEnd::Back);
        model.rows.erase(at_front ? model.rows.begin() : model.rows.end() - 1);
      } else if (choice < 7) {
        const std::uint64_t i = random() % model.rows.size();
        const double e = extent();
        ASSERT_TRUE(geometry_measure_row(*g, i, e, g->epoch).ok());
        model.rows[i].row.extent = e;
        model.rows[i].row.measured = g->epoch;
      } else if (choice == 7) {
        const std::uint64_t i = random() % model.rows.size();
        // The row must carry the list's new generation. The model reads it back from the geometry,
        // so the size of the step is not compared.
        ASSERT_TRUE(invalidate_row(*g, model.rows[i].key).ok());
        model.rows[i].row.measured.reset();
        model.rows[i].row.generation = g->generation;
        model.scalars.generation = g->generation;
      } else if (choice == 8) {
        // The model's epoch is raised first and its new value then goes to the geometry. These
        // fields are written directly, so the undo has to restore them without a call that
        // announces the change.
        g->epoch = model.scalars.epoch += 1;
        g->estimate = model.scalars.estimate = extent();
        g->trailing_extent = model.scalars.trailing_extent = extent();
        g->leading_extent = model.scalars.leading_extent = extent();
        g->row_gap = model.scalars.row_gap = static_cast<double>(random() % 3);
        auto keys = tracked->borrow_mut();
        const std::string key = model.rows[random() % model.rows.size()].key;
        if (random() % 2) {
          insert_tracked_key(*keys, key);
          model.tracked.insert(key);
        } else {
          remove_tracked_key(*keys, key);
          model.tracked.erase(key);
        }
      } else if (random() % 4 == 0) {
        // A rebuild with the rows in a new order.
        std::vector<ModelRow> rows = model.rows;
        std::shuffle(rows.begin(), rows.end(), random);
        std::vector<std::string> keys;
        std::vector<GeometryRow> geometry_rows;
        for (const ModelRow& r : rows) {
          keys.push_back(r.key);
          geometry_rows.push_back(r.row);
        }
        if (random() % 2) {
          ASSERT_TRUE(geometry_replace_rows(*g, std::move(keys), std::move(geometry_rows)).ok());
        } else {
          ListGeometry replacement;
          // The model keeps its scalars over a rebuild, so the replacement has to carry the
          // current ones.
          replacement.estimate = g->estimate;
          replacement.epoch = g->epoch;
          replacement.generation = g->generation;
          replacement.trailing_extent = g->trailing_extent;
          replacement.leading_extent = g->leading_extent;
          replacement.row_gap = g->row_gap;
          ASSERT_TRUE(
              geometry_replace_rows(replacement, std::move(keys), std::move(geometry_rows)).ok());
          geometry_replace(*g, std::move(replacement));
        }
        model.rows = std::move(rows);
      }
    }
    {
      // Shared borrows in a block of their own, so that they end before the rollback or the commit
      // changes the cells.
      auto g = cell->borrow();
      auto keys = tracked->borrow();
      expect_agrees(*g, model, *keys, random, "after the changes");
    }
    if (random() % 3 == 0) {
      rollback_geometry(*cell, *tracked);
      model = before;
      auto g = cell->borrow();
      auto keys = tracked->borrow();
      ASSERT_EQ(g->undo, nullptr);
      expect_agrees(*g, model, *keys, random, "after the rollback");
    } else {
      // The turn committed: its logs are dropped.
      cell->borrow_mut()->undo.reset();
      tracked->borrow_mut()->undo.reset();
    }
    // A fatal mismatch ends the run here, since later turns would build on a state that already
    // differs.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace telso
