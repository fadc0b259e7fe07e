/*
 * Exercises the reference counting and child-list storage beneath committed layout fragments
 * against a real page store. A commit hands out one reference, a holding child list takes it over
 * on append, and committing a parent takes it over from the list; an unheld copy owns nothing
 * until it is bound or committed. When a fragment's last reference goes, a record joins the
 * store's retired ring, so the tests follow ownership through refs() and queued(). The last tests
 * cover node maps retired in steps, placements reused for a new space, and the dropping of answer
 * lists.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/tree/child_lists.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/node_map.h"
#include "layout/tree/page_store.h"

namespace telso {
namespace {

using ListKind = ChildList::Kind;

// Googletest builds a new fixture for each test, so ids and the retired ring start afresh. The
// interned space keeps one reference for the fixture itself, which is why its count is one more
// than the fragments using it.
class FragmentTest : public ::testing::Test {
 protected:
  // Member initialisers run before this body, so store already exists here although it is declared
  // further down.
  FragmentTest() {
    const Space s = default_space();
    space = intern_space_retaining(*store, s, hash_space(s));
  }

  // The caller owns the single reference that comes with the returned id: it can pass it to a
  // list, release it, or keep it so that the fragment stays out of the ring.
  FragmentId leaf(std::int32_t width = 64) {
    Fragment f;
    f.space = space;
    f.width = width;
    return commit_fragment(*store, std::move(f));
  }
  std::uint32_t refs(FragmentId id) { return fragment_references(*store, id); }
  std::uint64_t queued() { return store->borrow()->retired.ring_length(); }
  // Index 0 is the oldest record, so the value of queued() read before an action is the index of
  // the first record that the action adds.
  const RetiredRecord& queued_at(std::uint64_t i) { return store->borrow()->retired.at(i); }
  // A holding list of `n` fresh leaves, built as a solver builds it.
  ChildList built(std::uint32_t n, std::uint16_t expected = 0) {
    ChildList list;
    child_list_expect(list, expected);
    for (std::uint32_t i = 0; i < n; ++i) {
      const FragmentId id = leaf();
      // Entry i sits at y = 64 * i, so entry 39 is at 2496; the shifting and growth tests count on
      // this spacing.
      child_list_append(list, store, {0, static_cast<std::int32_t>(i) * 64, id});
      // The list took over the commit's reference.
    }
    return list;
  }

  std::shared_ptr<PageStore> store = PageStore::create();
  SpaceId space = 0;
};

TEST_F(FragmentTest, ReferencesQueueTheLastReleaseAndStayReadable) {
  const FragmentId id = leaf(100);
  retain_fragment(*store->borrow_mut(), id);
  EXPECT_EQ(refs(id), 2u);
  // One reference is the fixture's and one the fragment's; retaining the fragment a second time
  // leaves the space's count alone.
  EXPECT_EQ(store->borrow()->spaces.slot(space).references, 2u);
  release_fragment(*store, id);
  EXPECT_EQ(refs(id), 1u);
  EXPECT_EQ(queued(), 0u);
  release_fragment(*store, id);
  ASSERT_EQ(queued(), 1u);
  EXPECT_EQ(queued_at(0).kind, RetiredRecord::Kind::Fragment);
  EXPECT_EQ(queued_at(0).id, id);
  // Queuing does not free the fragment: with its count at zero it can still be read while its
  // record waits in the ring.
  EXPECT_EQ(fragment_read(*store, id)->width, 100);
  EXPECT_DEATH(fragment_read(*store, id + 1), "unknown fragment");
  EXPECT_DEATH(release_fragment(*store, 500), "unknown fragment");
}

TEST(LayoutIds, DebugForms) {
  // The generation prints as unsigned: 0x80000001 is 2147483649, which a signed 32-bit value would
  // show as negative.
  EXPECT_EQ(node_key_debug({3, 0x8000'0001u}), "NodeKey { index: 3, generation: 2147483649 }");
  EXPECT_EQ(question_debug(4, 7), "(SpaceId(4), Epoch(7))");
}

// With a scroll area, both baselines are forced into 0 to height at commit: for height 640, -5
// becomes 0 and 700 becomes 640.
TEST_F(FragmentTest, ScrollContainersClampTheirBaselines) {
  Fragment f;
  f.space = space;
  f.height = 640;
  f.first_baseline = -5;
  f.last_baseline = 700;
  f.scroll_area = std::make_unique<ScrollArea>();
  const FragmentId id = commit_fragment(*store, std::move(f));
  const auto read = fragment_read(*store, id);
  EXPECT_EQ(read->first_baseline, 0);
  EXPECT_EQ(read->last_baseline, 640);
  ASSERT_NE(read->scroll_area, nullptr);

  Fragment plain;
  plain.space = space;
  plain.first_baseline = -5;  // not a scroll container: kept
  EXPECT_EQ(fragment_read(*store, commit_fragment(*store, std::move(plain)))->first_baseline, -5);

  Fragment negative;
  negative.space = space;
  // The clamp range would be 0 to -1, with its minimum above its maximum, so the commit aborts.
  negative.height = -1;
  negative.scroll_area = std::make_unique<ScrollArea>();
  EXPECT_DEATH(commit_fragment(*store, std::move(negative)), "assertion failed: min <= max");
}

TEST_F(FragmentTest, CommittingTakesOverTheChildReferences) {
  ChildList children = built(3);
  const FragmentId a = children.at(0).fragment;
  EXPECT_EQ(refs(a), 1u);
  Fragment parent;
  parent.space = space;
  parent.children = std::move(children);
  const FragmentId p = commit_fragment(*store, std::move(parent));
  EXPECT_EQ(refs(a), 1u);  // a holding list is not retained again

  // An unheld list is bound at commit.
  Fragment again;
  again.space = space;
  again.children = fragment_child_list(*store, p);
  EXPECT_FALSE(again.children.holding());
  const FragmentId q = commit_fragment(*store, std::move(again));
  // One reference belongs to each parent, p and q, because committing an unheld list retains its
  // children.
  EXPECT_EQ(refs(a), 2u);
  const ChildList copy = fragment_child_list(*store, q);
  EXPECT_EQ(copy.kind(), ListKind::Inline);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_FALSE(copy.holding());
}

// Four entries still fit inline, five need a chunk, and 33 need more than one chunk.
TEST_F(FragmentTest, InlineListsMoveIntoChunksAsTheyGrow) {
  ChildList small = built(5);
  EXPECT_EQ(small.kind(), ListKind::Chunk);
  ChildList big = built(5, 100);
  EXPECT_EQ(big.kind(), ListKind::Chunk);
  ChildList many = built(33);
  EXPECT_EQ(many.kind(), ListKind::Chunks);
  EXPECT_EQ(many.size(), 33u);
  for (std::uint32_t i = 0; i < 33; ++i) EXPECT_EQ(many.at(i).y, static_cast<std::int32_t>(i) * 64);

  // Appending to a chunk that a copy shares stops.
  ChildList copy = small.unheld_copy();
  EXPECT_DEATH(child_list_append(small, store, {0, 0, small.at(0).fragment}),
               "a list written alone");

  ChildList empty;
  const FragmentId f = leaf();
  // Unlike append, push starts a chunk even for a single entry.
  child_list_push(empty, store, {1, 2, f});
  EXPECT_EQ(empty.kind(), ListKind::Chunk);
  EXPECT_EQ(empty.size(), 1u);
}

TEST_F(FragmentTest, WritesRetainTheNewAndReleaseTheOld) {
  ChildList list = built(2);
  const ChildEntry first = list.at(0);
  // The list holds the only reference here, so releasing before retaining would put the fragment
  // in the ring even though nothing changed.
  child_list_write(list, store, 0, first);  // identical: nothing happens
  EXPECT_EQ(refs(first.fragment), 1u);
  EXPECT_EQ(queued(), 0u);
  const FragmentId replacement = leaf();
  child_list_write(list, store, 0, {5, 5, replacement});
  // One reference is from the commit, still owned by this test, and one was added by the write;
  // unlike append, write does not take over the caller's.
  EXPECT_EQ(refs(replacement), 2u);
  ASSERT_EQ(queued(), 1u);
  EXPECT_EQ(queued_at(0).id, first.fragment);

  ChildList empty;
  EXPECT_DEATH(child_list_write(empty, store, 0, first), "a child's chunk");
}

TEST_F(FragmentTest, ShiftingSaturates) {
  ChildList list = built(40);
  child_list_shift_from(list, store, 40, 1000);  // from the end: nothing
  EXPECT_EQ(list.at(39).y, 39 * 64);
  // Entry 30 starts at 1920, so the sum passes the 32-bit maximum and stops there instead of
  // wrapping.
  child_list_shift_from(list, store, 30, 2'147'483'647);
  EXPECT_EQ(list.at(29).y, 29 * 64);
  EXPECT_EQ(list.at(30).y, 2'147'483'647);
  EXPECT_EQ(list.at(39).y, 2'147'483'647);
  // It takes two shifts to pass the minimum: entry 0 goes from 0 to -2147483647, and the second
  // shift stops at -2147483648.
  child_list_shift_from(list, store, 0, -2'147'483'647);
  child_list_shift_from(list, store, 0, -2'147'483'647);
  EXPECT_EQ(list.at(0).y, -2'147'483'648);
}

TEST_F(FragmentTest, PrefixesShareWholeChunks) {
  ChildList source = built(70);
  const FragmentId at33 = source.at(33).fragment;
  ChildList prefix = child_list_prefix(source, store, 40);
  EXPECT_EQ(prefix.kind(), ListKind::Chunks);
  EXPECT_EQ(prefix.size(), 40u);
  EXPECT_TRUE(prefix.holding());
  EXPECT_EQ(refs(source.at(0).fragment), 1u);  // the shared chunk holds it once
  EXPECT_EQ(refs(at33), 2u);                   // the copied entries are retained
  const std::vector<ChildEntry> all = source.entries();
  EXPECT_EQ(prefix.entries(), std::vector<ChildEntry>(all.begin(), all.begin() + 40));
  ChildList four = child_list_prefix(source, store, 4);
  EXPECT_EQ(four.kind(), ListKind::Inline);
  // The four inline entries are copies, so each is retained; the earlier prefix of 40 added
  // nothing here because it shares this entry's chunk.
  EXPECT_EQ(refs(source.at(3).fragment), 2u);
  EXPECT_EQ(child_list_prefix(source, store, 0).kind(), ListKind::Empty);
  EXPECT_DEATH(child_list_prefix(source, store, 71), "a child");
}

TEST_F(FragmentTest, DroppingHoldingListsReleasesOrQueues) {
  {
    ChildList inline_list = built(2);
    const FragmentId a = inline_list.at(0).fragment;
    // The extra reference keeps this fragment out of the ring, so its count shows the list's
    // release. The other leaf has none and is queued, hence the fresh reading of queued() below.
    retain_fragment(*store->borrow_mut(), a);
    { ChildList gone = std::move(inline_list); }
    EXPECT_EQ(refs(a), 1u);  // released at once
  }
  {
    ChildList chunked = built(6);
    const std::uint64_t before = queued();
    { ChildList gone = std::move(chunked); }
    // A chunked list goes into the ring as one record, not as six fragment records.
    ASSERT_EQ(queued(), before + 1);
    EXPECT_EQ(queued_at(before).kind, RetiredRecord::Kind::ChildList);
    EXPECT_EQ(queued_at(before).what, 1);
    EXPECT_EQ(queued_at(before).id, 6u);
  }
  // After the store is gone a holding inline list releases nothing.
  ChildList orphan = built(3);
  // The orphan's destructor runs at the end of the test, after the fixture has given up the store.
  store.reset();
}

TEST_F(FragmentTest, BindingCopiesChunksBoundToAnotherStore) {
  ChildList list = built(6);
  auto other = PageStore::create();
  const Space s = default_space();
  const SpaceId other_space = intern_space_retaining(*other, s, hash_space(s));
  // Entries hold bare ids, so the other store needs fragments under the same ids, 0 to 5, before a
  // copy can be bound to it.
  for (int i = 0; i < 6; ++i) {
    Fragment f;
    f.space = other_space;
    commit_fragment(*other, std::move(f));
  }
  ChildList copy = list.unheld_copy();
  child_list_bind(copy, other);
  EXPECT_TRUE(copy.holding());
  EXPECT_EQ(copy.entries(), list.entries());
  // The commit's reference plus the bound copy's; the count in the first store stays at 1.
  EXPECT_EQ(fragment_references(*other, 0), 2u);
  EXPECT_EQ(refs(list.at(0).fragment), 1u);
}

// Random edits of holding lists against a vector model, with unheld copies
// and prefixes taken along the way that later edits must not reach.
TEST_F(FragmentTest, RandomEditsMatchAVectorModel) {
  // The fixed seed repeats the same edits on every run, so a reported round and step can be
  // reproduced.
  std::mt19937 rng(3636);
  std::vector<FragmentId> pool;
  // The pool keeps each commit's reference, so no edit below can bring a fragment's count to zero.
  for (int i = 0; i < 64; ++i) pool.push_back(leaf(i));
  const auto fresh_entry = [&] {
    const FragmentId id = pool[rng() % pool.size()];
    return ChildEntry{static_cast<std::int32_t>(rng() % 1000),
                      static_cast<std::int32_t>(rng() % 1000), id};
  };
  // Pairs an unheld copy with the contents it had when taken. Comparing both after every step
  // exposes an edit that writes into a shared chunk.
  struct Snapshot {
    ChildList list;
    std::vector<ChildEntry> model;
  };
  for (int round = 0; round < 20; ++round) {
    ChildList list;
    std::vector<ChildEntry> model;
    std::vector<Snapshot> snapshots;
    bool shared = false;
    child_list_expect(list, static_cast<std::uint16_t>(rng() % 80));
    for (int step = 0; step < 300; ++step) {
      const unsigned op = rng() % 10;
      // An empty model forces an append, which also keeps the later branches from taking a
      // remainder by zero.
      if (op < 4 || model.empty()) {
        // Appending needs a list of its own: a list whose chunks were shared
        // by a copy is taken as a prefix first, as relayout does.
        if (shared) {
          list = child_list_prefix(list, store, static_cast<std::uint32_t>(model.size()));
          shared = false;
        }
        const ChildEntry e = fresh_entry();
        // Append takes over a reference, so one is added first; otherwise the list would later
        // release the pool's own.
        retain_fragment(*store->borrow_mut(), e.fragment);
        child_list_append(list, store, e);
        model.push_back(e);
      } else if (op < 7) {
        const auto i = static_cast<std::uint32_t>(rng() % model.size());
        const ChildEntry e = fresh_entry();
        child_list_write(list, store, i, e);
        model[i] = e;
      } else if (op < 8) {
        const auto p = static_cast<std::uint32_t>(rng() % (model.size() + 1));
        const auto d = static_cast<std::int32_t>(rng() % 200) - 100;
        child_list_shift_from(list, store, p, d);
        // Plain addition matches the saturating shift because values stay small: at most 999 + 300
        // * 99 = 30699.
        for (std::size_t i = p; i < model.size(); ++i) model[i].y += d;
      } else if (op < 9) {
        snapshots.push_back({list.unheld_copy(), model});
        shared = true;
      } else {
        const auto n = static_cast<std::uint32_t>(rng() % (model.size() + 1));
        Snapshot s{child_list_prefix(list, store, n), {model.begin(), model.begin() + n}};
        // The prefix becomes the working list, and the copy taken next shares its storage, so the
        // next append must take a prefix first.
        list = std::move(s.list);
        model = s.model;
        snapshots.push_back({list.unheld_copy(), model});
        shared = true;
      }
      ASSERT_EQ(list.entries(), model) << "round " << round << " step " << step;
      for (const Snapshot& s : snapshots) ASSERT_EQ(s.list.entries(), s.model) << step;
    }
  }
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

struct Dependents {
  std::set<std::uint64_t> values;
};

TEST_F(FragmentTest, RetiredNodeMapsDrainOneUnitPerStep) {
  auto map = std::make_unique<NodeMap<Dependents>>();
  EXPECT_TRUE(map->is_empty());
  map->add({1, 0}, 5);  // no record: nothing
  EXPECT_EQ(map->get({1, 0}), nullptr);
  map->insert({1, 0}, std::make_unique<Dependents>());
  map->insert({2, 7}, std::make_unique<Dependents>());  // a later generation
  map->add({1, 0}, 5);
  map->add({1, 0}, 6);
  map->add({2, 7}, 1);
  EXPECT_EQ(map->get({1, 0})->values.size(), 2u);
  // The generation is part of the key: index 1 with generation 1 does not find the record stored
  // under generation 0.
  EXPECT_EQ(map->get({1, 1}), nullptr);
  // Insert hands the displaced record, holding the single value 1, back to the caller; the map now
  // holds {5, 6} and {1, 2}.
  auto replaced = map->insert({2, 7}, std::make_unique<Dependents>(Dependents{{1, 2}}));
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->values.size(), 1u);

  NodeMap<Dependents>::retire(std::make_unique<NodeMap<Dependents>>(), *store);
  EXPECT_EQ(queued(), 0u);  // an empty map is dropped at once
  NodeMap<Dependents>::retire(std::move(map), *store);
  ASSERT_EQ(queued(), 1u);
  auto record = store->borrow_mut()->retired.pop();
  ASSERT_EQ(record->kind, RetiredRecord::Kind::Object);
  int steps = 0;
  while (record->object->step()) ++steps;
  // The final call, which returns false, is not counted.
  EXPECT_EQ(steps, 2 + 2 + 2);  // two records taken, four set elements freed
}

TEST_F(FragmentTest, PlacementsAreReusedForTheSameQuestion) {
  fakes::FakeTreeView tree;
  const NodeKey parent = tree.add(std::nullopt);
  tree.add(parent);
  tree.add(parent);
  // Matches the changed_turn given to the fragment below, so the node does not count as changed
  // since that layout.
  tree.node(parent).changed_turn = 4;

  Space asked = default_space();
  asked.block_available = {SpaceAvailable::Kind::Definite, 640};
  const SpaceId before = intern_space_retaining(*store, asked, hash_space(asked));
  Fragment f;
  f.space = before;
  f.changed_turn = 4;
  f.node = parent;
  f.children = built(2);
  const FragmentId previous = commit_fragment(*store, std::move(f));

  Space taller = asked;
  taller.block_available.value = 1280;
  // Only the block axis differs from the earlier space, and the placements are still reused, now
  // under the new space's id.
  taller.fixed_block = {1280, 0};
  const SpaceId now = intern_space_retaining(*store, taller, hash_space(taller));
  const auto reused = reuse_child_placements(*store, previous, tree, parent, now);
  ASSERT_TRUE(reused.has_value());
  EXPECT_EQ(reused->children.size(), 2u);
  EXPECT_FALSE(reused->children.holding());
  EXPECT_EQ(reused->space, now);

  Space wider = asked;
  wider.inline_available = {SpaceAvailable::Kind::Definite, 10};
  const SpaceId other = intern_space_retaining(*store, wider, hash_space(wider));
  EXPECT_FALSE(reuse_child_placements(*store, previous, tree, parent, other));
  // The parent now has three children against two recorded placements, so even the space that
  // succeeded above is turned down.
  tree.add(parent);
  EXPECT_FALSE(reuse_child_placements(*store, previous, tree, parent, now));
  EXPECT_DEATH(reuse_child_placements(*store, 999, tree, parent, now), "unknown fragment");
}

TEST_F(FragmentTest, DroppingAnAnswerListReleasesSpaceThenFragment) {
  const FragmentId id = leaf();
  {
    auto state = store->borrow_mut();
    // The answer entry will own this reference as well as the leaf's, and the space's count rises
    // to 3.
    retain_space(*state, space);
  }
  {
    AnswerList answers(store);
    answers.push({nullptr, 0, id, space});
    answers.push({std::make_shared<int>(3), AnswerList::Entry::kShared, 0, 0});
  }
  ASSERT_EQ(queued(), 1u);
  EXPECT_EQ(queued_at(0).kind, RetiredRecord::Kind::Fragment);
  // The fixture and the queued fragment still hold the space; only the answer entry's reference
  // has gone.
  EXPECT_EQ(store->borrow()->spaces.slot(space).references, 2u);
}

}  // namespace
}  // namespace telso
