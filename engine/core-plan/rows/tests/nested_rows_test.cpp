/*
 * Follows the rows of an evaluation frame into a new nested list. The helpers make frame rows and
 * builder arguments; the tests then clone the rows, merge them into KeptRows, and finally run the
 * same path through NestedListHost with FrameRowsListBuilder. The last test gives the host an
 * enclosing forest, which receives the rows instead of the builder.
 */
#include "engine/core-plan/rows/nested_rows.h"

#include <gtest/gtest.h>

#include "engine/skeleton/fakes/fake_list_forest.h"

namespace telso {
namespace {

RowValue row(const char* key, double content) {
  return RowValue{key, Value::text(key), Value::number(content), 4, true};
}

// Takes the rows by value and moves them into the frame. The default limit of 100 is well above
// the row counts used here, so a case meets the limit only when it passes its own. The identity 12
// is read back from the fault of a refused merge.
WindowBuilderArguments arguments(std::vector<RowValue> rows, std::uint64_t limit = 100) {
  WindowBuilderArguments args;
  args.frame_rows = std::move(rows);
  args.list_key = "inbox:1:a/replies";
  args.nodes_per_row = 1;
  args.limit = limit;
  args.list_identity = 12;
  args.rebuild_moved_rows = 1;
  return args;
}

TEST(NestedRows, CloneKeepsTheCountedRowsWithRoom) {
  const std::vector<RowValue> frame{row("a", 0), row("b", 1), row("c", 2)};
  const std::vector<RowValue> rows = clone_rows_with_room(frame, 2, 5);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].key, "b");
  // Two rows are kept and room for five more is asked for, so at least 7; the vector may reserve
  // more.
  EXPECT_GE(rows.capacity(), 7u);
}

TEST(NestedRows, MergedRunsAreTheNewListsFirstRows) {
  struct Case {
    const char* name;
    std::vector<RowValue> rows;
    std::uint64_t limit;
    std::optional<std::uint64_t> total;  // none: refused
    std::optional<CoreStatus> status;    // the refusal's core status, else ValueTooLarge
  };
  const Case cases[] = {
      {"three rows", {row("a", 0), row("b", 1), row("c", 2)}, 100, 3, {}},
      {"no rows", {}, 0, 0, {}},
      {"at the limit", {row("a", 0), row("b", 1)}, 2, 2, {}},
      {"one past the limit", {row("a", 0), row("b", 1), row("c", 2)}, 2, {}, {}},
      {"a repeated key", {row("a", 0), row("b", 1), row("a", 2)}, 100, {}, CoreStatus::InvalidPlan},
  };
  // A merge ends in one of three ways: kept rows, a bare core status, or a fault naming the list.
  // A case without a total expects a refusal, and its status picks which of the two error types is
  // read; std::get throws on the wrong one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowBuilderArguments args = arguments(c.rows, c.limit);
    auto kept = merge_keyed_runs(args, c.rows);
    if (!c.total) {
      ASSERT_FALSE(kept.ok());
      if (c.status) {
        EXPECT_EQ(std::get<CoreStatus>(kept.error()), *c.status);
      } else {
        const auto& fault = std::get<ListEvalFault>(kept.error());
        EXPECT_EQ(fault.error.kind, EvalErrorKind::ValueTooLarge);
        EXPECT_EQ(fault.site_kind, kListSiteKind);
        EXPECT_EQ(fault.list_identity, 12u);
      }
      continue;
    }
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->total, *c.total);
    EXPECT_EQ(kept->list_key, "inbox:1:a/replies");
    EXPECT_EQ(kept->nodes_per_row, 1u);
    EXPECT_EQ(kept->rebuild_moved_rows, 1u);
    // One map entry per row, so no key was lost or merged; the loop then checks that each key
    // leads back to its own position.
    EXPECT_EQ(kept->key_map.count, c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const KeptRow& r = kept->rows[i];
      EXPECT_EQ(r.key, c.rows[i].key);
      EXPECT_EQ(*kept->key_map.find(r.key), i);
      EXPECT_EQ(r.content.as_number(), c.rows[i].content.as_number());
      EXPECT_TRUE(r.has_memo);
      // Each merged row counts 1, which is why the total equals the number of rows.
      EXPECT_EQ(r.aggregate, 1u);
      EXPECT_TRUE(r.nodes.empty()) << "bound with the row's nodes later";
    }
  }
}

TEST(NestedRows, TheHostBuildsFromTheFrameWithTheCollectorSetAside) {
  FrameRowsListBuilder builder;
  NestedListHost host(nullptr, builder, 77, 0);
  std::set<std::uint64_t> collector{5, 9};
  WindowBuilderArguments args = arguments({row("a", 0), row("b", 1)});
  args.collector = &collector;
  const auto opened = host.open_list_window("replies", {}, args);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(std::get<std::uint64_t>(*opened), 2u);
  EXPECT_EQ(collector, (std::set<std::uint64_t>{5, 9})) << "the enclosing reads stay as they were";
  ASSERT_EQ(host.created().size(), 1u);
  const KeptRows& made = host.created()[0];
  EXPECT_EQ(made.instantiation_word, 77u);
  EXPECT_EQ(made.nested_binding->name, "replies");
  EXPECT_EQ(made.nested_binding->bound, 0u);

  // The frame now holds the keys a, b, a, and the repeated key makes the second open fail.
  args.frame_rows.push_back(row("a", 3));
  const auto refused = host.open_list_window("more", {}, args);
  ASSERT_FALSE(refused.ok());
  // The host reports an EvalError, which has no place for a core status of its own; InvalidPlan
  // therefore travels as the detail of a Malformed error.
  EXPECT_EQ(refused.error().kind, EvalErrorKind::Malformed);
  EXPECT_EQ(refused.error().detail, static_cast<std::uint64_t>(CoreStatus::InvalidPlan));
  EXPECT_EQ(host.created().size(), 1u);
}

// The row given to the host's constructor comes first in enclosing_rows, ahead of the frame's two.
// The host itself creates nothing here, as the enclosing forest opens the list.
TEST(NestedRows, AnEnclosingHostReceivesTheBindingsRowsThenTheFrames) {
  FrameRowsListBuilder builder;
  auto inner = std::make_shared<fakes::FakeListForest>();
  NestedListHost host(inner, builder, 0, 0, {row("outer", 0)});
  ASSERT_TRUE(host.open_list_window("replies", {}, arguments({row("a", 0), row("b", 1)})).ok());
  ASSERT_TRUE(inner->opened_with);
  std::vector<std::string> keys;
  for (const RowValue& r : inner->opened_with->enclosing_rows) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"outer", "a", "b"}));
  EXPECT_TRUE(host.created().empty());
}

}  // namespace
}  // namespace telso
