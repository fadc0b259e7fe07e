/*
 * Pins down what apply_splices answers for hand-written batches: the resulting children, the runs
 * of the change rope, whether a moves rope stays, and the status of a refusal. list_of makes a
 * list at the start of a turn and batch_for a batch whose header fits it; the tests then vary the
 * operations or break one header field. Results are read back through children() and runs(), and
 * some tests look at the input state again afterwards, since a call must leave it alone.
 */
#include "engine/core/splices/apply_splices.h"

#include <gtest/gtest.h>

#include <vector>

namespace telso {
namespace {

CoreId id(std::uint32_t n) {
  return {n, 1};
}

// A list of `n` children 1..n at the start of a turn.
ChildListState list_of(std::uint32_t n) {
  std::vector<CoreId> ids;
  for (std::uint32_t i = 1; i <= n; ++i) ids.push_back(id(i));
  ChildListState s;
  s.owner = 7;
  s.store = 3;
  s.version = 10;
  s.identity = {1, 2};
  // batch_for does not pass this on, so the 99 expected in a result has to come from the state.
  s.carried = 99;
  s.ids = rope_leaf(RunKind::Ids, id_array(ids), 0, n);
  return ChildListState::start_of_turn(s);
}

// Copies the header fields that have to agree with the state and sets a version one higher, 11
// after 10, so a batch is refused only for its operations or for what a test changes afterwards.
SpliceBatch batch_for(const ChildListState& s, std::vector<SpliceOp> ops) {
  SpliceBatch b;
  b.owner = s.owner;
  b.store = s.store;
  b.base_version = s.version;
  b.identity = s.identity;
  b.operations = std::move(ops);
  b.new_version = s.version + 1;
  return b;
}

// Looks every position up on its own instead of walking the leaves, so a wrong count in the rope
// would show here as a wrong child.
std::vector<std::uint32_t> children(const ChildListState& s) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t p = 0; p < rope_total(s.ids); ++p)
    out.push_back(order_tree_nth(s.ids, p)->index);
  return out;
}

// The runs of a rope as (kind, start, count).
std::vector<std::array<std::uint32_t, 3>> runs(const Rope& r) {
  std::vector<std::array<std::uint32_t, 3>> out;
  rope_for_each_leaf(r, [&](const RopeNode& n) {
    out.push_back({static_cast<std::uint32_t>(n.kind), n.start, n.count});
  });
  return out;
}
// Compared with the numeric kind that runs() writes, so they have to follow the values of RunKind.
constexpr std::uint32_t K = 0, N = 1;

