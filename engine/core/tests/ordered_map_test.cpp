/*
 * Tests an AVL-backed ordered map from three sides: the exact tree after rotations, the results of
 * its calls, and the independence of copies that share nodes. Helpers build a map from a key list
 * and turn its tree into text, so one string compares structure while stored heights are checked.
 * Fixed cases pin single behaviours, then a long random run compares the map with std::map and
 * checks earlier copies after all edits.
 */
#include "engine/core/ordered_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace telso {
namespace {

using NumberMap = OrderedMap<std::uint64_t, std::uint64_t>;

// Pre-order text of a tree: "key(left,right)", "." for an empty side, and
// heights checked on the way.
template <typename K, typename V, typename Show>
std::string shape(const AvlLink<K, V>& link, Show show) {
  if (!link) return ".";
  const auto& n = *link;
  // An empty side counts as height 0, so a leaf must store 1. ASSERT cannot be used in a function
  // that returns a string, and EXPECT lets the walk go on after a wrong height.
  EXPECT_EQ(n.height, 1 + std::max(avl_height<K, V>(n.left), avl_height<K, V>(n.right)));
  if (!n.left && !n.right) return show(n.key);
  return show(n.key) + "(" + shape(n.left, show) + "," + shape(n.right, show) + ")";
}
std::string shape(const NumberMap& m) {
  return shape(m.root, [](std::uint64_t k) { return std::to_string(k); });
}

// Keys go in one by one in the given order, which decides the rotations and so the final tree.
// Each value is ten times its key, so a later overwrite such as 333 for key 3 differs from the
// original 30.
NumberMap map_of(const std::vector<std::uint64_t>& keys) {
  NumberMap m;
  for (std::uint64_t k : keys) m.insert(k, k * 10);
  return m;
}

std::vector<std::string> keys_of(const TextNumberMap& m) {
  std::vector<std::string> out;
  auto it = m.iterate();
  while (auto n = it.next()) out.emplace_back((*n)->key.view());
  return out;
}

TEST(OrderedMap, FirstInsertAndReplacement) {
  TextNumberMap m;
  SharedText first("k");
  EXPECT_TRUE(m.insert(first, 1));
  EXPECT_EQ(m.root->height, 1);
  // Inserting a present key returns false, leaves the count alone and changes only the value; the
  // node keeps the key object of the first insert.
  EXPECT_FALSE(m.insert(SharedText("k"), 2));
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(*m.find("k"), 2u);
  EXPECT_TRUE(m.root->key.same_object(first));
}

TEST(OrderedMap, TextKeysIterateInByteOrder) {
  TextNumberMap m;
  // Bytes compare as unsigned: '-' is 0x2D, '/' is 0x2F and '0' is 0x30, so "a-b" < "a/b" < "a0".
  // 0xFF must come last, although a signed char would make it negative.
  for (const char* k : {"ab", "a/b", "a0", "a", "a-b", "\xff", "b"}) m.insert(SharedText(k), 0);
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"a", "a-b", "a/b", "a0", "ab", "b", "\xff"}));
}

