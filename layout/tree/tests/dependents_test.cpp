/*
 * Checks the record of what depends on a node: counted values, released in steps, and one fragment
 * reference, given back when the entry is taken. Releasing the values empties an entry without
 * removing it. The last test follows both through a session commit.
 */
#include "layout/tree/dependents.h"

#include <gtest/gtest.h>

#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

TEST(Dependents, ReleasedSixtyFourValuesAtATime) {
  Dependents d;
  const NodeKey key{4, 0};
  // The last of the 130 additions is 129 % 129 = 0 again. Repeats are released one by one too: two
  // steps take 128 and leave 2.
  for (std::uint64_t v = 0; v < 130; ++v) d.add(key, v % 129);  // value 0 counted twice
  EXPECT_EQ(d.count(0), 2u);
  EXPECT_FALSE(d.release_step(key));
  EXPECT_FALSE(d.release_step(key));
  EXPECT_EQ(d.counted_values(), 2u);
  EXPECT_TRUE(d.release_step(key));
  EXPECT_EQ(d.counted_values(), 0u);
  EXPECT_EQ(d.count_pages(), 0u);
  EXPECT_EQ(d.live_entries(), 1u);  // emptied, kept until taken
  // A key without an entry is finished at once.
  EXPECT_TRUE(d.release_step(NodeKey{9, 9}));
}

TEST(Dependents, TakingTheEntryReleasesItsFragmentOnce) {
  auto store = PageStore::create();
  const Space space = default_space();
  Fragment fragment;
  fragment.space = intern_space_retaining(*store, space, hash_space(space));
  const FragmentId f = commit_fragment(*store, std::move(fragment));
  // set_fragment is not given the store, so the reference that take_entry later releases is
  // retained beforehand.
  retain_fragment(*store->borrow_mut(), f);
  Dependents d;
  const NodeKey key{1, 0};
  d.set_fragment(key, f);
  EXPECT_EQ(fragment_references(*store, f), 2u);
  d.take_entry(*store, key);
  EXPECT_EQ(fragment_references(*store, f), 1u);
  d.take_entry(*store, key);  // gone: nothing more is released
  EXPECT_EQ(fragment_references(*store, f), 1u);
  EXPECT_EQ(d.live_entries(), 0u);
}

// Committing a session that removed a node gives back its dependents.
TEST(Dependents, CommitReleasesARemovedNodesDependents) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  // 100 values exceed one step of 64, so their release cannot end in a single step.
  for (std::uint64_t v = 0; v < 100; ++v) store.dependents.add(a, v);
  open_layout_session(store);
  remove_node(store, a);
  ASSERT_TRUE(finish_removal_step(store));
  EXPECT_EQ(store.dependents.live_entries(), 1u);  // kept: rollback may bring it back
  while (!commit_session_step(store)) {
  }
  EXPECT_EQ(store.dependents.live_entries(), 0u);
  EXPECT_EQ(store.dependents.counted_values(), 0u);
}

}  // namespace
}  // namespace telso
