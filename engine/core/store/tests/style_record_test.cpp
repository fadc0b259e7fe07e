/*
 * Checks the saving of node records for the journal: copying one, dropping the copy, and undoing a
 * write with it. A record filled with each kind of reference is copied while the reference counts
 * are watched, so a leak or a lost count shows at once. Memory is then refused at one allocation
 * after another, and a refused save must leave counts and journal untouched so that the write can
 * be tried again. The last case turns to the text interner, whose entries such records refer to.
 */
#include "engine/core/store/style_record.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/slot/tests/failing_new.h"
#include "engine/core/store/store_internal.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/store/text_interner.h"

namespace telso {
namespace {

NodeStyleEntry entry(std::uint16_t key) {
  NodeStyleEntry e;
  e.key = key;
  e.write.value = StyleValue{0, 0, 0, 640, 0};  // a length of 10 pt
  return e;
}

// A record holding one of each kind of reference a node record keeps.
NodeRecord full_record(CoreStoreParts& store) {
  // The text is interned in the store passed in, so its count has to be read from that same store.
  // The generation and kind are set to values other than zero so that it shows when one of them is
  // lost.
  NodeRecord r;
  r.generation = 4;
  r.kind = 2;
  r.text = *intern_node_text(store, "label");
  r.style = std::make_shared<const StyleDeclarationTable>();
  r.computed = std::make_shared<const ComputedStyle>();
  r.style_entries = {entry(19), entry(21)};
  r.classes = {7, 9};
  r.style_flags = {1, 0, 1};
  return r;
}

// The three reference counts of one record, compared together before and after each step.
struct Counts {
  std::uint64_t text = 0;
  long style = 0;
  long computed = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};
// Needs a record whose text is set, since the text's index is used without a check.
Counts counts_of(const CoreStoreParts& store, const NodeRecord& r) {
  return {store.texts->entry_count(r.text->index()), r.style.use_count(), r.computed.use_count()};
}

TEST(StyleRecord, ACopyCountsEveryReferenceOnceMoreAndItsDropGivesThemBack) {
  StoreFixture f;
  const NodeRecord record = full_record(f.store());
  const Counts before = counts_of(f.store(), record);
  auto copy = copy_style_record(record);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(counts_of(f.store(), record),
            (Counts{before.text + 1, before.style + 1, before.computed + 1}));
  EXPECT_EQ(copy->text->index(), record.text->index());
  // The entries are compared by content, as the copy has its own vector.
  EXPECT_TRUE(style_entries_equal(copy->style_entries, record.style_entries));
  EXPECT_EQ(copy->classes, record.classes);
  EXPECT_EQ(copy->style_flags, record.style_flags);

  drop_style_record(*copy);
  EXPECT_EQ(counts_of(f.store(), record), before);
  EXPECT_FALSE(copy->text || copy->style || copy->computed);
  // The capacity, not just the size, must be zero: dropping gives the memory back. The plain
  // generation number is left in place.
  EXPECT_EQ(copy->style_entries.capacity(), 0u);
  EXPECT_EQ(copy->classes.capacity(), 0u);
  EXPECT_EQ(copy->generation, 4u);
}

// Allows no allocation, then one, then two, until the save succeeds, so each allocation in it gets
// its turn to fail. After every failure the counts and the journal must be as they were.
TEST(StyleRecord, RefusedMemoryAt25TakesNothingAndLeavesTheJournalAsItWas) {
  StoreFixture f;
  const NodeRecord record = full_record(f.store());
  const Counts before = counts_of(f.store(), record);
  std::vector<StoreJournalEntry> journal;
  // Room for the entry is made beforehand, so the refusals counted here come from copying the
  // record and not from growing the journal.
  journal.reserve(1);
  int refusals = 0;
  for (long allowed = 0;; ++allowed) {
    CoreStatus status;
    {
      // The refusal ends with this scope, before the checks, which may allocate memory themselves.
      testing::RefuseAllocations refuse(allowed);
      status = journal_style_record(journal, 5, 9, &record);
    }
    if (status == CoreStatus::Success) break;
    ++refusals;
    EXPECT_EQ(status, CoreStatus::AllocationRefused);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(counts_of(f.store(), record), before) << "allowed " << allowed;
  }
  EXPECT_GE(refusals, 2);  // the entries and the classes
  ASSERT_EQ(journal.size(), 1u);
  const auto& saved = std::get<JournalNode>(journal[0]);
  EXPECT_EQ(saved.index, 5u);
  EXPECT_EQ(saved.previous_stamp, 9u);
  ASSERT_TRUE(saved.copy);
  EXPECT_EQ(saved.copy->classes, record.classes);

  // A node that was not live saves none; a full journal that cannot grow is 25.
  std::vector<StoreJournalEntry> empty_journal;
  CoreStatus refused;
  {
    testing::RefuseAllocations refuse(0);
    refused = journal_style_record(empty_journal, 1, 0, nullptr);
  }
  EXPECT_EQ(refused, CoreStatus::AllocationRefused);
  EXPECT_EQ(journal_style_record(empty_journal, 1, 0, nullptr), CoreStatus::Success);
  EXPECT_FALSE(std::get<JournalNode>(empty_journal[0]).copy);
}

// A failed save must not mark the node as saved. If it did, the second try would write without a
// copy, and the roll back could not bring back classes 1, 2 and 3.
TEST(StyleRecord, AStoreWriteRefusedWhileSavingTheRecordIsSavedOnTheNextTry) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId node = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
  store_mark(f.store());
  // Written past the journal on purpose: these contents are the state from before the turn, which
  // the roll back has to restore.
  NodeRecord* live = live_node_mut(f.store(), node);
  live->style_entries = {entry(19)};
  live->classes = {1, 2, 3};
  const StoreMark mark = store_mark(f.store());
  // Makes room in both lists, so the refusal below hits the copy of the record and not the growth
  // of a list.
  f.store().journal.reserve(f.store().journal.size() + 4);
  f.store().touched.reserve(f.store().touched.size() + 4);
  {
    testing::RefuseAllocations refuse(0);
    auto refused = journal_node_for_write(f.store(), node);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), CoreStatus::AllocationRefused);
  }
  EXPECT_EQ(f.store().journal.size(), mark.entries);
  EXPECT_EQ(f.store().touched.size(), mark.touched);

  auto written = journal_node_for_write(f.store(), node);
  ASSERT_TRUE(written.ok());
  (*written)->classes = {4};
  // A second write in the same turn finds the node already saved and adds no entry, so the journal
  // grows by one in all.
  ASSERT_TRUE(journal_node_for_write(f.store(), node).ok());  // saved once a turn
  EXPECT_EQ(f.store().journal.size(), mark.entries + 1);
  store_roll_back(f.store(), mark);
  EXPECT_EQ(live_node(f.store(), node)->classes, (std::vector<std::uint32_t>{1, 2, 3}));
}

// Interning the same text as borrowed and then as owned gives one index, so three calls make two
// entries and two pins.
TEST(StyleRecord, BothInternerOperationsShareTheLastInternedText) {
  StoreFixture f;
  CoreTextInterner interner(f.store());
  auto a = interner.intern_borrowed("same");
  auto b = interner.intern_owned("same");
  auto c = interner.intern_owned("other");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->index(), b->index());
  EXPECT_NE(c->index(), a->index());
  EXPECT_EQ(text_of(*c), "other");
  EXPECT_EQ(f.store().pins.size(), 2u);  // each new entry is held for the turn
}

}  // namespace
}  // namespace telso
