/*
 * Tests how one scope directory is merged into another and how the scopes of dropped rows are
 * removed. Names, numbered names and ids are kept side by side, and removing a path also removes
 * what lies below it. Small fake records carry an id that shows whether an entry came from the
 * target or from the incoming side. Copies taken before a change must keep their old contents.
 */
#include "engine/core/scope_directory.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// Fakes of the scope and id records kept by mounted regions and rows.
struct FakeScope {
  int id;
};
struct FakeRecord {
  int id;
};
using Scopes = ScopeDirectory<FakeScope, FakeRecord>;

Rc<FakeScope> scope(int id) {
  return Rc<FakeScope>::make(id);
}

void add_name(Scopes& d, const char* key, int id) {
  d.names.insert(SharedText(key), scope(id));
}

std::vector<std::string> names_of(const Scopes& d) {
  std::vector<std::string> out;
  auto it = d.names.iterate();
  while (auto n = it.next()) out.emplace_back((*n)->key.view());
  return out;
}

TEST(ScopeDirectory, RemovedPathsSpareWhatTheIncomingHolds) {
  Scopes target;
  for (const char* k : {"a", "a/b", "a-b", "ab"}) add_name(target, k, 1);
  target.numbered_names.insert(SharedText("a/n"), NumberedScope<FakeScope>{4, scope(1)});
  Scopes incoming;
  add_name(incoming, "a/b", 2);

  // Removing "a" takes "a", "a/b" and the numbered "a/n", but not "a-b" or "ab", which do not
  // continue with '/'. "a/b" is present afterwards with id 2 because the incoming directory holds
  // it.
  merge_scope_directory(target, {"a"}, {}, std::move(incoming));
  EXPECT_EQ(names_of(target), (std::vector<std::string>{"a-b", "a/b", "ab"}));
  EXPECT_EQ(target.names.count, 3u);
  EXPECT_EQ((*target.names.find("a/b"))->id, 2);
  EXPECT_EQ(target.numbered_names.count, 0u);
  EXPECT_TRUE(incoming.empty());
}

TEST(ScopeDirectory, RemovedIdsHeldByTheIncomingStay) {
  Scopes target;
  add_name(target, "keep", 1);
  target.ids.insert(5, Rc<FakeRecord>::make(50));
  target.ids.insert(6, Rc<FakeRecord>::make(60));
  Scopes incoming;
  incoming.ids.insert(5, Rc<FakeRecord>::make(55));

  // Id 5 is both removed and incoming, so the incoming record 55 wins; id 6 is only removed and
  // disappears.
  merge_scope_directory(target, {}, {5, 6}, std::move(incoming));
  ASSERT_NE(target.ids.find(5), nullptr);
  EXPECT_EQ((*target.ids.find(5))->id, 55);
  EXPECT_EQ(target.ids.find(6), nullptr);
}

TEST(ScopeDirectory, AnEmptyTargetTakesTheIncomingWhole) {
  Scopes target;
  Scopes incoming;
  add_name(incoming, "x", 1);
  incoming.ids.insert(1, Rc<FakeRecord>::make(1));
  // Keeping both roots allows an identity check after the move: an empty target must adopt the
  // very same trees, not insert the entries again.
  const auto names_root = incoming.names.root;
  const auto ids_root = incoming.ids.root();
  merge_scope_directory(target, {}, {}, std::move(incoming));
  EXPECT_TRUE(target.names.root == names_root);
  EXPECT_TRUE(target.ids.root() == ids_root);
  EXPECT_EQ(target.names.count, 1u);
}

TEST(ScopeDirectory, MergingLeavesCopiesOfTheTargetAlone) {
  Scopes target;
  add_name(target, "a", 1);
  add_name(target, "b", 1);
  const Scopes mark = target;
  Scopes incoming;
  add_name(incoming, "c", 3);
  merge_scope_directory(target, {"a"}, {}, std::move(incoming));
  EXPECT_EQ(names_of(target), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(names_of(mark), (std::vector<std::string>{"a", "b"}));
}

TEST(ScopeDirectory, DroppedRowScopesLeaveWithTheirRemovedNodes) {
  Scopes record;
  for (const char* k : {"L:1:a", "L:1:a/x", "L:1:b", "L:1:b/x", "M:1:a"}) add_name(record, k, 1);
  record.numbered_names.insert(SharedText("L:1:a/n"), NumberedScope<FakeScope>{2, scope(1)});
  record.ids.insert(10, Rc<FakeRecord>::make(10));
  record.ids.insert(11, Rc<FakeRecord>::make(11));
  const Scopes before = record;
  // The new rows' scopes; one of them still names a removed node.
  Scopes parts;
  add_name(parts, "L:1:c", 3);
  parts.ids.insert(11, Rc<FakeRecord>::make(99));
  parts.ids.insert(12, Rc<FakeRecord>::make(12));

  const std::vector<std::string> dropped{"L:1:a"};
  const std::vector<std::uint64_t> removed{11};
  // Unlike a merge, the removal also applies to the incoming parts: id 11 is in both and must be
  // gone from the result. For names, 5 minus "L:1:a" and "L:1:a/x" plus "L:1:c" gives 4.
  drop_row_scopes(record, dropped, removed, std::optional<Scopes>(std::move(parts)));
  EXPECT_EQ(names_of(record), (std::vector<std::string>{"L:1:b", "L:1:b/x", "L:1:c", "M:1:a"}));
  EXPECT_EQ(record.names.count, 4u);
  EXPECT_EQ(record.numbered_names.count, 0u);
  EXPECT_NE(record.ids.find(10), nullptr);
  EXPECT_EQ(record.ids.find(11), nullptr) << "a removed node leaves the parts as well";
  EXPECT_NE(record.ids.find(12), nullptr);
  EXPECT_EQ(before.names.count, 5u) << "a copy taken before keeps its scopes";

  // With nothing dropped, nothing removed and no parts, the record must stay as it is.
  drop_row_scopes(record, {}, {}, std::optional<Scopes>());
  EXPECT_EQ(record.names.count, 4u);
}

}  // namespace
}  // namespace telso
