/*
 * Checks how layout spaces are compared, hashed, masked and interned, and how shared values get
 * their ids. A space goes through hash_space first, then into the page store, which returns an id
 * and counts a reference for each interning call. Releases go through the mutably borrowed state,
 * and the last one makes the id invalid. The exclusions that a space names have a reference count
 * of their own, and the final test drives that kind of interner directly.
 */
#include <gtest/gtest.h>

#include "layout/tree/fragment_arena.h"
#include "layout/tree/page_store.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

using Kind = SpaceAvailable::Kind;

Space definite(std::int32_t inline_size, std::int32_t block_size) {
  Space s;
  s.inline_available = {Kind::Definite, inline_size};
  s.block_available = {Kind::Definite, block_size};
  return s;
}

TEST(Space, EqualityAndHashIgnoreWhatIsNotObservable) {
  Space a = definite(100, 200);
  Space b = a;
  // The value beside a MinContent kind has no meaning, so 5 and 9 must compare equal. Their hashes
  // must agree too, or a lookup by hash would miss an equal space.
  a.inline_available = {Kind::MinContent, 5};
  b.inline_available = {Kind::MinContent, 9};
  EXPECT_TRUE(space_eq(a, b));
  EXPECT_EQ(hash_space(a), hash_space(b));
  b.inline_available = {Kind::Definite, 5};
  EXPECT_FALSE(space_eq(a, b));

  // Each row changes one field of the base, which must show in both space_eq and hash_space.
  // Several rows write zero, such as the inline basis, the exclusions and the fragmentation range,
  // so a zero that is set has to differ from the default.
  const struct {
    const char* what;
    void (*change)(Space&);
  } differences[] = {
      {"fragmentation offset", [](Space& s) { s.fragmentation_offset = 5; }},
      {"fragmentation extent", [](Space& s) { s.fragmentation_extent = -1; }},
      {"block definite value", [](Space& s) { s.block_available.value = 201; }},
      {"fixed inline",
       [](Space& s) {
         s.fixed_inline = {10, 0};
       }},
      {"inline basis", [](Space& s) { s.inline_basis = 0; }},
      {"measure key", [](Space& s) { s.measure_key = 1; }},
      {"root marker", [](Space& s) { s.root_marker = 1; }},
      {"last flag", [](Space& s) { s.leaves_drop_fragmentation = true; }},
      {"exclusions", [](Space& s) { s.exclusions = 0; }},
      {"inline range",
       [](Space& s) {
         s.inline_range = SpacePair{1, 2};
       }},
      {"fragmentation range",
       [](Space& s) {
         s.fragmentation_range = SpacePair{0, 0};
       }},
      {"writing mode", [](Space& s) { s.writing_mode = 1; }},
  };
  const Space base = definite(100, 200);
  for (const auto& d : differences) {
    Space changed = base;
    d.change(changed);
    EXPECT_FALSE(space_eq(base, changed)) << d.what;
    EXPECT_NE(hash_space(base), hash_space(changed)) << d.what;
  }
  // A fixed size's flag byte counts; its value counts only when present.
  Space f1 = base, f2 = base;
  f1.fixed_block = {10, 0};
  f2.fixed_block = {10, 1};
  EXPECT_FALSE(space_eq(f1, f2));
  f1.fixed_block = {10, SpaceFixed::kNone};
  f2.fixed_block = {11, SpaceFixed::kNone};
  EXPECT_TRUE(space_eq(f1, f2));
  EXPECT_EQ(hash_space(f1), hash_space(f2));
}