TEST(ApplySplices, OperationsAndTheirRopes) {
  struct Case {
    const char* name;
    std::uint32_t size;
    std::vector<SpliceOp> ops;
    std::vector<std::uint32_t> children;
    std::vector<std::array<std::uint32_t, 3>> changes;
    bool moves_kept;
  };
  // Base position p holds id p + 1. The replace in the middle drops positions 1 and 2, which
  // leaves kept 0, one new entry and kept 3 to 4. In the move to the end, 3 is the end because
  // only three entries remain once two are lifted out; the positions then read 2 3 4 0 1, out of
  // order, so the moves rope stays. Moving them back restores 0 to 4 and drops it.
  const Case cases[] = {
      {"a replace with no ids and no removal",
       5,
       {SpliceReplace{{}, 2, 0}},
       {1, 2, 3, 4, 5},
       {{K, 0, 5}},
       false},
      {"removing every entry", 5, {SpliceReplace{{}, 0, 5}}, {}, {}, false},
      {"a replace in the middle",
       5,
       {SpliceReplace{{id(9)}, 1, 2}},
       {1, 9, 4, 5},
       {{K, 0, 1}, {N, 0, 1}, {K, 3, 2}},
       false},
      {"a move of count 0", 5, {SpliceMove{1, 0, 3}}, {1, 2, 3, 4, 5}, {{K, 0, 5}}, false},
      {"a move onto itself", 5, {SpliceMove{1, 2, 1}}, {1, 2, 3, 4, 5}, {{K, 0, 5}}, false},
      {"a move to the end",
       5,
       {SpliceMove{0, 2, 3}},
       {3, 4, 5, 1, 2},
       {{K, 2, 3}, {N, 0, 2}},
       true},
      {"a move away and back",
       5,
       {SpliceMove{0, 2, 3}, SpliceMove{3, 2, 0}},
       {1, 2, 3, 4, 5},
       {{K, 0, 5}},
       false},
      {"an expectation that holds",
       3,
       {SpliceExpect{2, id(3)}, SpliceReplace{{}, 2, 1}},
       {1, 2},
       {{K, 0, 2}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildListState before = list_of(c.size);
    auto after = apply_splices(before, batch_for(before, c.ops));
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(children(*after), c.children);
    EXPECT_EQ(runs(after->changes), c.changes);
    EXPECT_EQ(after->moves.has_value(), c.moves_kept);
    EXPECT_EQ(after->version, 11u);
    EXPECT_EQ(after->carried, 99u);
    // Each child has one entry in the change rope, and removed ones have none; for the emptied
    // list both totals are 0.
    EXPECT_EQ(rope_total(after->changes), rope_total(after->ids));
    EXPECT_TRUE(rope_consistent(after->ids) && rope_consistent(after->changes));
    // The input state is left as it was.
    EXPECT_EQ(children(before).size(), c.size);
    EXPECT_EQ(before.version, 10u);
  }
}

// Each insert starts where the one before it ends, 4 + 2 = 6 and 6 + 3 = 9, so the three are
// stored as a single run.
TEST(ApplySplices, ConsecutiveInsertsBecomeOneIdRun) {
  const ChildListState before = list_of(4);
  auto after =
      apply_splices(before, batch_for(before, {SpliceReplace{{id(10), id(11)}, 4, 0},
                                               SpliceReplace{{id(12), id(13), id(14)}, 6, 0},
                                               SpliceReplace{{id(15)}, 9, 0}}));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(children(*after), (std::vector<std::uint32_t>{1, 2, 3, 4, 10, 11, 12, 13, 14, 15}));
  const auto id_runs = runs(after->ids);
  // The four original ids are one run and the six inserted ones the other; without joining there
  // would be four.
  ASSERT_EQ(id_runs.size(), 2u);
  EXPECT_EQ(id_runs[1][2], 6u);  // one run of six ids over one array
  EXPECT_EQ(runs(after->changes),
            (std::vector<std::array<std::uint32_t, 3>>{{K, 0, 4}, {N, 0, 6}}));
}

TEST(ApplySplices, Refusals) {
  const ChildListState s = list_of(5);
  // Starts from a batch that would be accepted, with no operations, so the one change made to it
  // is the reason for the refusal.
  auto with = [&](auto change) {
    SpliceBatch b = batch_for(s, {});
    change(b);
    return b;
  };
  struct Case {
    const char* name;
    SpliceBatch batch;
    CoreStatus status;
  };
  const Case cases[] = {
      {"another store", with([](SpliceBatch& b) { b.store = 4; }), CoreStatus::StaleBase},
      {"another base version", with([](SpliceBatch& b) { b.base_version = 9; }),
       CoreStatus::StaleBase},
      {"no owner where the list has one", with([](SpliceBatch& b) { b.owner.reset(); }),
       CoreStatus::StaleBase},
      {"another identity word", with([](SpliceBatch& b) { b.identity[1] = 5; }),
       CoreStatus::StaleBase},
      {"a new version equal to the state's", with([](SpliceBatch& b) { b.new_version = 10; }),
       CoreStatus::StaleBase},
      {"a failed expectation", with([](SpliceBatch& b) {
         // Position 0 holds id 1.
         b.expectations = {{0, id(2)}};
       }),
       CoreStatus::StaleBase},
      {"an expectation past the end", with([](SpliceBatch& b) {
         // Positions run from 0 to 4, so 5 is the first one outside the list.
         b.expectations = {{5, id(5)}};
       }),
       CoreStatus::StaleBase},
      {"a failed Expect", with([](SpliceBatch& b) {
         b.operations = {SpliceExpect{1, id(1)}};
       }),
       CoreStatus::StaleBase},
      {"a removal past the end", with([](SpliceBatch& b) {
         // 3 + 3 = 6 is past the 5 entries.
         b.operations = {SpliceReplace{{}, 3, 3}};
       }),
       CoreStatus::StaleBase},
      {"a removal whose end wraps", with([](SpliceBatch& b) {
         // In 32 bits the end would come out as 1 and look valid.
         b.operations = {SpliceReplace{{}, 2, 0xFFFFFFFF}};
       }),
       CoreStatus::StaleBase},
      {"a move past the end", with([](SpliceBatch& b) {
         b.operations = {SpliceMove{4, 2, 0}};
       }),
       CoreStatus::StaleBase},
      {"a move target past the end", with([](SpliceBatch& b) {
         // With two entries lifted out three remain, so 3 is the last valid target.
         b.operations = {SpliceMove{0, 2, 4}};
       }),
       CoreStatus::StaleBase},
      {"a move whose end wraps", with([](SpliceBatch& b) {
         b.operations = {SpliceMove{1, 0xFFFFFFFF, 0}};
       }),
       CoreStatus::StaleBase},
      {"a later operation failing", with([](SpliceBatch& b) {
         // The insert is valid and makes six entries; the move of seven then fails, and the whole
         // batch is refused, the insert included.
         b.operations = {SpliceReplace{{id(8)}, 0, 0}, SpliceMove{0, 7, 0}};
       }),
       CoreStatus::StaleBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = apply_splices(s, c.batch);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.status);
  }
  // Checked after all the refusals, as every case ran against this same state.
  EXPECT_EQ(children(s), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

TEST(ApplySplices, AListPastTheLargestCountOverflows) {
  ChildListState huge;
  // A run that claims every position (never read here): one more entry is too many.
  huge.ids = rope_leaf(RunKind::Ids, id_array({id(1)}), 0, 0xFFFFFFFF);
  huge = ChildListState::start_of_turn(huge);
  // The count would become 0x100000000, one more than 32 bits can hold.
  auto more = apply_splices(huge, batch_for(huge, {SpliceReplace{{id(2)}, 0, 0}}));
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error(), CoreStatus::IntegerOverflow);
  // Removing one entry and adding one leaves the count at 0xFFFFFFFF, so the limit applies to the
  // size after the removal.
  auto replaced = apply_splices(huge, batch_for(huge, {SpliceReplace{{id(2)}, 0, 1}}));
  EXPECT_TRUE(replaced.ok());
}

TEST(ApplySplices, UnchangedListsAreToldApart) {
  struct Case {
    const char* name;
    std::vector<SpliceOp> ops;
    bool unchanged;
  };
  // An entry replaced by itself is a new run in the change rope, so the ids have to be compared to
  // see that nothing changed. With the last entry removed the rope is a single kept run from 0,
  // and only the shorter length tells the lists apart.
  const Case cases[] = {
      {"nothing", {}, true},
      {"an entry replaced by itself", {SpliceReplace{{id(2)}, 1, 1}}, true},
      {"an entry replaced by another", {SpliceReplace{{id(9)}, 1, 1}}, false},
      {"the last entry removed", {SpliceReplace{{}, 3, 1}}, false},
      {"every entry removed", {SpliceReplace{{}, 0, 4}}, false},
      {"an entry inserted", {SpliceReplace{{id(9)}, 4, 0}}, false},
      {"a rotation", {SpliceMove{0, 1, 3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildListState before = list_of(4);
    auto after = apply_splices(before, batch_for(before, c.ops));
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(splice_list_unchanged(after->changes, before.ids, after->ids), c.unchanged);
  }
}

}  // namespace
}  // namespace telso
