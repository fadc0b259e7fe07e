/*
 * Checks keyed children through whole-row replacement and through single batches of insert, update
 * and remove operations. A fixture mounts one parent and gives it a keyed record with two columns;
 * the tests then change its rows and compare the record's child order, the sibling links, the
 * children list and the node texts. Refused batches must leave the rows and the version as they
 * were, and logged splices are compared exactly. Batches carry the record's current binding, which
 * has to be read after the last change.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

using Tag = KeyedOp::Tag;

// The kind stays at its default, which has to be the text kind for a key; number_cell sets its
// kind itself.
RowCell text_cell(std::string text) {
  RowCell c;
  c.text = std::move(text);
  return c;
}
RowCell number_cell(std::uint32_t n) {
  RowCell c;
  c.kind = RowCell::Kind::Number;
  c.number = n;
  return c;
}

// Rows of two cells: the key text (also the node's text) and a number.
std::vector<RowCell> row(const std::string& key, std::uint32_t n = 0) {
  return {text_cell(key), number_cell(n)};
}
std::vector<std::vector<RowCell>> rows(std::initializer_list<const char*> keys) {
  std::vector<std::vector<RowCell>> out;
  for (const char* k : keys) out.push_back(row(k));
  return out;
}

// The record is put straight into the store under the parent's identity key, so the parent has to
// be mounted first and the record must be there before any rows are replaced.
struct KeyedFixture : StoreFixture {
  CoreId parent;
  KeyedFixture() {
    auto ctx = context();
    parent = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}, {4, 0, 2}};
    record.binding.first = 7;
    store().keyed_records.insert(parent.identity_key(), std::move(record));
  }
  // Looks the record up on each call instead of keeping a reference, since a roll-back moves the
  // whole table of records back into place.
  const KeyedRecord& record() { return *keyed_record(store(), parent); }
  // Reads the text from the nodes and not from the stored cells, so it also shows that the key
  // cell reached the node.
  std::vector<std::string> keyed_texts() {
    std::vector<std::string> out;
    OrderTreeIterator it(record().children);
    while (auto c = order_tree_next(it))
      out.push_back(std::string(text_of(*live_node(store(), *c)->text)));
    return out;
  }
  std::vector<CoreId> keyed_ids() {
    std::vector<CoreId> out;
    OrderTreeIterator it(record().children);
    while (auto c = order_tree_next(it)) out.push_back(*c);
    return out;
  }
  // The children by sibling links, which must agree with the children list.
  std::vector<CoreId> sibling_ids() {
    std::vector<CoreId> out;
    for (NodeLink l = live_node(store(), parent)->first_child; l.present;
         l = live_node(store(), l.id)->next) {
      out.push_back(l.id);
    }
    std::vector<CoreId> listed;
    OrderTreeIterator it(*child_list(store(), parent));
    while (auto c = order_tree_next(it)) listed.push_back(*c);
    EXPECT_EQ(out, listed);
    return out;
  }
  CoreStatus replace(std::vector<std::vector<RowCell>> r) {
    auto ctx = context();
    return keyed_replace_rows(ctx, parent, std::move(r));
  }
};

TEST(KeyedChildren, ReplaceByKey) {
  struct Case {
    std::vector<std::vector<RowCell>> before, after;
    std::vector<std::string> texts;
    std::size_t kept;  // old children still there
  };
  // The count of kept children is by node id: [a, b, c, d] to [d, e, a] keeps d and a, hence 2,
  // while [x] to [x, x] keeps the one x and makes a second node.
  const Case cases[] = {
      {rows({"a", "b", "c"}), rows({"c", "a", "b"}), {"c", "a", "b"}, 3},
      {rows({"a", "b", "c"}), rows({"a", "c"}), {"a", "c"}, 2},
      {rows({"a", "a"}), rows({"a"}), {"a"}, 1},
      {rows({"x"}), rows({"x", "x"}), {"x", "x"}, 1},
      {rows({"a", "b", "c", "d"}), rows({"d", "e", "a"}), {"d", "e", "a"}, 2},
  };
  for (const Case& c : cases) {
    KeyedFixture f;
    ASSERT_EQ(f.replace(c.before), CoreStatus::Success);
    const std::vector<CoreId> old = f.keyed_ids();
    ASSERT_EQ(f.replace(c.after), CoreStatus::Success);
    EXPECT_EQ(f.keyed_texts(), c.texts);
    EXPECT_EQ(f.sibling_ids(), f.keyed_ids());
    std::size_t kept = 0;
    for (const CoreId id : f.keyed_ids()) kept += std::count(old.begin(), old.end(), id);
    EXPECT_EQ(kept, c.kept);
    // The size picks out the [a, a] case, the only one with two rows before; another case of two
    // rows would enter this check too.
    if (c.before.size() == 2) {  // [a, a] -> [a] keeps the first a
      EXPECT_EQ(f.keyed_ids()[0], old[0]);
      EXPECT_EQ(live_node(f.store(), old[1]), nullptr);
    }
  }
}

TEST(KeyedChildren, RotationIsOneMove) {
  KeyedFixture f;
  ASSERT_EQ(f.replace(rows({"a", "b", "c"})), CoreStatus::Success);
  const std::vector<CoreId> old = f.keyed_ids();
  // Drops the splices logged by the first replacement, so that the single group expected below
  // belongs to the rotation.
  f.store().splice_groups.clear();
  ASSERT_EQ(f.replace(rows({"c", "a", "b"})), CoreStatus::Success);
  // Only c changes its place, from position 2 to 0; a and b keep their nodes and their order
  // relative to each other, so one move is enough.
  EXPECT_EQ(f.keyed_ids(), (std::vector<CoreId>{old[2], old[0], old[1]}));
  ASSERT_EQ(f.store().splice_groups.size(), 1u);
  EXPECT_EQ(f.store().splice_groups[0].splices,
            (std::vector<KeyedSplice>{SpliceDetached{old[2], 2}, SpliceMoved{2, 1, 0}}));
}

// The bad key is in the second row, so the test also shows that the good first row is not inserted
// on its own: the count and the version both stay 0.
TEST(KeyedChildren, EmptyParentTakesAllRowsAndRefusesANonTextKey) {
  KeyedFixture f;
  auto bad = rows({"a", "b"});
  bad[1][0] = number_cell(3);
  EXPECT_EQ(f.replace(bad), CoreStatus::TypeMismatch);
  EXPECT_EQ(f.record().children.count(), 0u);
  EXPECT_EQ(f.record().binding.version, 0u);
  KeyedFixture g;
  ASSERT_EQ(g.replace(rows({"a", "b", "c"})), CoreStatus::Success);
  EXPECT_EQ(g.keyed_texts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g.record().binding.version, 1u);
  EXPECT_EQ(live_source_find(g.record().live_keys, "b")->count, 1u);
}

TEST(KeyedChildren, BatchesAgainstAnOlderVersionAreRefused) {
  KeyedFixture f;
  ASSERT_EQ(f.replace(rows({"a"})), CoreStatus::Success);
  KeyedBatch batch{{}, f.record().binding, f.parent};
  // The replacement has raised the version to 1, so 0 names the state before it. The insertion
  // itself would fit, at position 1 after the one row, which leaves the version as the reason for
  // the refusal.
  batch.binding.version = 0;
  batch.ops.push_back(KeyedOp::insert(1, row("b")));
  auto ctx = f.context();
  EXPECT_EQ(keyed_apply_batch(ctx, batch), CoreStatus::StaleBase);
  EXPECT_EQ(f.record().binding.version, 1u);
  EXPECT_EQ(f.record().children.count(), 1u);
}

TEST(KeyedChildren, UpdatesKeepTheChildUnlessTheKeyChanges) {
  KeyedFixture f;
  ASSERT_EQ(f.replace(rows({"a", "b"})), CoreStatus::Success);
  const CoreId b = f.keyed_ids()[1];
  auto ctx = f.context();
  KeyedBatch update{{KeyedOp::update(b, row("b", 9))}, f.record().binding, f.parent};
  ASSERT_EQ(keyed_apply_batch(ctx, update), CoreStatus::Success);
  EXPECT_EQ(f.keyed_ids()[1], b);
  EXPECT_EQ((*f.record().rows.find(b.identity_key())->cells)[1].number, 9u);
  // The binding is read again here so that it matches whatever version the update left; the
  // refusal then comes from the changed key and not from an old version.
  KeyedBatch rekey{{KeyedOp::update(b, row("z"))}, f.record().binding, f.parent};
  EXPECT_EQ(keyed_apply_batch(ctx, rekey), CoreStatus::StaleBase);
  KeyedFixture g;
  ASSERT_EQ(g.replace(rows({"a"})), CoreStatus::Success);
  auto gtx = g.context();
  KeyedBatch wide{{KeyedOp::insert(0, row(std::string(65, 'w')))}, g.record().binding, g.parent};
  EXPECT_EQ(keyed_apply_batch(gtx, wide), CoreStatus::TypeMismatch);  // wider than its column
}

TEST(KeyedChildren, LeadingRemovalsAreLoggedAsOneRange) {
  KeyedFixture f;
  ASSERT_EQ(f.replace(rows({"a", "b", "c", "d"})), CoreStatus::Success);
  const std::vector<CoreId> ids = f.keyed_ids();
  f.store().splice_groups.clear();
  KeyedBatch batch{{KeyedOp::remove(ids[0]), KeyedOp::remove(ids[1]), KeyedOp::remove(ids[2])},
                   f.record().binding,
                   f.parent};
  auto ctx = f.context();
  ASSERT_EQ(keyed_apply_batch(ctx, batch), CoreStatus::Success);
  ASSERT_EQ(f.store().splice_groups.size(), 1u);
  // The detached positions are those from before the batch: ids[1] is logged at 1 although it
  // stands first once ids[0] is gone. One range starting at 0 then covers all 3 removals.
  EXPECT_EQ(f.store().splice_groups[0].splices,
            (std::vector<KeyedSplice>{SpliceDetached{ids[0], 0}, SpliceDetached{ids[1], 1},
                                      SpliceDetached{ids[2], 2}, SpliceRange{{}, 0, 3}}));
  EXPECT_EQ(f.sibling_ids(), (std::vector<CoreId>{ids[3]}));
  // A child removed earlier in the batch cannot be named again.
  KeyedBatch twice{
      {KeyedOp::remove(ids[3]), KeyedOp::update(ids[3], row("d"))}, f.record().binding, f.parent};
  EXPECT_EQ(keyed_validate_batch(ctx, f.parent, twice), CoreStatus::StaleBase);
}

TEST(KeyedChildren, RollBackRestoresTheRecordAndTheTree) {
  KeyedFixture f;
  ASSERT_EQ(f.replace(rows({"a", "b", "c"})), CoreStatus::Success);
  const std::vector<CoreId> before = f.keyed_ids();
  // The mark is taken after the first replacement, so the undo returns to version 1 and not to an
  // empty parent.
  const StoreMark mark = store_mark(f.store());
  ASSERT_EQ(f.replace(rows({"c", "x", "a"})), CoreStatus::Success);
  store_roll_back(f.store(), mark);
  EXPECT_EQ(f.keyed_ids(), before);
  EXPECT_EQ(f.sibling_ids(), before);
  EXPECT_EQ(f.keyed_texts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.record().binding.version, 1u);
  // The second replacement had removed b; its node must be live again under the same id, not made
  // anew.
  EXPECT_NE(live_node(f.store(), before[1]), nullptr);
}

// Each round starts from the rows the last one left. Up to six keys drawn from four letters give
// empty lists and repeated keys, and the number of 0 or 1 lets a row keep its key while its other
// cell changes.
TEST(KeyedChildren, RandomReplacementsKeepEveryOrderInStep) {
  std::mt19937 random(2911);
  KeyedFixture f;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> keys;
    for (int i = static_cast<int>(random() % 7); i > 0; --i)
      keys.push_back(std::string(1, 'a' + random() % 4));
    std::vector<std::vector<RowCell>> r;
    for (const auto& k : keys) r.push_back(row(k, static_cast<std::uint32_t>(random() % 2)));
    ASSERT_EQ(f.replace(r), CoreStatus::Success);
    ASSERT_EQ(f.keyed_texts(), keys);
    ASSERT_EQ(f.sibling_ids(), f.keyed_ids());
  }
}

}  // namespace
}  // namespace telso
