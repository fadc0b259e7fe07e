/*
 * Checks how page tables grow and where they stop, first for a plain NodePages and then for the
 * FirstChangeTable, which hands out an entry only when its stored stamp differs from the one asked
 * about.
 */
#include "engine/core/slot/node_pages.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(NodePages, PagesUpToTheLastIndex) {
  NodePages<std::uint32_t> table;
  EXPECT_EQ(ensure_style_page(table, 65535), CoreStatus::Success);
  // With 64 entries a page, index 65535 falls in page 1023, so the page array needs 1024 places
  // although one page is allocated.
  EXPECT_EQ(table.pages.size(), 1024u);
  EXPECT_NE(table.pages[1023], nullptr);
  EXPECT_EQ(table.pages[0], nullptr);
  EXPECT_EQ(*table.find(65535), 0u);
  EXPECT_EQ(table.find(0), nullptr);
  // 65536 is the first index past the limit; it is answered as refused memory.
  EXPECT_EQ(ensure_style_page(table, 65536), CoreStatus::AllocationRefused);
  EXPECT_EQ(table.find(65536), nullptr);

  NodePages<std::uint32_t> small;
  ASSERT_EQ(ensure_style_page(small, 0), CoreStatus::Success);
  EXPECT_GE(small.pages.capacity(), 4u);
}

TEST(NodePages, FirstChangeTableAnswersAnEntryOncePerStamp) {
  FirstChangeTable table;
  FirstChangeAnswer first = grow_page_table(table, 200, 7, 1);
  ASSERT_EQ(first.status, CoreStatus::Success);
  ASSERT_NE(first.entry, nullptr);
  EXPECT_EQ(table.size(), 4u);  // page 3, grown to at least 4 pages
  *first.entry = {7, 1};
  EXPECT_EQ(grow_page_table(table, 200, 7, 1).entry, nullptr);
  // The test does not write to the entries answered from here on, so the next line is still
  // compared with the stamp {7, 1}.
  EXPECT_NE(grow_page_table(table, 200, 8, 1).entry, nullptr);  // a later turn
  EXPECT_NE(grow_page_table(table, 200, 7, 2).entry, nullptr);
  EXPECT_EQ(grow_page_table(table, 65536, 7, 1).status, CoreStatus::AllocationRefused);
}

}  // namespace
}  // namespace telso
