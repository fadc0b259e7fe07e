/*
 * Checks the kept-rows entries, most of them through the RowsLinks table that
 * link_kept_rows_entries fills. One test looks keys up in a small store. Another links recording
 * callbacks in place of the rows code and follows one store through open, make patch and apply
 * patch, comparing what the callbacks received with what the caller holds. The last hands the
 * entries an object of another type and expects the process to die.
 */
#include "engine/core-regions/kept_rows_entries.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/rows/rows_state.h"

namespace telso {
namespace {

// Carries its own type tag, so a recovery by type must reject it whether it is passed as the rows
// or as the patch.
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
  // Linking without any KeptRowsCode is enough for this entry. The assertion stops the test before
  // an empty entry could be called.
  ASSERT_TRUE(links.rows_touches_kept);
  for (const Case& c : cases) {
    EXPECT_EQ(links.rows_touches_kept(rows, c.keys), c.touches) << c.what;
  }
}

// The rows code as the entries see it: it records what it was handed.
struct Recorded {
  const KeptRows* kept = nullptr;
  std::uint32_t list = 0;
  long patch_holders = 0;
  std::uint64_t patch_total = 0;
};

// The callbacks hold seen by reference, so the Recorded has to outlive the links they are stored
// in.
KeptRowsCode recording_code(Recorded& seen) {
  KeptRowsCode code;
  code.open = [&seen](RowsState&,
                      std::uint32_t list) -> support::Result<std::shared_ptr<KeptRows>, EvalError> {
    seen.list = list;
    EvalError refused;
    refused.kind = EvalErrorKind::Malformed;
    if (list == 0) return support::Err{refused};
    return std::make_shared<KeptRows>(store());
  };
  code.make_patch = [&seen](const KeptRows& kept, std::uint32_t list,
                            RowsState&) -> support::Result<std::shared_ptr<RowsPatch>, EvalError> {
    seen.kept = &kept;
    seen.list = list;
    // List 2 succeeds with a null patch, which the entry must pass on as a result that is ok but
    // empty, distinct from an error.
    if (list == 2) return std::shared_ptr<RowsPatch>{};
    auto patch = std::make_shared<RowsPatch>();
    patch->total = 41;
    return patch;
  };
  code.apply_patch = [&seen](RowsPatch& patch, KeptRows& kept, RowsState&) {
    seen.kept = &kept;
    seen.patch_total = patch.total;
  };
  return code;
}

TEST(KeptRowsEntries, TheOtherEntriesRecoverTheirObjectsByType) {
  Recorded seen;
  RowsLinks links;
  link_kept_rows_entries(links, recording_code(seen));
  RowsState rows_state;  // passed through untouched
  RowsState* state = &rows_state;
  auto opened = links.rows_open_kept(*state, 3);
  ASSERT_TRUE(opened.ok());
  const KeptRows& kept = kept_rows_downcast(opened.value().get());
  EXPECT_EQ(kept.key_map.count, 2u);
  EXPECT_EQ(links.rows_open_kept(*state, 0).error().kind, EvalErrorKind::Malformed);

  auto patch = links.rows_make_patch(*opened.value(), 5, *state);
  ASSERT_TRUE(patch.ok() && patch.value());
  // Same address, so the entry handed on the opened object itself and not a copy.
  EXPECT_EQ(seen.kept, &kept);
  EXPECT_EQ(seen.list, 5u);
  auto none = links.rows_make_patch(*opened.value(), 2, *state);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value());

  // Taken before the move below. Since the call receives the test's own reference, an expired
  // holder afterwards shows that nothing kept the patch alive.
  std::weak_ptr<Typed> holder = patch.value();
  links.rows_apply_patch(std::move(patch).value(), *opened.value(), *state);
  EXPECT_EQ(seen.patch_total, 41u);
  EXPECT_TRUE(holder.expired()) << "the patch's holder is released";
}

TEST(KeptRowsEntriesDeathTest, AnyOtherObjectIsABrokenInvariant) {
  const NotRows other;
  const std::vector<std::string> keys = {"a"};
  EXPECT_DEATH(rows_touches_kept(other, keys), "kept rows");
  Recorded seen;
  RowsLinks links;
  link_kept_rows_entries(links, recording_code(seen));
  RowsState rows_state;
  RowsState* state = &rows_state;
  KeptRows kept = store();
  // The rows are genuine here, so the foreign patch alone can cause the death; the hyphenated
  // message tells this check from the one on the rows.
  EXPECT_DEATH(links.rows_apply_patch(std::make_shared<NotRows>(), kept, *state),
               "a kept-rows patch");
  EXPECT_DEATH((void)links.rows_make_patch(other, 1, *state), "kept rows");
}

}  // namespace
}  // namespace telso
