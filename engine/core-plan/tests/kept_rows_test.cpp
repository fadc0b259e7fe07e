/*
 * Checks that the downcasts return the very object passed in, not a copy, and that a wrong type
 * ends the process with a message naming the expected one.
 */
#include "engine/core-plan/kept_rows.h"

#include <gtest/gtest.h>

#include "engine/core-plan/list_forest.h"

namespace telso {
namespace {

// Derives from Typed but reports its own tag, so only the tag can tell it from KeptRows.
struct NotRows final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<NotRows>(); }
};

TEST(KeptRows, DowncastRecoversTheRowsBehindAnExtensionObject) {
  KeptRows rows;
  rows.list_key = "inbox";
  Typed* erased = &rows;
  EXPECT_EQ(&kept_rows_downcast(erased), &rows);
  EXPECT_EQ(kept_rows_downcast(static_cast<const Typed*>(erased)).list_key, "inbox");
}

TEST(KeptRowsDeathTest, AnyOtherObjectIsABrokenInvariant) {
  NotRows other;
  EXPECT_DEATH(kept_rows_downcast(static_cast<Typed*>(&other)), "kept rows");
  // Null must die with the same message, not be dereferenced.
  EXPECT_DEATH(kept_rows_downcast(static_cast<const Typed*>(nullptr)), "kept rows");
}

TEST(RowsPatchDeathTest, OnlyAPatchIsCommitted) {
  RowsPatch patch;
  EXPECT_TRUE(patch.empty());
  EXPECT_EQ(&rows_patch_downcast(&patch), &patch);
  KeptRows rows;
  // KeptRows is itself a valid Typed, yet not a patch.
  EXPECT_DEATH(rows_patch_downcast(&rows), "a kept-rows patch");
}

}  // namespace
}  // namespace telso
