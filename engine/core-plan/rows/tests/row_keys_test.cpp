/*
 * Covers the data a keyed list keeps between turns: the text form of row keys, the read-only view
 * of old rows, lookup by hint or key, totals after a patch, and the binding of rows to nodes. Most
 * tests start from rows_of, which fills the rows and the key map together, and then set just the
 * fields their query reads. TableDirectory supplies the node tree for rebinding. The last test
 * covers the exclusive borrow of a ListForestCell.
 */
#include <gtest/gtest.h>

#include <map>

#include "engine/core-plan/list_forest.h"
#include "engine/core-plan/rows/row_nodes.h"
#include "engine/core-plan/rows/row_scope_key.h"
#include "engine/core-plan/rows/rows_total.h"
#include "engine/core-plan/rows/rows_view.h"

namespace telso {
namespace {

TEST(RowScopeKey, ComposeWritesTheByteLength) {
  EXPECT_EQ(compose_row_key("inbox", "a:b"), "inbox:3:a:b");
  EXPECT_EQ(compose_row_key("inbox", ""), "inbox:0:");
  // The length counts UTF-8 bytes, not characters: this one letter takes two.
  EXPECT_EQ(compose_row_key("L", "é"), "L:2:é");
}

// The length decides where the row key ends, so a key may hold colons itself: "L:3:a:b" reads as
// "a:b". A case whose row is nullopt must be refused outright; otherwise whatever follows the key,
// starting with its '/', comes back as rest.
TEST(RowScopeKey, TheStrictReader) {
  struct Case {
    const char* key;
    std::optional<std::string_view> row;
    std::string_view rest = {};
  };
  const Case cases[] = {
      {"L:2:ab", "ab"},
      {"L:+2:ab", "ab"},
      {"L:0:", ""},
      {"L:3:a:b", "a:b"},
      {"L:2:ab/M:1:c", "ab", "/M:1:c"},
      {"L:1:ab", std::nullopt},    // anything after the key needs '/'
      {"L:-2:ab", std::nullopt},   // no minus sign
      {"L::ab", std::nullopt},     // an empty length
      {"L:+:ab", std::nullopt},    // a sign alone
      {"L:++2:ab", std::nullopt},  // one sign at most
      {"L:3:ab", std::nullopt},    // fewer bytes than the length
      {"L:1:é", std::nullopt},     // the length ends inside a character
      {"L:2:ab/", "ab", "/"},
      {"L2:ab", std::nullopt},                     // no colon after the list key
      {"M:2:ab", std::nullopt},                    // another list
      {"L:2ab", std::nullopt},                     // no colon after the length
      {"L:18446744073709551616:x", std::nullopt},  // past 64 bits
      {"L:18446744073709551615:x", std::nullopt},  // within 64 bits, too few bytes
      {"L:02:ab", "ab"},
  };
  for (const Case& c : cases) {
    const auto read = read_row_scope_key(c.key, "L");
    ASSERT_EQ(read.has_value(), c.row.has_value()) << c.key;
    if (!read) continue;
    EXPECT_EQ(read->row_key, *c.row) << c.key;
    EXPECT_EQ(read->rest, c.rest) << c.key;
  }
}

// Builds rows with only their keys set, under the list key "L". Totals, limits and aggregates keep
// their defaults, so a test that needs them must set them.
KeptRows rows_of(std::initializer_list<const char*> keys) {
  KeptRows rows;
  rows.list_key = "L";
  for (const char* key : keys) {
    KeptRow row;
    row.key = key;
    // Must run before the push_back: the current size is the index the row is about to take.
    rows.key_map.insert(SharedText(key), rows.rows.size());
    rows.rows.push_back(std::move(row));
  }
  return rows;
}

TEST(RowsView, QueriesOverTheOldRows) {
  KeptRows rows = rows_of({"a", "b"});
  const Value shared = Value::shared_text("a long shared content text");
  rows.rows[0].item = Value::number(1);
  // The row and the later query hold the same text object, which is what lets memo_if_content
  // answer true.
  rows.rows[0].content = shared;
  rows.rows[0].memo = 7;
  rows.rows[0].has_memo = true;
  rows.rows[1].content = Value::text("x");
  const KeptRowsView view(rows);
  EXPECT_EQ(view.key_if_item(0, Value::number(1)), "a");
  EXPECT_EQ(view.key_if_item(0, Value::number(2)), std::nullopt);
  // An index past the rows gives no key here, while key_at stops the process for one.
  EXPECT_EQ(view.key_if_item(5, Value::number(1)), std::nullopt);
  EXPECT_EQ(view.memo_if_content(0, shared), (std::pair<bool, std::int64_t>{true, 7}));
  // An equal text in another object is not the very same content.
  EXPECT_FALSE(view.memo_if_content(0, Value::shared_text("a long shared content text")).first);
  EXPECT_FALSE(view.memo_if_content(1, Value::text("x")).first);  // no memo
  EXPECT_EQ(view.key_at(1), "b");
  EXPECT_EQ(view.index_of("b"), 1u);
  EXPECT_EQ(view.index_of("c"), std::nullopt);
  // Two separately made values can still be identical, as these texts are, but 0.0 and -0.0 are
  // kept apart although == calls them equal.
  EXPECT_TRUE(values_identical(Value::text("x"), Value::text("x")));
  EXPECT_TRUE(values_identical(Value::unit(), Value::unit()));
  EXPECT_FALSE(values_identical(Value::number(0.0), Value::number(-0.0)));

  const RowsView& empty = empty_rows_view();
  EXPECT_EQ(empty.key_if_item(0, Value::number(1)), std::nullopt);
  EXPECT_EQ(empty.memo_if_content(0, shared), (std::pair<bool, std::int64_t>{false, 0}));
  // The empty view ignores its argument, where a view over kept rows may hand it back as the
  // second number.
  EXPECT_EQ(empty.shape(5), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(empty.index_of("a"), std::nullopt);
}

// In the cases with one node per row and nothing committed, the second number is 3, the row count,
// whatever a is. The other cases, committed or with another or no node count, give (0, a).
TEST(RowsView, Shape) {
  struct Case {
    std::optional<std::uint64_t> nodes_per_row;
    std::uint8_t rebuild_moved;
    std::uint8_t committed;
    std::uint64_t a;
    std::pair<std::uint64_t, std::uint64_t> shape;
  };
  const Case cases[] = {
      {1, 0, 0, 4, {1, 3}},                        // even a: 1 minus the first flag
      {1, 1, 0, 4, {0, 3}}, {1, 1, 0, 5, {1, 3}},  // odd a: 1
      {1, 0, 1, 4, {0, 4}},                        // committed
      {2, 0, 0, 4, {0, 4}}, {std::nullopt, 0, 0, 9, {0, 9}},
  };
  for (const Case& c : cases) {
    KeptRows rows = rows_of({"a", "b", "c"});
    rows.nodes_per_row = c.nodes_per_row;
    rows.rebuild_moved_rows = c.rebuild_moved;
    rows.committed = c.committed;
    EXPECT_EQ(KeptRowsView(rows).shape(c.a), c.shape) << c.a;
  }
}

TEST(RowsViewDeathTest, KeysOutsideTheRowsAreBrokenInvariants) {
  const KeptRows rows = rows_of({"a"});
  EXPECT_DEATH((void)KeptRowsView(rows).key_at(1), "row index within the old rows");
  EXPECT_DEATH((void)empty_rows_view().key_at(0), "an empty rows view is not asked for keys");
}

// The hint is only a first guess at the index. A wrong one (0 for "c") or one past the end (99)
// still finds the row by key, and null means that the key is absent.
TEST(KeptRows, ARowByAStaleHintIsFoundThroughTheKeyMap) {
  const KeptRows rows = rows_of({"a", "b", "c"});
  EXPECT_EQ(row_by_key_hint(rows, 1, "b"), &rows.rows[1]);
  EXPECT_EQ(row_by_key_hint(rows, 0, "c"), &rows.rows[2]);
  EXPECT_EQ(row_by_key_hint(rows, 99, "a"), &rows.rows[0]);
  EXPECT_EQ(row_by_key_hint(rows, 0, "z"), nullptr);
}

TEST(KeptRows, PatchTotalsAgainstTheLimit) {
  // Three rows whose aggregates are 1 each (a leaf row counts itself).
  KeptRows rows = rows_of({"a", "b", "c"});
  for (KeptRow& row : rows.rows) row.aggregate = 1;
  rows.total = 3;
  rows.limit = 5;
  rows.list_identity = 42;
  // Makes a patch that replaces row "b" with one of the given aggregate; the old aggregate of 1 is
  // taken off the total.
  const auto patch_with = [](std::uint64_t replaced_aggregate) {
    RowsPatch patch;
    KeptRow row;
    row.aggregate = replaced_aggregate;
    patch.items.push_back(PatchItem{"b", row});
    return patch;
  };
  // 3 - 1 + 2 + 1 appended = 5: the limit itself.
  RowsPatch at_limit = patch_with(2);
  const std::uint64_t one[] = {1};
  const auto accepted = patch_rows_total(rows, at_limit, one);
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(*accepted, 254);
  EXPECT_EQ(at_limit.total, 5u);
  // Two appended rows give 3 - 1 + 2 + 2 = 6, one past the limit of 5.
  const std::uint64_t two[] = {1, 1};
  RowsPatch past = patch_with(2);
  const auto refused = patch_rows_total(rows, past, two);
  ASSERT_FALSE(refused.ok());
  const auto* fault = std::get_if<ListEvalFault>(&refused.error());
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->error.kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(fault->error.detail, 0u);
  EXPECT_EQ(fault->site_kind, 3);
  EXPECT_EQ(fault->list_identity, 42u);
  // A refused patch keeps its total unset, so the total is written only once the sum is accepted.
  EXPECT_EQ(past.total, 0u);
  // Replacing more than the list holds, or leaving 64 bits, is an overflow.
  rows.total = 0;
  // Taking b's aggregate of 1 from a total of 0 would go below zero.
  RowsPatch inconsistent = patch_with(0);
  EXPECT_EQ(std::get<CoreStatus>(patch_rows_total(rows, inconsistent, {}).error()),
            CoreStatus::IntegerOverflow);
  rows.total = 3;
  // 3 - 1 + 0 leaves 2, and adding the largest 64-bit number to it wraps.
  const std::uint64_t huge[] = {~std::uint64_t{0}};
  RowsPatch overflowing = patch_with(0);
  EXPECT_EQ(std::get<CoreStatus>(patch_rows_total(rows, overflowing, huge).error()),
            CoreStatus::IntegerOverflow);
  // A nested patch replaces the total of the nested list it names.
  rows.limit = 100;
  rows.total = 7;  // three rows and a nested list of 4
  rows.rows[0].nested.emplace_back().total = 4;
  auto nested = std::make_shared<RowsPatch>();
  nested->total = 9;
  RowsPatch outer;
  outer.nested.push_back(NestedRowsPatch{"a", 0, nested});
  ASSERT_TRUE(patch_rows_total(rows, outer, {}).ok());
  EXPECT_EQ(outer.total, 12u);  // 7 - 4 + 9
}

// A directory of nodes with ordered children and list-host records.
class TableDirectory final : public RowNodeDirectory {
 public:
  // Looked up by index alone; the other part of a CoreId plays no role here.
  std::map<std::uint32_t, std::vector<CoreId>> children;
  std::map<std::uint32_t, std::string> hosts;  // kind 4 records by node index

  std::optional<std::vector<CoreId>> ordered_children(CoreId node) const override {
    const auto found = children.find(node.index);
    // An unknown node gives none, which differs from a known node with an empty list, such as node
    // 30 below.
    if (found == children.end()) return std::nullopt;
    return found->second;
  }
  std::optional<Record> record(CoreId node) const override {
    const auto found = hosts.find(node.index);
    if (found == hosts.end()) return std::nullopt;
    return Record{kListHostKind, found->second};
  }
};

CoreId id(std::uint32_t index) {
  return CoreId{index, 1};
}

// Node 1 hosts the list and its children are dealt out two per row. For row "a", the search for
// "inner/list" goes from node 10 ("in") to 21 ("inner") to 30, whose name matches in full, and
// that node becomes the nested list's host.
TEST(KeptRows, RebindingGivesEachRowItsNodesAndFindsNestedLists) {
  TableDirectory directory;
  directory.children[1] = {id(10), id(11), id(12)};
  directory.children[10] = {id(20), id(21)};
  directory.children[21] = {id(30)};
  directory.children[30] = {};
  directory.hosts[10] = "in";  // prefixes of the nested list's name lead down
  directory.hosts[21] = "inner";
  directory.hosts[30] = "inner/list";
  KeptRows rows = rows_of({"a", "b"});
  rows.nodes_per_row = 2;
  KeptRows& nested = rows.rows[0].nested.emplace_back();
  nested.nested_binding = NestedBinding{"inner/list", 0, {}};
  KeptRows& missing = rows.rows[1].nested.emplace_back();
  // Starts out as bound, so the check below proves that a failed search clears the mark.
  missing.nested_binding = NestedBinding{"elsewhere", 1, {}};
  rebind_row_nodes(rows, directory, id(1));
  // Three children for two rows of two nodes: the last row is short.
  EXPECT_EQ(rows.rows[0].nodes, (std::vector<CoreId>{id(10), id(11)}));
  EXPECT_EQ(rows.rows[1].nodes, (std::vector<CoreId>{id(12)}));
  EXPECT_EQ(rows.rows[0].nested[0].nested_binding->bound, 1u);
  EXPECT_EQ(rows.rows[0].nested[0].nested_binding->host, id(30));
  EXPECT_EQ(rows.rows[1].nested[0].nested_binding->bound, 0u);
  // An unknown host changes nothing.
  rebind_row_nodes(rows, directory, id(99));
  EXPECT_EQ(rows.rows[1].nodes, (std::vector<CoreId>{id(12)}));

  std::vector<CoreId> subtree;
  // The walk lists a node before its children and includes the starting node; 11 and 12 are
  // siblings of node 10 and stay out.
  collect_subtree_nodes(directory, id(10), subtree);
  EXPECT_EQ(subtree, (std::vector<CoreId>{id(10), id(20), id(21), id(30)}));
}

// One matching id is enough: {4, 9} depends through 9 alone. The text sets stored under 20 and 30
// are empty, so it is the presence of the id that counts.
TEST(KeptRows, TheDependencyTestLooksInAllThreeIndexes) {
  KeptRows rows = rows_of({"a"});
  rows.list_dependencies = {3, 9};
  rows.row_dependencies.insert(20, TextSet{});
  rows.nested_dependencies.insert(30, TextSet{});
  struct Case {
    std::vector<std::uint64_t> ids;
    bool depends;
  };
  const Case cases[] = {{{}, false}, {{4, 5}, false}, {{4, 9}, true}, {{20}, true}, {{30}, true}};
  for (const Case& c : cases) EXPECT_EQ(kept_rows_depend_on(rows, c.ids), c.depends);
}

// Of two equal names the lower index wins, and a miss returns the entry count, 3, as its index.
// Case matters: "A" does not find "a".
TEST(KeptRows, NamedEntriesAreFoundByTheirFirstExactName) {
  struct Named {
    std::string name;
  };
  const std::vector<Named> entries = {{"a"}, {"ab"}, {"ab"}};
  EXPECT_EQ(find_named_entry<Named>(entries, "ab"), (std::pair<bool, std::size_t>{true, 1}));
  EXPECT_EQ(find_named_entry<Named>(entries, "A"), (std::pair<bool, std::size_t>{false, 3}));
}

TEST(ListForestCellDeathTest, ASecondBorrowOfTheSessionForestStops) {
  ListForestCell cell;
  // Held until the end of the test, so the cell is still borrowed when the second borrow is tried.
  auto first = cell.borrow_mut();
  EXPECT_DEATH((void)cell.borrow_mut(), "already borrowed");
}

}  // namespace
}  // namespace telso