struct ShapeCase {
  const char* name;
  std::vector<std::uint64_t> inserts;
  std::vector<std::uint64_t> removes;
  std::string shape;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class OrderedMapShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(OrderedMapShape, RotationsGiveTheExpectedTree) {
  NumberMap m = map_of(GetParam().inserts);
  for (std::uint64_t k : GetParam().removes) ASSERT_TRUE(m.remove(k));
  EXPECT_EQ(shape(m), GetParam().shape);
  EXPECT_EQ(m.count, GetParam().inserts.size() - GetParam().removes.size());
}

// In DoubleAfterRemove, losing 7 and 9 leaves 5 with a left side of height 3 and a right side of
// 1. Its left child 2 leans right towards 4, so 2 turns left first and 5 then turns right, giving
// 4(2(1,3),5(.,8)).
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderedMapShape,
    testing::Values(
        ShapeCase{"SingleLeft", {1, 2, 3}, {}, "2(1,3)"},   // single left rotation
        ShapeCase{"SingleRight", {3, 2, 1}, {}, "2(1,3)"},  // single right rotation
        ShapeCase{"LeftRight", {3, 1, 2}, {}, "2(1,3)"},    // left-right double rotation
        ShapeCase{"RightLeft", {1, 3, 2}, {}, "2(1,3)"},    // right-left double rotation
        ShapeCase{"Seven", {1, 2, 3, 4, 5, 6, 7}, {}, "4(2(1,3),6(5,7))"},
        ShapeCase{"SuccessorTakesPlace", {2, 1, 3}, {2}, "3(1,.)"},  // successor takes the place
        ShapeCase{"SuccessorOfRoot", {1, 2, 3, 4, 5, 6, 7}, {4}, "5(2(1,3),6(.,7))"},
        // After removing 5 the left child's two sides tie: one rotation only.
        ShapeCase{"TieRotatesOnce", {4, 2, 5, 1, 3}, {5}, "2(1,4(3,.))"},
        ShapeCase{"RightTie", {4, 2, 6, 5, 7}, {2}, "6(4(.,5),7)"},
        ShapeCase{"DeepRemove", {5, 2, 8, 1, 4, 7, 9, 3}, {7}, "5(2(1,4(3,.)),8(.,9))"},
        ShapeCase{"DoubleAfterRemove", {5, 2, 8, 1, 4, 7, 9, 3}, {7, 9}, "4(2(1,3),5(.,8))"},
        ShapeCase{"LastKey", {1}, {1}, "."}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(OrderedMap, CopyKeepsEntriesCountAndShape) {
  NumberMap a = map_of({1, 2, 3, 4, 5, 6, 7});
  const NumberMap copy = a;
  const std::string before = shape(copy);
  a.insert(8, 80);
  a.insert(3, 333);
  a.remove(4);
  a.remove(1);
  EXPECT_EQ(shape(copy), before);
  EXPECT_EQ(copy.count, 7u);
  EXPECT_EQ(*copy.find(3), 30u);
  EXPECT_NE(copy.find(4), nullptr);
  EXPECT_EQ(*a.find(3), 333u);
  EXPECT_EQ(a.find(4), nullptr);
  // Untouched subtrees are shared, not copied.
  NumberMap b = map_of({1, 2, 3, 4, 5, 6, 7});
  const NumberMap c = b;
  // Key 7 lies on the path 4, 6, 7, so b gets its own nodes there, while the subtree under 2 stays
  // the same object in both maps.
  b.insert(7, 700);
  EXPECT_TRUE(b.root->left == c.root->left);
  EXPECT_FALSE(b.root->right == c.root->right);
}

TEST(OrderedMap, LowerBoundStartsAtTheFirstKeyNotSmaller) {
  NumberMap m = map_of({10, 20, 30, 40});
  auto it = m.lower_bound(25);
  std::vector<std::uint64_t> seen;
  while (auto n = it.next()) seen.push_back((*n)->key);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{30, 40}));
}

TEST(OrderedMap, PrefixScanYieldsThePathAndWhatLiesBelowIt) {
  struct Scope {
    int id;
  };
  TextScopeMap<Scope> names;
  for (const char* k : {"a", "a-b", "a/b", "a/c/d", "ab", "b"}) {
    names.insert(SharedText(k), Rc<Scope>::make(1));
  }
  TextScopeMap<Scope> none;
  // Byte order puts "a-b" between "a" and "a/b", so the scan has to pass over it instead of
  // stopping there; "ab" is out because no '/' follows the prefix. Names that `other` holds are
  // left out.
  auto scan_all = [&](const TextScopeMap<Scope>& other) {
    PrefixScan<Rc<Scope>, Rc<Scope>> scan(names, "a", other);
    std::vector<std::string> out;
    while (auto k = prefix_scan_next(scan)) out.emplace_back(k->view());
    EXPECT_FALSE(prefix_scan_next(scan).has_value());
    return out;
  };
  EXPECT_EQ(scan_all(none), (std::vector<std::string>{"a", "a/b", "a/c/d"}));
  TextScopeMap<Scope> held;
  held.insert(SharedText("a/b"), Rc<Scope>::make(2));
  EXPECT_EQ(scan_all(held), (std::vector<std::string>{"a", "a/c/d"}));
}

