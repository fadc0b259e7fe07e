/*
 * Tests a directory with two maps that must agree: by_index leads from a node to its entry and
 * optional name, by_name leads from a name's hash to the list of names with that hash, each with
 * its member nodes. A node must be inserted before it can be named, and later calls must give the
 * same generation. directory_set_name keeps both maps in step when a name is set, changed or
 * cleared.
 */
#include "engine/core/named_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

namespace telso {
namespace {

std::size_t members_of(const NamedDirectory& d, std::string_view name) {
  const NamedCollision* e = directory_find_name(d, name);
  if (e == nullptr) return 0;
  std::size_t n = 0;
  e->members.for_each([&n](std::uint64_t, const NameMember&) { ++n; });
  return n;
}

TEST(NamedDirectory, FlagsBelongToOneGeneration) {
  NamedDirectory d;
  EXPECT_EQ(directory_insert(d, 7, 1, 0), CoreStatus::Success);
  EXPECT_EQ(directory_insert(d, 7, 1, 1), CoreStatus::Success);
  EXPECT_EQ(d.by_index.find(7)->flag, 1);
  // Generation 2 meets an entry of generation 1: the call is refused and the stored flag stays.
  EXPECT_EQ(directory_insert(d, 7, 2, 0), CoreStatus::StaleBase);
  EXPECT_EQ(d.by_index.find(7)->flag, 1);
}

TEST(NamedDirectory, NamesNeedTheNodesEntry) {
  NamedDirectory d;
  EXPECT_EQ(directory_set_name(d, 3, 1, "a"), CoreStatus::StaleBase);
  ASSERT_EQ(directory_insert(d, 3, 1, 0), CoreStatus::Success);
  EXPECT_EQ(directory_set_name(d, 3, 2, "a"), CoreStatus::StaleBase);
  // Neither refused call may leave a name in by_name, where it would lead to a node without a
  // matching entry.
  EXPECT_TRUE(d.by_name.empty());
}

TEST(NamedDirectory, MembersComeAndGo) {
  NamedDirectory d;
  ASSERT_EQ(directory_insert(d, 1, 1, 0), CoreStatus::Success);
  ASSERT_EQ(directory_insert(d, 2, 5, 0), CoreStatus::Success);
  ASSERT_EQ(directory_set_name(d, 1, 1, "a"), CoreStatus::Success);
  ASSERT_EQ(directory_set_name(d, 2, 5, "a"), CoreStatus::Success);
  EXPECT_EQ(members_of(d, "a"), 2u);
  EXPECT_EQ(d.by_index.find(2)->name->view(), "a");

  ASSERT_EQ(directory_set_name(d, 1, 1, std::nullopt), CoreStatus::Success);
  EXPECT_EQ(members_of(d, "a"), 1u);
  EXPECT_FALSE(d.by_index.find(1)->name.has_value());

  // Renaming moves the node from one name to the other.
  ASSERT_EQ(directory_set_name(d, 2, 5, "b"), CoreStatus::Success);
  EXPECT_EQ(directory_find_name(d, "a"), nullptr);
  // With its last member gone, the whole list under the hash is erased, not left behind empty.
  EXPECT_EQ(d.by_name.find(fnv1a64("a")), nullptr);
  EXPECT_EQ(members_of(d, "b"), 1u);
}

TEST(NamedDirectory, SettingTheSameNameChangesNoMap) {
  NamedDirectory d;
  ASSERT_EQ(directory_insert(d, 4, 1, 0), CoreStatus::Success);
  ASSERT_EQ(directory_set_name(d, 4, 1, "same"), CoreStatus::Success);
  const NamedDirectory before = d;
  EXPECT_EQ(directory_set_name(d, 4, 1, "same"), CoreStatus::Success);
  // Equal roots mean that neither map was rewritten; comparing contents would not show a needless
  // write.
  EXPECT_TRUE(d.by_index.root() == before.by_index.root());
  EXPECT_TRUE(d.by_name.root() == before.by_name.root());
}

TEST(NamedDirectory, CollidingNamesShareAListAndAreToldApartByBytes) {
  NamedDirectory d;
  // Stands in for a second name whose hash equals that of "x".
  std::vector<NamedCollision> list;
  list.push_back(NamedCollision{SharedText("not x"), {}});
  list.back().members.insert(9, NameMember{9, 1});
  d.by_name.insert(fnv1a64("x"), std::move(list));

  ASSERT_EQ(directory_insert(d, 2, 1, 0), CoreStatus::Success);
  ASSERT_EQ(directory_set_name(d, 2, 1, "x"), CoreStatus::Success);
  const auto* shared = d.by_name.find(fnv1a64("x"));
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(shared->size(), 2u);
  // The new name is appended after the planted one. Lookup by "x" tells the two apart by their
  // text, so member 9 is not counted below.
  EXPECT_EQ((*shared)[1].name.view(), "x");
  EXPECT_EQ(members_of(d, "x"), 1u);

  ASSERT_EQ(directory_set_name(d, 2, 1, std::nullopt), CoreStatus::Success);
  ASSERT_NE(d.by_name.find(fnv1a64("x")), nullptr);
  // Clearing x takes its own element out of the list; the hash stays because another name still
  // uses it.
  EXPECT_EQ(d.by_name.find(fnv1a64("x"))->size(), 1u);
  EXPECT_EQ(d.by_name.find(fnv1a64("x"))->front().name.view(), "not x");
}

TEST(NamedDirectory, CopiesKeepTheirNames) {
  NamedDirectory d;
  ASSERT_EQ(directory_insert(d, 1, 1, 0), CoreStatus::Success);
  ASSERT_EQ(directory_set_name(d, 1, 1, "old"), CoreStatus::Success);
  const NamedDirectory mark = d;
  ASSERT_EQ(directory_set_name(d, 1, 1, "new"), CoreStatus::Success);
  EXPECT_EQ(mark.by_index.find(1)->name->view(), "old");
  EXPECT_EQ(members_of(mark, "old"), 1u);
  EXPECT_EQ(members_of(mark, "new"), 0u);
}

// Names against a model of node -> name, with a copy checked at the end.
TEST(NamedDirectory, MatchesAModel) {
  std::mt19937 rng(5);
  NamedDirectory d;
  std::map<std::uint32_t, std::optional<std::string>> model;
  for (std::uint32_t i = 0; i < 40; ++i)
    ASSERT_EQ(directory_insert(d, i, 1, 0), CoreStatus::Success);
  for (std::uint32_t i = 0; i < 40; ++i) model[i] = std::nullopt;
  NamedDirectory mark;
  std::map<std::uint32_t, std::optional<std::string>> mark_model;
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t node = rng() % 40;
    std::optional<std::string> name;
    // One step in four clears the name. Eight names over forty nodes let several nodes share a
    // name, and a node is at times given the name it already has.
    if (rng() % 4 != 0) name = "n" + std::to_string(rng() % 8);
    ASSERT_EQ(directory_set_name(d, node, 1, name), CoreStatus::Success);
    model[node] = name;
    // The mark is taken after this step went into both d and model, so the two copies match; 1999
    // more steps then change d.
    if (step == 2000) {
      mark = d;
      mark_model = model;
    }
  }
  auto check = [](const NamedDirectory& dir,
                  const std::map<std::uint32_t, std::optional<std::string>>& want) {
    std::map<std::string, std::set<std::uint32_t>> by_name;
    for (const auto& [node, name] : want) {
      const NamedEntry* e = dir.by_index.find(node);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->name.has_value(), name.has_value());
      if (name) {
        EXPECT_EQ(e->name->view(), *name);
        by_name[*name].insert(node);
      }
    }
    for (int n = 0; n < 8; ++n) {
      const std::string name = "n" + std::to_string(n);
      const NamedCollision* entry = directory_find_name(dir, name);
      std::set<std::uint32_t> got;
      if (entry != nullptr) {
        entry->members.for_each([&got](std::uint64_t k, const NameMember&) {
          got.insert(static_cast<std::uint32_t>(k));
        });
      }
      // For a name without holders got stays empty, and by_name[name] makes an empty set to match
      // it.
      EXPECT_EQ(got, by_name[name]) << name;
    }
  };
  check(d, model);
  check(mark, mark_model);
}

TEST(NamedDirectoryDeathTest, AMissingNameHashStops) {
  NamedDirectory d;
  // The entry is put into by_index by hand, so its name has no list in by_name. Renaming has to
  // take the node off its old name, finds nothing under that hash and stops the process.
  d.by_index.insert(3, NamedEntry{SharedText("unindexed"), 3, 1, 0});
  EXPECT_DEATH((void)directory_set_name(d, 3, 1, "other"), "indexed name");
}

}  // namespace
}  // namespace telso
