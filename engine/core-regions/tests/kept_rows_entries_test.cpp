#include "engine/core-regions/kept_rows_entries.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core-plan/kept_rows.h"

namespace telso {
namespace {

struct NotRows final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<NotRows>(); }
};

// Rows "a" and "b"; dependency 7 is read by row "b", and the nested lists
// of row "n" read dependency 9 ("n" has left the key map in this store).
KeptRows store() {
  KeptRows rows;
  rows.key_map.insert(SharedText("a"), 0);
  rows.key_map.insert(SharedText("b"), 1);
  text_set_update(rows.row_dependencies, 7, "b", true);
  text_set_update(rows.nested_dependencies, 9, "n", true);
  return rows;
}

TEST(KeptRowsEntries, TouchesKeptFindsAKeyOfTheStore) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool touches;
  } cases[] = {
      {"an empty set", {}, false},
      {"keys of no row", {"x", "y"}, false},
      {"a row of the key map after a miss", {"x", "a"}, true},
      {"a key of the nested dependency index", {"n"}, true},
      {"a prefix of a key is not the key", {"a/0"}, false},
  };
  const KeptRows rows = store();
  RowsLinks links;
  link_kept_rows_entries(links);
  ASSERT_TRUE(links.rows_touches_kept);
  for (const Case& c : cases) {
    EXPECT_EQ(links.rows_touches_kept(rows, c.keys), c.touches) << c.what;
  }
}

TEST(KeptRowsEntriesDeathTest, AnyOtherObjectIsABrokenInvariant) {
  const NotRows other;
  const std::vector<std::string> keys = {"a"};
  EXPECT_DEATH(rows_touches_kept(other, keys), "kept rows");
}

}  // namespace
}  // namespace telso
