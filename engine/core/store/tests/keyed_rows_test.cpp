/*
 * Checks that keyed_order_children puts a host's children into a given order, where a gap in the
 * order stands for a new row. The fixture fills a host with numbered rows; one test then shuffles,
 * drops and adds children at random, the other passes orders that do not fit. Results are read
 * both from the keyed record and from the children list, which must agree.
 */
#include "engine/core/store/keyed_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

std::vector<RowCell> row(const std::string& key) {
  RowCell c;
  c.text = key;
  return {c};
}

struct HostFixture : StoreFixture {
  CoreId parent;
  // Rows get the distinct keys k0, k1 and so on, so no child is matched through a repeated key.
  // With `n` at 0 the host stays without children.
  explicit HostFixture(std::size_t n) {
    auto ctx = context();
    parent = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}};
    store().keyed_records.insert(parent.identity_key(), std::move(record));
    std::vector<std::vector<RowCell>> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(row("k" + std::to_string(i)));
    EXPECT_EQ(keyed_replace_rows(ctx, parent, std::move(rows)), CoreStatus::Success);
  }
  std::vector<CoreId> keyed_ids() {
    std::vector<CoreId> out;
    OrderTreeIterator it(keyed_record(store(), parent)->children);
    while (auto c = order_tree_next(it)) out.push_back(*c);
    return out;
  }
  std::vector<CoreId> listed_ids() {
    std::vector<CoreId> out;
    // A host may have no children list at all, which counts as an empty one.
    if (!child_list(store(), parent)) return out;
    OrderTreeIterator it(*child_list(store(), parent));
    while (auto c = order_tree_next(it)) out.push_back(*c);
    return out;
  }
  std::string text(CoreId node) { return std::string(text_of(*live_node(store(), node)->text)); }
};

TEST(KeyedOrderChildren, ChildrenTakeTheGivenOrder) {
  std::mt19937 random(7121);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    HostFixture f(random() % 20);
    const std::vector<CoreId> old = f.keyed_ids();
    std::vector<CoreId> kept = old;
    std::shuffle(kept.begin(), kept.end(), random);
    // Drops at most half of the children: of 10, between 0 and 5 go, and a single child always
    // stays.
    kept.resize(kept.size() - (kept.empty() ? 0 : random() % (kept.size() / 2 + 1)));
    std::vector<std::optional<CoreId>> order(kept.begin(), kept.end());
    std::vector<std::vector<RowCell>> rows;
    for (int i = random() % 4; i > 0; --i) {
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(random() % (order.size() + 1)),
                   std::nullopt);
    }
    std::vector<std::string> new_texts;
    for (const auto& child : order) {
      // New rows are gathered in the order of their gaps, because the first gap takes the first
      // row, the second gap the second, and so on.
      if (child) continue;
      new_texts.push_back("n" + std::to_string(new_texts.size()));
      rows.push_back(row(new_texts.back()));
    }
    auto ctx = f.context();
    auto built = keyed_order_children(ctx, f.parent, order, rows);
    ASSERT_TRUE(built.ok()) << static_cast<int>(built.error());
    ASSERT_EQ(built.value().size(), rows.size());
    std::vector<CoreId> expected;
    std::size_t next = 0;
    for (const auto& child : order) {
      if (child) {
        expected.push_back(*child);
      } else {
        EXPECT_EQ(f.text(built.value()[next]), new_texts[next]);
        // The answered ids follow the same gap order, so one counter pairs each gap with its node
        // and its text.
        expected.push_back(built.value()[next++]);
      }
    }
    EXPECT_EQ(f.keyed_ids(), expected);
    EXPECT_EQ(f.listed_ids(), expected) << "the children list follows the keyed order";
    // Leaving a child out of the order removes it, so its node must no longer be live.
    for (CoreId child : old) {
      const bool stays = std::find(kept.begin(), kept.end(), child) != kept.end();
      EXPECT_EQ(live_node(f.store(), child) != nullptr, stays);
    }
  }
}

TEST(KeyedOrderChildren, RefusesAnOrderThatDoesNotFitTheChildren) {
  HostFixture f(3);
  const std::vector<CoreId> old = f.keyed_ids();
  HostFixture other(1);
  struct Case {
    const char* name;
    std::vector<std::optional<CoreId>> order;
    std::size_t rows;
  };
  // The last two cases differ from a good order only in the counts: one gap with no row, and no
  // gap with one row.
  const Case cases[] = {
      {"a child twice", {old[0], old[0], old[1]}, 0},
      {"another host's child", {old[0], other.keyed_ids()[0]}, 0},
      {"fewer new rows than gaps", {old[0], std::nullopt}, 0},
      {"more new rows than gaps", {old[0]}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = f.context();
    auto built = keyed_order_children(ctx, f.parent, c.order,
                                      std::vector<std::vector<RowCell>>(c.rows, row("x")));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), CoreStatus::StaleBase);
    // As a refused order must change nothing, the cases can share one host and compare with the
    // same `old`.
    EXPECT_EQ(f.keyed_ids(), old) << "nothing changed";
  }
}

}  // namespace
}  // namespace telso
