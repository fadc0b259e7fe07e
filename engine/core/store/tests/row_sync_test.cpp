/*
 * Checks how keyed rows are turned into the child nodes of a list and kept up to date. The fixture
 * mounts one list node, and its store, applied values and sink live through the whole test, so a
 * second sync is compared with what the first one left. Rows are matched to existing nodes by key,
 * and a property value goes to the sink when it differs from the one applied before. Later cases
 * use the job and command calls directly and map row numbers to node values through the host.
 */
#include "engine/core/store/row_sync.h"

#include <gtest/gtest.h>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// Keeps each call for later inspection and accepts it. A null value, which means the property is
// now absent, is kept as an empty number, so it can be told from a real 0.
struct RecordingSink : PropertySink {
  struct Call {
    std::uint32_t property;
    CoreId node;
    std::optional<double> number;
  };
  std::vector<Call> calls;
  CoreStatus set_property(std::uint64_t property, std::uint64_t, CoreId node,
                          const Value* value) override {
    calls.push_back({static_cast<std::uint32_t>(property), node,
                     value ? std::optional(value->as_number()) : std::nullopt});
    return CoreStatus::Success;
  }
};

SyncRow sync_row(std::string key, std::vector<RowPropertyValue> values = {}) {
  SyncRow r;
  r.key = std::move(key);
  r.values = std::move(values);
  return r;
}
RowPropertyValue number_value(std::uint32_t property, double n) {
  return {property, Value::number(n)};
}

struct RowSyncFixture : StoreFixture {
  CoreId list;
  AppliedValues applied;
  RecordingSink sink;
  RowSyncFixture() {
    auto ctx = context();
    list = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  }
  // Takes the rows by value and moves its own copy into the job, so a test can sync the same rows
  // again.
  CoreStatus sync(std::vector<SyncRow> rows) {
    auto ctx = context();
    std::vector<RowJob> jobs;
    jobs.push_back({list, std::move(rows)});
    return sync_keyed_rows(ctx, std::move(jobs), applied, sink);
  }
  // Reads the children in order from the keyed record's order tree, not from the nodes' sibling
  // links. A node without a keyed record gives an empty list.
  std::vector<CoreId> children(CoreId of) {
    std::vector<CoreId> out;
    const KeyedRecord* r = keyed_record(store(), of);
    if (!r) return out;
    OrderTreeIterator it(r->children);
    while (auto c = order_tree_next(it)) out.push_back(*c);
    return out;
  }
  // Needs the list to have its keyed record already, so call it after a sync that brought at least
  // one row.
  std::uint64_t version() { return keyed_record(store(), list)->binding.version; }
};

// The second sync must be free of effects: no sink call, no new version and no journal entry. Just
// one of the two rows has a value, hence the single call from the first sync.
TEST(RowSync, SameRowsTwiceChangeNothing) {
  RowSyncFixture f;
  std::vector<SyncRow> rows = {sync_row("a", {number_value(1, 1)}), sync_row("b")};
  ASSERT_EQ(f.sync(rows), CoreStatus::Success);
  EXPECT_EQ(f.sink.calls.size(), 1u);
  const std::uint64_t version = f.version();
  // No turn is ended between the syncs, so the journal is not emptied and an equal size means
  // nothing was written.
  const std::size_t journal = f.store().journal.size();
  ASSERT_EQ(f.sync(rows), CoreStatus::Success);
  EXPECT_EQ(f.sink.calls.size(), 1u);
  EXPECT_EQ(f.version(), version);
  EXPECT_EQ(f.store().journal.size(), journal);
  EXPECT_EQ(f.applied.find(f.children(f.list)[1].identity_key()),
            nullptr);  // no values, nothing kept
}

// The extra key is not part of a row's identity. Changing it keeps both nodes, raises the version
// by one and stores the new text in the row's second cell.
TEST(RowSync, AnExtraKeyChangeUpdatesInPlace) {
  RowSyncFixture f;
  std::vector<SyncRow> rows = {sync_row("a"), sync_row("b")};
  ASSERT_EQ(f.sync(rows), CoreStatus::Success);
  const auto before = f.children(f.list);
  const std::uint64_t version = f.version();
  rows[1].first_extra_key = Value::text("x");
  ASSERT_EQ(f.sync(rows), CoreStatus::Success);
  EXPECT_EQ(f.children(f.list), before);
  EXPECT_EQ(f.version(), version + 1);
  const auto* stored = keyed_record(f.store(), f.list)->rows.find(before[1].identity_key());
  EXPECT_EQ((*stored->cells)[1].text, "x");
}

// Inserting n before c must not remake the rows around it: a and b stay at 0 and 1, and the node
// of c moves from 2 to 3.
TEST(RowSync, OneMoreRowKeepsTheOthers) {
  RowSyncFixture f;
  ASSERT_EQ(f.sync({sync_row("a"), sync_row("b"), sync_row("c")}), CoreStatus::Success);
  const auto before = f.children(f.list);
  ASSERT_EQ(f.sync({sync_row("a"), sync_row("b"), sync_row("n"), sync_row("c")}),
            CoreStatus::Success);
  const auto after = f.children(f.list);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[3], before[2]);
}

// The first property is sent again with the same 1 and stays silent. The second had 2 and is now
// absent, which is a change and reaches the sink without a number.
TEST(RowSync, ChangedAndAbsentValuesReachTheSink) {
  RowSyncFixture f;
  ASSERT_EQ(f.sync({sync_row("a", {number_value(0x10000, 1), number_value(0x20000, 2)})}),
            CoreStatus::Success);
  f.sink.calls.clear();
  std::vector<RowPropertyValue> values = {number_value(0x10000, 1), {0x20000, std::nullopt}};
  ASSERT_EQ(f.sync({sync_row("a", values)}), CoreStatus::Success);
  ASSERT_EQ(f.sink.calls.size(), 1u);
  EXPECT_EQ(f.sink.calls[0].property, 0x20000u);
  EXPECT_FALSE(f.sink.calls[0].number.has_value());
}