TEST(Space, MaskingClearsWhatTheStyleCannotObserve) {
  Space s = definite(100, 200);
  s.inline_basis = 100;
  s.block_basis = 200;
  s.fragmentation_range = SpacePair{1, 2};
  // An empty summary says that the style reads no basis, so both are dropped and the block
  // availability falls back to MaxContent. The inline availability survives because the flags are
  // 0.
  const Space none = mask_unobserved_space(s, StyleSummary{}, 0);
  EXPECT_FALSE(none.inline_basis);
  EXPECT_FALSE(none.block_basis);
  EXPECT_EQ(none.block_available.kind, Kind::MaxContent);
  EXPECT_EQ(none.inline_available.kind, Kind::Definite);
  EXPECT_FALSE(none.fragmentation_range);

  StyleSummary all;
  // With each count at 1 there is something to observe everywhere, so masking has to return an
  // equal space.
  for (auto& c : all.counts) c = 1;
  const Space kept = mask_unobserved_space(s, all, 0);
  EXPECT_TRUE(space_eq(kept, s));

  // A simple-inline box of fixed width observes neither its inline basis
  // nor a definite inline availability.
  const Space fixed = mask_unobserved_space(s, all, 3);
  // The 3 is the value simple_inline_flags gives such a box: 1 for eligible plus 2 for a fixed
  // width.
  EXPECT_FALSE(fixed.inline_basis);
  EXPECT_EQ(fixed.inline_available.kind, Kind::MaxContent);
  Space ranged = s;
  // An inline range overrides flags 3: the basis and the definite availability both stay.
  ranged.inline_range = SpacePair{0, 1};
  const Space kept_range = mask_unobserved_space(ranged, all, 3);
  EXPECT_TRUE(kept_range.inline_basis);
  EXPECT_EQ(kept_range.inline_available.kind, Kind::Definite);
  // The fragmentation range stays with a marker.
  Space marked = s;
  marked.fragmentation_marker = 7;
  EXPECT_TRUE(mask_unobserved_space(marked, StyleSummary{}, 0).fragmentation_range);
}

TEST(SpaceInterner, InternFindAndReleaseRoundTrip) {
  auto store = PageStore::create();
  const Space s = definite(640, 0);
  const std::uint64_t h = hash_space(s);
  EXPECT_EQ(find_space(*store, s, h), std::nullopt);
  const SpaceId first = intern_space_retaining(*store, s, h);
  // Interning an equal space again returns the same id and adds a reference, hence the count of 2.
  EXPECT_EQ(intern_space_retaining(*store, s, h), first);
  EXPECT_EQ(store->borrow()->spaces.slot(first).references, 2u);
  EXPECT_EQ(find_space(*store, s, h), first);
  EXPECT_TRUE(space_eq(space_read(*store, first), s));
  // A space that collides in the cache is still told apart.
  const Space other = definite(641, 0);
  // The hash of s is passed for a different space to force a collision, so only a full comparison
  // can tell 640 from 641.
  const SpaceId second = intern_space_retaining(*store, other, h);
  EXPECT_NE(second, first);
  // This is the third reference to the first id. The releases below take it from 3 to 1, then to
  // 0.
  EXPECT_EQ(intern_space_retaining(*store, s, h), first);
  {
    auto state = store->borrow_mut();
    release_space(*state, first);
    release_space(*state, first);
    EXPECT_EQ(state->spaces.slot(first).references, 1u);
    release_space(*state, first);
  }
  EXPECT_EQ(find_space(*store, s, h), std::nullopt);
  const SpaceId third = intern_space_retaining(*store, s, h);
  EXPECT_GT(third, second);  // ids are never reused
  // A released id must stop the program rather than read whatever space came later.
  EXPECT_DEATH(space_read(*store, first), "unknown space");
  EXPECT_DEATH(release_space(*store->borrow_mut(), 99), "unknown space");
}

