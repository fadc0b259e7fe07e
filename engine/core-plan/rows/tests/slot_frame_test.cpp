/*
 * Covers two kinds of storage: slot frames made from a template, and reference-counted row trees.
 * A frame takes its slot count, body and word from the template, and its id, record and enclosing
 * scope from the caller. The tree tests count references to a shared block to see when leaves are
 * released.
 */
#include "engine/core-plan/rows/slot_frame.h"

#include <gtest/gtest.h>

#include "engine/core-plan/rows/row_trees.h"

namespace telso {
namespace {

struct FrameBody final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<FrameBody>(); }
};

TEST(SlotFrame, AFreshFrameHoldsEmptySlotsOfTheTemplatesCount) {
  const auto body = std::make_shared<const FrameBody>();
  const Rc<Scope> scope = Rc<Scope>::make();
  struct Case {
    std::uint64_t slots;
    bool with_record;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{5, false}}) {
    std::optional<SharedScopeParts> record;
    if (c.with_record) record.emplace();
    const SlotFrame frame = new_slot_frame(FrameTemplate{c.slots, body, 77}, 4, record, scope);
    EXPECT_EQ(frame.slots.size(), c.slots);
    // The slots are allocated to the exact count, with no spare room.
    EXPECT_EQ(frame.slots.capacity(), c.slots);
    for (const auto& slot : frame.slots) EXPECT_FALSE(slot.has_value());
    // The frame shares the template's body rather than copying it; this compares pointers.
    EXPECT_EQ(frame.body, body);
    EXPECT_EQ(frame.enclosing.get(), scope.get());
    EXPECT_EQ(frame.scope_record.has_value(), c.with_record);
    EXPECT_EQ(frame.id, 4u);
    EXPECT_EQ(frame.word, 77u);
    EXPECT_EQ(frame.counters, (std::array<std::uint64_t, 3>{0, 0, 0}));
  }
}

TEST(SlotFrameDeathTest, ASlotCountPastTheStorageStops) {
  EXPECT_DEATH(new_slot_frame(FrameTemplate{kMaxFrameSlots + 1, nullptr, 0}, 0, {}, {}),
               "capacity overflow");
}

// Appends one entry without a value, so {1, 2} gives three entries and releasing a block also
// meets an empty one.
std::vector<RowBlockEntry> entries_of(std::initializer_list<double> numbers) {
  std::vector<RowBlockEntry> entries;
  for (double n : numbers) entries.push_back({0, Value::number(n)});
  entries.push_back({1, std::nullopt});  // an entry without a value
  return entries;
}

TEST(RowTrees, TheLastReferenceReleasesLeavesAndBranchesOnce) {
  RowBlockRef shared = RowBlockRef::make(entries_of({1, 2}));
  std::vector<RowTreeRef> inner;
  inner.push_back(RowTreeRef::leaf(shared.share()));
  inner.push_back(RowTreeRef::leaf(RowBlockRef::make(entries_of({3}))));
  std::vector<RowTreeRef> top;
  top.push_back(RowTreeRef::leaf(shared.share()));
  top.push_back(RowTreeRef::branch(std::move(inner)));
  RowTreeRef tree = RowTreeRef::branch(std::move(top));
  // Three holders: the local handle, the leaf in the inner branch and the leaf directly under the
  // top.
  EXPECT_EQ(shared.strong(), 3u);
  ASSERT_EQ(tree.children().size(), 2u);
  EXPECT_FALSE(tree.is_leaf());

  // Adds a reference to the root alone; the leaves' counts do not change, so the first drop
  // releases nothing below it.
  RowTreeRef other = tree.share();
  drop_plan_rc_tree(std::move(tree));
  EXPECT_EQ(shared.strong(), 3u) << "a tree still held keeps its leaves";
  EXPECT_EQ(other.children().size(), 2u);
  drop_plan_rc_tree(std::move(other));
  EXPECT_EQ(shared.strong(), 1u);
  ASSERT_EQ(shared.entries().size(), 3u);
  EXPECT_EQ(shared.entries()[1].value->as_number(), 2);
  drop_rc_rows(std::move(shared));
  EXPECT_FALSE(shared);
}

// A release that called itself once per level would need a million nested calls and could exhaust
// the stack.
TEST(RowTrees, AVeryDeepTreeIsReleasedWithoutRecursing) {
  RowTreeRef tree = RowTreeRef::leaf(RowBlockRef::make(entries_of({0})));
  for (int depth = 0; depth < 1'000'000; ++depth) {
    std::vector<RowTreeRef> child;
    // Moving the tree leaves each level with a single owner, so dropping the root has to free the
    // whole chain.
    child.push_back(std::move(tree));
    tree = RowTreeRef::branch(std::move(child));
  }
  drop_plan_rc_tree(std::move(tree));
  EXPECT_FALSE(tree);
}

}  // namespace
}  // namespace telso