// A node that never held rows has no keyed record. Syncing no rows to it succeeds and makes none,
// while one row on the same node creates the record.
TEST(RowSync, MissingListsAreDroppedOrGivenAChildList) {
  RowSyncFixture f;
  auto ctx = f.context();
  const CoreId other = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  std::vector<RowJob> jobs;
  jobs.push_back({other, {}});
  EXPECT_EQ(sync_keyed_rows(ctx, std::move(jobs), f.applied, f.sink), CoreStatus::Success);
  EXPECT_EQ(keyed_record(f.store(), other), nullptr);
  jobs.clear();
  jobs.push_back({other, {sync_row("z")}});
  EXPECT_EQ(sync_keyed_rows(ctx, std::move(jobs), f.applied, f.sink), CoreStatus::Success);
  EXPECT_EQ(f.children(other).size(), 1u);
}

TEST(RowSync, DeepNestingRunsWithoutRecursion) {
  RowSyncFixture f;
  SyncRow root = sync_row("0");
  // Stays valid while the chain grows: each level's vector gets a single element, and the pointer
  // then moves into that element, so no later insertion relocates it.
  SyncRow* at = &root;
  for (int depth = 1; depth < 3000; ++depth) {
    at->children.push_back(sync_row(std::to_string(depth)));
    at = &at->children.back();
  }
  std::vector<SyncRow> rows;
  rows.push_back(std::move(root));
  ASSERT_EQ(f.sync(std::move(rows)), CoreStatus::Success);
  CoreId node = f.list;
  int depth = 0;
  // Walks down one child at a time. When the loop ends, `node` is the deepest of the 3000 nodes, 0
  // to 2999, and the last check uses it to see that the removal reached the bottom.
  while (true) {
    const auto kids = f.children(node);
    if (kids.empty()) break;
    ASSERT_EQ(kids.size(), 1u);
    node = kids[0];
    ++depth;
  }
  EXPECT_EQ(depth, 3000);
  ASSERT_EQ(f.sync({}), CoreStatus::Success);  // the whole chain torn down
  EXPECT_TRUE(f.children(f.list).empty());
  EXPECT_EQ(live_node(f.store(), node), nullptr);
}

// Inserts name a position, while Remove and Keep name the node. After a is removed, b is kept at
// position 0. Its value is still 3, so the sink is not called a second time.
TEST(RowSync, CommandsInsertUpdateAndRemove) {
  RowSyncFixture f;
  auto ctx = f.context();
  std::vector<RowCommand> commands;
  commands.push_back({RowCommand::Kind::Insert, 0, {}, sync_row("a")});
  commands.push_back({RowCommand::Kind::Insert, 1, {}, sync_row("b", {number_value(3, 3)})});
  auto inserted = apply_row_commands(ctx, nullptr, f.list, std::move(commands), f.applied, f.sink);
  ASSERT_TRUE(inserted.ok());
  ASSERT_EQ(inserted->size(), 2u);
  // The result lists the new nodes in the order of their commands, which here is also their order
  // in the list.
  EXPECT_EQ(f.children(f.list), *inserted);
  EXPECT_EQ(f.sink.calls.size(), 1u);
  std::vector<RowCommand> next;
  next.push_back({RowCommand::Kind::Remove, 0, (*inserted)[0], {}});
  next.push_back({RowCommand::Kind::Keep, 0, (*inserted)[1], sync_row("b", {number_value(3, 3)})});
  auto again = apply_row_commands(ctx, nullptr, f.list, std::move(next), f.applied, f.sink);
  ASSERT_TRUE(again.ok());
  // Neither removing nor keeping makes a node, so the second result is empty.
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(f.children(f.list), (std::vector<CoreId>{(*inserted)[1]}));
  EXPECT_EQ(f.sink.calls.size(), 1u);
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// The row's second number goes through the host's mapper to become the node's value: 3 with the
// flag set gives 3 * 10 + 1 = 31. Without a mapper the value stays 0.
TEST(RowSync, RowNumbersMapToNodeValuesThroughTheHost) {
  struct Case {
    const char* name;
    bool mapper;
    std::uint32_t expected;
  };
  const Case cases[] = {{"mapped", true, 31}, {"no mapper", false, 0}};
  for (const Case& c : cases) {
    RowSyncFixture f;
    std::vector<std::pair<std::uint32_t, bool>> asked;
    if (c.mapper) {
      f.store().value_mapper = [&](std::uint32_t n, bool flag) {
        asked.emplace_back(n, flag);
        return n * 10 + (flag ? 1 : 0);
      };
    }
    // Accepts whatever value it is given, so the outcome depends on the mapper alone.
    f.store().value_hook = [](CoreId, std::uint32_t) { return CoreStatus::Success; };
    SyncRow row = sync_row("a");
    row.second_number = 3;
    // A different number from the one mapped. The list of questions below shows that the mapper
    // was asked about 3 and not about 9.
    row.first_number = 9;
    ASSERT_EQ(f.sync({row}), CoreStatus::Success) << c.name;
    const CoreId node = f.children(f.list).at(0);
    EXPECT_EQ(live_node(f.store(), node)->value, c.expected) << c.name;
    if (c.mapper) {
      EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, bool>>{{3, true}}));
    }
  }
}

}  // namespace
}  // namespace telso