TEST(OrderedMap, TextSetUpdateAddsRemovesAndDropsEmptySets) {
  IdTextSetMap m;
  text_set_update(m, 7, "x", false);
  EXPECT_EQ(m.count, 0u);
  text_set_update(m, 7, "x", true);
  text_set_update(m, 7, "y", true);
  const IdTextSetMap copy = m;
  text_set_update(m, 7, "x", true);
  ASSERT_NE(m.find(7), nullptr);
  EXPECT_EQ(m.find(7)->count, 2u);
  text_set_update(m, 7, "x", false);
  EXPECT_EQ(m.find(7)->count, 1u);
  text_set_update(m, 7, "absent", false);
  EXPECT_EQ(m.find(7)->count, 1u);
  // Taking out the last text removes the id itself, so find gives null and not an empty set.
  text_set_update(m, 7, "y", false);
  EXPECT_EQ(m.find(7), nullptr);
  EXPECT_EQ(m.count, 0u);
  // The copy taken before still holds both texts.
  ASSERT_NE(copy.find(7), nullptr);
  EXPECT_TRUE(copy.find(7)->contains("x"));
  EXPECT_TRUE(copy.find(7)->contains("y"));
}

// The map against std::map, with copies checked afterwards.
TEST(OrderedMap, MatchesAStdMapModel) {
  // The fixed seed repeats the same run. Drawing 30000 times from only 3000 keys makes
  // replacements and removals of present keys frequent.
  std::mt19937_64 rng(7);
  NumberMap m;
  std::map<std::uint64_t, std::uint64_t> model;
  std::vector<std::pair<NumberMap, std::map<std::uint64_t, std::uint64_t>>> snapshots;
  for (int step = 0; step < 30000; ++step) {
    const std::uint64_t key = rng() % 3000;
    if (rng() % 3 != 0) {
      const bool added = m.insert(key, step);
      ASSERT_EQ(added, model.count(key) == 0);
      model[key] = step;
    } else {
      ASSERT_EQ(m.remove(key), model.erase(key) == 1);
    }
    ASSERT_EQ(m.count, model.size());
    // Ten copies are kept, from steps 0, 3000 and so on up to 27000, each with the model as it
    // stood then.
    if (step % 3000 == 0) snapshots.push_back({m, model});
  }
  auto check = [](const NumberMap& map, const std::map<std::uint64_t, std::uint64_t>& want) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
    auto it = map.iterate();
    while (auto n = it.next()) got.emplace_back((*n)->key, (*n)->value);
    using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(got, Pairs(want.begin(), want.end()));
    (void)shape(map);  // checks every stored height
    // An AVL tree of n keys is at most about 1.44 log2(n) high.
    const unsigned height = avl_height<std::uint64_t, std::uint64_t>(map.root);
    // With at most 3000 keys the bound is about 1.44 x 11.55 = 16.6, so 18 leaves a little room.
    EXPECT_LE(height, 18u);
  };
  check(m, model);
  for (const auto& [copy, want] : snapshots) check(copy, want);
}

TEST(OrderedMapDeathTest, BrokenPreconditionsStop) {
  NumberMap m = map_of({1, 2});
  // EXPECT_DEATH runs its statement in a child process, so the maps in this process stay
  // unchanged.
  EXPECT_DEATH(avl_remove(m.root, std::uint64_t{9}), "a present key");
  AvlLink<std::uint64_t, std::uint64_t> empty;
  EXPECT_DEATH((void)avl_remove_min(empty), "a nonempty subtree");
  NumberMap leaf = map_of({1});
  EXPECT_DEATH(avl_rotate_right(leaf.root), "a left child");
  EXPECT_DEATH(avl_rotate_left(leaf.root), "a right child");
}

}  // namespace
}  // namespace telso
