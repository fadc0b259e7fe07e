/*
 * Tests a reference-counted pool whose handles keep entries alive and whose freed entries are
 * reused before fresh ones. Copying a handle raises the entry's count, and dropping the last one
 * frees the entry, which may release further handles stored inside it. The tests follow this
 * through counts, the free list and the borrow state, which must return to 0 after each operation.
 * Records with child handles show releases within one pool and across two pools.
 */
#include "engine/core/shared_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

namespace telso {

// Writes an entry's count directly, so a test can start at kSaturatedCount without making the
// copies that would lead there.
struct PoolTestAccess {
  template <typename T>
  static void set_count(SharedPool<T>& pool, std::uint32_t index, std::uint64_t count) {
    pool.set_count(index, count);
  }
};

namespace {

using Handle = PoolHandle<std::string>;

Handle insert_text(const PoolRef<std::string>& pool, std::string text) {
  // A failed insert is reported here, but value() is still called, because ASSERT is not allowed
  // in a function that returns a value.
  auto r = TextPool::reserve_and_insert(pool, std::move(text));
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

TEST(SharedPool, FreedEntriesAreReusedLastFreedFirst) {
  auto pool = TextPool::create();
  // The optionals let a test drop one handle in place without moving the others.
  std::vector<std::optional<Handle>> handles;
  for (int i = 0; i < 12; ++i) handles.emplace_back(insert_text(pool, "t" + std::to_string(i)));
  handles[5].reset();
  handles[9].reset();
  EXPECT_EQ(pool->live_count(), 10u);
  EXPECT_EQ(pool->free_head(), 9u);
  // The free list is 9, then 5. All three handles must stay alive until the checks, because a
  // dropped one would put its entry back on the list and change the next index.
  Handle a = insert_text(pool, "a");
  Handle b = insert_text(pool, "b");
  Handle c = insert_text(pool, "c");
  EXPECT_EQ(a.index(), 9u);
  EXPECT_EQ(b.index(), 5u);
  EXPECT_EQ(c.index(), 12u);  // fresh only once no free entry remains
  EXPECT_EQ(pool->next_fresh(), 13u);
  EXPECT_EQ(pool->page_count(), 1u);
}

TEST(SharedPool, CountsFollowCopiesAndTheLastHandleFrees) {
  auto pool = TextPool::create();
  std::optional<Handle> h = insert_text(pool, "shared");
  const std::uint32_t index = h->index();
  {
    Handle copy = *h;
    EXPECT_EQ(pool->entry_count(index), 2u);
  }
  EXPECT_EQ(pool->entry_count(index), 1u);
  EXPECT_EQ(*shared_pool_text(*pool, index), "shared");
  h.reset();
  EXPECT_EQ(pool->entry_count(index), 0u);
  EXPECT_EQ(pool->live_count(), 0u);
  EXPECT_EQ(pool->borrow_state(), 0);
}

TEST(SharedPool, SaturatedCountsNeverFall) {
  auto pool = TextPool::create();
  Handle h = insert_text(pool, "forever");
  PoolTestAccess::set_count(*pool, h.index(), kSaturatedCount);
  {
    Handle again = h;  // retaining keeps it saturated
    EXPECT_EQ(pool->entry_count(h.index()), kSaturatedCount);
  }
  EXPECT_EQ(pool->entry_count(h.index()), kSaturatedCount);
  // The index is saved first because h gives up its entry in the move below. The entry then stays
  // live with no handle left, since a saturated count no longer falls.
  const std::uint32_t index = h.index();
  { Handle dropped = std::move(h); }
  EXPECT_EQ(pool->entry_count(index), kSaturatedCount);
  EXPECT_EQ(pool->live_count(), 1u);
}

TEST(SharedPool, The65537thEntryIsRefused) {
  auto pool = TextPool::create();
  std::vector<Handle> all;
  all.reserve(kIndexLimit);
  for (std::uint32_t i = 0; i < kIndexLimit; ++i) all.push_back(insert_text(pool, ""));
  EXPECT_EQ(all.back().index(), 65535u);
  // Indices end at 65535, so the next insert is refused and must leave the live count, the pages
  // and the borrow state untouched. 65536 entries on 4096 pages make 16 per page.
  auto refused = TextPool::reserve_and_insert(pool, "one too many");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreStatus::AllocationRefused);
  EXPECT_EQ(pool->live_count(), 65536u);
  EXPECT_EQ(pool->page_count(), 4096u);
  EXPECT_EQ(pool->borrow_state(), 0);
}

TEST(SharedPool, TextPrefixNeedsSevenBytes) {
  auto pool = TextPool::create();
  Handle six = insert_text(pool, "abcdef");
  Handle seven = insert_text(pool, "abcdefg-more");
  const std::array<char, 7> key{'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  // A text shorter than the seven-byte key cannot match, even though its six bytes agree with the
  // key.
  EXPECT_FALSE(text_starts_with(*pool, six.index(), key));
  EXPECT_TRUE(text_starts_with(*pool, seven.index(), key));
}

// A node of a 16-way table: interior nodes hold children in their own pool.
struct TableNode {
  std::array<std::optional<PoolHandle<TableNode>>, 16> children;
  // Children are released in slot order, from 0 to 15. Their handles point into the pool that
  // holds this node, so freeing one node can free others there.
  void release_handles() {
    for (auto& c : children) c.reset();
  }
  // Null means that no such slot exists, while a pointer to an empty optional means that the slot
  // has no child.
  const std::optional<PoolHandle<TableNode>>* child(std::size_t k) const {
    return k < children.size() ? &children[k] : nullptr;
  }
};

TEST(SharedPool, ReleasingAnInteriorNodeFreesItsSubtreeInTheSamePool) {
  auto pool = SharedPool<TableNode>::create();
  auto make = [&](TableNode n) {
    auto r = SharedPool<TableNode>::reserve_and_insert(pool, std::move(n));
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  };
  std::optional<PoolHandle<TableNode>> root;
  {
    TableNode mid;
    for (int i = 0; i < 16; ++i) mid.children[i] = make(TableNode{});
    TableNode top;
    top.children[3] = make(std::move(mid));
    top.children[9] = make(TableNode{});
    root = make(std::move(top));
  }
  // 16 leaves, `mid`, the single leaf in slot 9 and `top` make 19 entries.
  EXPECT_EQ(pool->live_count(), 19u);
  auto child = pool_child_handle(*pool, root->index(), 3);
  ASSERT_TRUE(child.has_value());
  // One count belongs to the slot in the root and one to the handle just returned. That handle is
  // dropped before the root, so the cascade finds the child's last count.
  EXPECT_EQ(pool->entry_count(child->index()), 2u);
  EXPECT_FALSE(pool_child_handle(*pool, root->index(), 4).has_value());
  child.reset();
  root.reset();
  EXPECT_EQ(pool->live_count(), 0u);
  EXPECT_EQ(pool->borrow_state(), 0);
}

TEST(SharedPool, ACascadeFreesTheRecordThenItsHandlesInFieldOrder) {
  auto pool = SharedPool<TableNode>::create();
  auto make = [&](TableNode n) {
    auto r = reserve_and_insert(pool, std::move(n));
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  };
  std::optional<PoolHandle<TableNode>> top;
  {
    TableNode n;
    n.children[0] = make(TableNode{});  // index 0
    n.children[1] = make(TableNode{});  // index 1
    top = make(std::move(n));           // index 2
  }
  // The record at 2 is freed first, then its children 0 and 1. Each freed entry goes to the head
  // of the free list, so new inserts get 1, 0 and 2.
  top.reset();
  // Freed in the order 2, 0, 1; reused last-freed first.
  auto a = make(TableNode{});
  auto b = make(TableNode{});
  auto c = make(TableNode{});
  EXPECT_EQ(a.index(), 1u);
  EXPECT_EQ(b.index(), 0u);
  EXPECT_EQ(c.index(), 2u);
}

// A record whose children are texts of another pool, with a shared form
// that carries attachments.
struct LayoutRecord {
  std::optional<PoolHandle<std::string>> text;
  std::vector<Attachment> shared_attachments;
  bool shared_form = false;
  const std::optional<PoolHandle<std::string>>* child(std::size_t k) const {
    return k == 0 ? &text : nullptr;
  }
  const std::vector<Attachment>* attachments() const {
    return shared_form ? &shared_attachments : nullptr;
  }
};

TEST(SharedPool, TextChildrenAndAttachments) {
  auto texts = TextPool::create();
  auto layouts = SharedPool<LayoutRecord>::create();
  LayoutRecord with;
  with.text = insert_text(texts, "label");
  with.shared_form = true;
  with.shared_attachments.push_back({attachment_type<int>(), std::make_shared<int>(42)});
  auto a = SharedPool<LayoutRecord>::reserve_and_insert(layouts, std::move(with));
  auto b = SharedPool<LayoutRecord>::reserve_and_insert(layouts, LayoutRecord{});
  ASSERT_TRUE(a.ok() && b.ok());

  auto text = read_pool_text_child(*layouts, a->index(), 0);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(**text, "label");
  EXPECT_EQ(texts->entry_count(0), 1u);  // the child handle was given back
  auto none = read_pool_text_child(*layouts, b->index(), 0);
  ASSERT_TRUE(none.ok());
  // A record without text is a successful read with an empty result, not an error.
  EXPECT_FALSE(none->has_value());

  auto found = shared_pool_attachment<int>(*layouts, a->index());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 42);
  // The lookup needs the exact stored type, so an int attachment is not found as a double.
  EXPECT_EQ(shared_pool_attachment<double>(*layouts, a->index()), nullptr);
  EXPECT_EQ(shared_pool_attachment<int>(*layouts, b->index()), nullptr);

  // Freeing the layout record releases the text it holds.
  { auto drop = std::move(a).value(); }
  EXPECT_EQ(texts->live_count(), 0u);
}

TEST(SharedPoolDeathTest, ReleasingDuringAReadStops) {
  auto pool = TextPool::create();
  std::optional<Handle> h = insert_text(pool, "x");
  const std::uint32_t index = h->index();
  // The read keeps the pool borrowed while the callback runs. Dropping the last handle inside it
  // needs the pool again, so the process stops.
  EXPECT_DEATH(pool->read(index, [&h](const std::string&) { h.reset(); }), "already borrowed");
}

TEST(SharedPoolDeathTest, ReadingAFreeEntryStops) {
  auto pool = TextPool::create();
  std::optional<Handle> h = insert_text(pool, "x");
  h.reset();
  // Entry 0 exists but is free, and 40 lies beyond the one entry ever made; both stop with the
  // same message.
  EXPECT_DEATH((void)shared_pool_text(*pool, 0),
               "internal error: entered unreachable code: owned pool entry");
  EXPECT_DEATH((void)shared_pool_text(*pool, 40),
               "internal error: entered unreachable code: owned pool entry");
}

}  // namespace
}  // namespace telso