TEST(SpaceInterner, ManySpacesRoundTripThroughTheArena) {
  auto store = PageStore::create();
  std::vector<SpaceId> ids;
  // The inline size i makes all 3000 spaces distinct, while i % 7 repeats block sizes among them.
  for (std::int32_t i = 0; i < 3000; ++i) {
    const Space s = definite(i, i % 7);
    ids.push_back(intern_space_retaining(*store, s, hash_space(s)));
  }
  for (std::int32_t i = 0; i < 3000; ++i) {
    const Space s = definite(i, i % 7);
    EXPECT_EQ(find_space(*store, s, hash_space(s)), ids[i]);
  }
  {
    auto state = store->borrow_mut();
    // Releasing the even positions drops their single references. The 1500 odd ones must still be
    // found under their old hashes.
    for (std::int32_t i = 0; i < 3000; i += 2) release_space(*state, ids[i]);
  }
  for (std::int32_t i = 0; i < 3000; ++i) {
    const Space s = definite(i, i % 7);
    EXPECT_EQ(find_space(*store, s, hash_space(s)).has_value(), i % 2 == 1) << i;
  }
  EXPECT_EQ(store->borrow()->spaces.live(), 1500u);
}

TEST(SpaceInterner, NamedValuesAreRetainedPerReferenceAndReleasedThroughTheQueue) {
  auto store = PageStore::create();
  std::uint32_t excl;
  {
    auto state = store->borrow_mut();
    // Interning gives the list its first reference, held by this test.
    excl = state->exclusions.intern(
        std::make_shared<const ExclusionList>(ExclusionList{{0, 0, 10, 10}}), 1);
  }
  Space s = definite(64, 64);
  s.exclusions = excl;
  const SpaceId id = intern_space_retaining(*store, s, hash_space(s));
  intern_space_retaining(*store, s, hash_space(s));
  // One reference from the intern call plus one for each of the two space references makes 3,
  // although there is only one space.
  EXPECT_EQ(store->borrow()->exclusions.references(excl), 3u);
  EXPECT_EQ(exclusions_read(*store, excl), (ExclusionList{{0, 0, 10, 10}}));
  {
    auto state = store->borrow_mut();
    release_space(*state, id);
    release_space(*state, id);
    // Two releases of one id leave two retired records, matching the two retains. The assertion
    // stops the test before the loop could read past the end of the queue.
    ASSERT_EQ(state->retired.ring_length(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(state->retired.at(i).kind, RetiredRecord::Kind::Exclusions);
      EXPECT_EQ(state->retired.at(i).id, excl);
    }
  }
  EXPECT_DEATH(exclusions_read(*store, 5), "unknown exclusions");
  EXPECT_DEATH(store->borrow_mut()->exclusions.retain(5), "unknown interned value");
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(SharedValueInterner, EqualValuesShareAnIdUntilTheLastRelease) {
  SharedValueInterner<ExclusionList> interner;
  const ExclusionList list{{0, 0, 64, 64}, {64, 0, 10, 10}};
  const auto a = interner.intern(std::make_shared<const ExclusionList>(list), 7);
  // The two lists are separate allocations, so sharing an id depends on their contents and not on
  // the pointer. The id now has two references.
  EXPECT_EQ(interner.intern(std::make_shared<const ExclusionList>(list), 7), a);
  // Another value under the same hash gets an id of its own, also one
  // that differs only in a float's side.
  const auto b = interner.intern(std::make_shared<const ExclusionList>(ExclusionList{}), 7);
  EXPECT_NE(a, b);
  // Only the side of the first entry differs from list, and the hash is the same 7.
  const ExclusionList right{{0, 0, 64, 64, 2}, {64, 0, 10, 10}};
  const auto c = interner.intern(std::make_shared<const ExclusionList>(right), 7);
  EXPECT_NE(c, a);
  EXPECT_EQ(interner.read(c, "unknown").front().side, 2);
  EXPECT_TRUE(interner.release(c));
  // Release returns true only when it drops the last reference: c had one, while a had two and
  // needs a second call.
  EXPECT_FALSE(interner.release(a));
  EXPECT_TRUE(interner.release(a));
  EXPECT_EQ(interner.live(), 1u);
  // Only b is live here, so the list is interned afresh with a higher id, and the old id a stays
  // invalid.
  EXPECT_GT(interner.intern(std::make_shared<const ExclusionList>(list), 7), b);
  EXPECT_DEATH(interner.retain(a), "unknown interned value");
}

}  // namespace
}  // namespace telso
