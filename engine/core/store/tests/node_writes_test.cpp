/*
 * Exercises the calls that create nodes and write their text, attributes, kinds and values, and
 * checks what they leave in the pending writes, the journal and the slot allocator. New ids come
 * from freed slots, from retired slots whose epoch has come, or else from fresh indices. A failure
 * sticks to its context, so a test that wants to go on afterwards takes a new one. Rolling back to
 * a mark undoes node records, pending writes and allocator state together.
 */
#include <gtest/gtest.h>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

using Kinds = std::vector<std::uint8_t>;

TEST(NodeWrites, CreateTakesFreshIndicesUntilTheLimit) {
  StoreFixture f;
  auto ctx = f.context();
  const auto first = create_core_node(ctx, "a");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (CoreId{0, 0}));
  // The allocator, the new slot page and the created write.
  EXPECT_EQ(f.journal_kinds(), (Kinds{15, 16}));
  ASSERT_EQ(f.store().pending.size(), 1u);
  EXPECT_EQ(f.store().pending[0].kind, kWriteCreated);
  EXPECT_EQ(text_of(*f.store().pending[0].text), "a");
  // A node on a fresh index gets serial 1 here, well below the 65,537 and up that reused slots get
  // in the next test.
  EXPECT_EQ(slot_record(f.store(), 0)->serial, 1u);
  EXPECT_EQ(slot_record(f.store(), 0)->inherited, 1u);

  // Jumps to the last index, 65535. That one is still handed out; the next create finds no index
  // left and is refused.
  f.store().allocator.next_fresh = 65535;
  auto last = create_core_node(ctx, "z");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->index, 65535u);
  auto refused = create_core_node(ctx, "z");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreStatus::AllocationRefused);
  // The refusal is kept: the next call answers it without doing anything.
  EXPECT_EQ(create_core_node(ctx, "b").error(), CoreStatus::AllocationRefused);
}

TEST(NodeWrites, FreeSlotsFirstThenRetiredOnesOnceTheirEpochIsReached) {
  StoreFixture f;
  CoreStoreParts& s = f.store();
  // The fifth field is the generation that the next node in the slot gets: 4 here and 2 below,
  // which gives the ids (3, 4) and (9, 2).
  StoreSlotRecord free_slot{StoreSlotRecord::kFree, 0, 0, 0, 4, 0, 0, 0};
  StoreSlotRecord retired{StoreSlotRecord::kRetiredLast, 0, 7, 0, 2, 0, 0, 0};  // retired at epoch 7
  ASSERT_EQ(write_slot_record(s, 3, free_slot), CoreStatus::Success);
  ASSERT_EQ(write_slot_record(s, 9, retired), CoreStatus::Success);
  // The allocator must agree with the records written above: index 3 is on the free list, 9 on the
  // retired list, and fresh indices start past both.
  s.allocator.free = {true, 3};
  s.allocator.retired = {true, 9};
  s.allocator.next_fresh = 10;
  // One short of the retired slot's epoch 7, so the second create has to pass over index 9 and
  // take the fresh index 10.
  s.allocator.epoch = 6;
  auto ctx = f.context();
  EXPECT_EQ(*create_core_node(ctx, "x"), (CoreId{3, 4}));
  EXPECT_EQ(slot_record(s, 3)->serial, 65537u);  // a reused slot: the reuse counter + 65,537
  EXPECT_EQ(*create_core_node(ctx, "x"), (CoreId{10, 0}));  // index 9 waits for epoch 7
  s.allocator.epoch = 7;
  EXPECT_EQ(*create_core_node(ctx, "x"), (CoreId{9, 2}));
  // The second reuse gives 1 + 65,537. The create on fresh index 10 in between did not move the
  // reuse counter.
  EXPECT_EQ(slot_record(s, 9)->serial, 65538u);
  EXPECT_FALSE(s.allocator.retired.present);
}

TEST(NodeWrites, InterningTheSameBytesTwiceSharesTheEntry) {
  StoreFixture f;
  auto a = intern_node_text(f.store(), "same");
  auto b = intern_node_text(f.store(), "same");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->index(), b->index());
  EXPECT_EQ(f.store().texts->entry_count(a->index()), 3u);  // two holders and the pin
  auto c = intern_node_text(f.store(), "other");
  EXPECT_NE(c->index(), a->index());
}

TEST(NodeWrites, TextWritesCompareWithTheCurrentText) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId node = *create_core_node(ctx, "start");
  EXPECT_EQ(write_node_text(ctx, node, "start"), CoreStatus::Success);  // the create's text
  // The one pending write is the create itself. Its text counts as the current text before it is
  // applied, so an equal write adds nothing.
  EXPECT_EQ(f.store().pending.size(), 1u);
  EXPECT_EQ(write_node_text(ctx, node, "next"), CoreStatus::Success);
  EXPECT_EQ(write_node_text(ctx, node, "next"), CoreStatus::Success);
  ASSERT_EQ(f.store().pending.size(), 2u);
  EXPECT_EQ(f.store().pending[1].kind, kWriteText);
  EXPECT_EQ(text_of(*f.store().pending[1].text), "next");
}

TEST(NodeWrites, DemandPhaseRefusesEveryWrite) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId node = *create_core_node(ctx, "a");
  f.core.demand.phase_word = 1;
  EXPECT_EQ(set_text_attribute(2, ctx, node, "b"), CoreStatus::InvalidPhase);
  f.core.demand.phase_word = 0;
  EXPECT_EQ(set_text_attribute(3, ctx, node, "main"), CoreStatus::InvalidPhase);  // sticky
  EXPECT_EQ(f.store().pending.size(), 1u);
  // ctx keeps its refusal even when the phase is over, so the permitted write needs a context that
  // has not failed.
  auto permitted = f.context();
  f.core.demand.phase_word = 1;
  // The permit lets the write through although the phase word is set.
  f.store().mutation_permit = true;
  EXPECT_EQ(write_node_text(permitted, node, "b"), CoreStatus::Success);
}

TEST(NodeWrites, RoleAttribute) {
  struct Case {
    const char* text;
    bool text_kept;
    std::uint64_t role_payload;  // 0x100 | role, or 0 for no role
  };
  // Role 0 is not the same as no role: "presentation" gives 0x100 | 0, with the high bit set,
  // while unknown words give plain 0 and still keep their text. Text made of blanks alone is
  // dropped. Upper-case names are recognised as well.
  const Case cases[] = {
      {"nav main", true, 0x100 | 43}, {"BUTTON", true, 0x100 | 3}, {"img", true, 0x100 | 6},
      {"presentation", true, 0x100},  {"  \t", false, 0},          {"foo bar", true, 0},
  };
  for (const Case& c : cases) {
    StoreFixture f;
    auto ctx = f.context();
    const CoreId node = *create_core_node(ctx, "");
    ASSERT_EQ(set_text_attribute(3, ctx, node, c.text), CoreStatus::Success) << c.text;
    // The create comes first, then the element type and then the role, so the checks below look at
    // positions 1 and 2.
    ASSERT_EQ(f.store().pending.size(), 3u) << c.text;
    const PendingWrite& type = f.store().pending[1];
    EXPECT_EQ(type.kind, kWriteElementType);
    EXPECT_EQ(type.sub_kind, 6);
    EXPECT_EQ(type.text.has_value(), c.text_kept) << c.text;
    if (c.text_kept) {
      EXPECT_EQ(text_of(*type.text), c.text);
    }
    EXPECT_EQ(f.store().pending[2].kind, kWriteRole);
    EXPECT_EQ(f.store().pending[2].payload, c.role_payload) << c.text;
  }
  StoreFixture f;
  auto ctx = f.context();
  EXPECT_EQ(set_text_attribute(4, ctx, CoreId{}, "x"), CoreStatus::TypeMismatch);
}

TEST(NodeWrites, KindSwitches) {
  StoreFixture f;
  auto ctx = f.context();
  const auto two = create_mounted_node(ctx, "", {}, 2, 0, 0, nullptr, {});
  const auto three = create_mounted_node(ctx, "", {}, 3, 0, 0, nullptr, {});
  ASSERT_TRUE(two.ok() && three.ok());
  EXPECT_EQ(switch_node_kind(ctx, *two, 2, 5, true), CoreStatus::Success);
  // Success, though nothing is switched: the node is of kind 3, not 2, and stays as it is.
  EXPECT_EQ(switch_node_kind(ctx, *three, 2, 5, true), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), *two)->kind, 5u);
  EXPECT_EQ(live_node(f.store(), *three)->kind, 3u);
  // With the flag false the switch runs the other way, from kind 5 back to 2.
  EXPECT_EQ(switch_node_kind(ctx, *two, 2, 5, false), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), *two)->kind, 2u);
  // An element type of "textarea" makes a kind-2 node kind 5; another type turns it back.
  EXPECT_EQ(set_element_type(ctx, *two, 1, "textarea"), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), *two)->kind, 5u);
  EXPECT_EQ(set_element_type(ctx, *two, 1, "input"), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), *two)->kind, 2u);
}

TEST(NodeWrites, ContentShownAsTextTakesTheElementTypeText) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId field = *create_mounted_node(ctx, "old", {}, 5, 0, 0, nullptr, {});
  auto style = std::make_shared<ComputedStyle>();
  // This is the entry that the computed style must hold before the element type's text is shown.
  // It is built now but attached after the first attempt, so that both outcomes are seen.
  StyleEntry entry;
  entry.key = 0x8057;
  entry.value.kind = 13;
  entry.value.payload = 1;
  style->entries = {entry};
  ASSERT_EQ(set_element_type(ctx, field, 5, "typed"), CoreStatus::Success);
  EXPECT_EQ(text_of(*live_node(f.store(), field)->text), "old");  // no such style yet
  // Puts the style straight into the record, past the journal and without a restyle. The lookup
  // goes to page 0, which holds the first node created in this store.
  f.store().nodes[0]->at(field.index).record->computed = style;
  ASSERT_EQ(set_element_type(ctx, field, 5, "typed"), CoreStatus::Success);
  EXPECT_EQ(text_of(*live_node(f.store(), field)->text), "typed");
}

TEST(NodeWrites, ValuesNeedTheValueHook) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId node = *create_mounted_node(ctx, "", {}, 3, 0, 0, nullptr, {});
  EXPECT_EQ(set_node_value(ctx, node, 0), CoreStatus::Success);  // unchanged
  // A changed value cannot be carried out while no hook is set. The failure also sticks to ctx,
  // hence the second context below.
  EXPECT_EQ(set_node_value(ctx, node, 4), CoreStatus::InvalidPlan);
  auto again = f.context();
  // Collects what the hook is told, to show that one write calls it once, with the new value.
  std::vector<std::uint32_t> told;
  f.store().value_hook = [&](CoreId, std::uint32_t v) {
    told.push_back(v);
    return CoreStatus::Success;
  };
  EXPECT_EQ(set_node_value(again, node, 4), CoreStatus::Success);
  EXPECT_EQ(live_node(f.store(), node)->value, 4u);
  EXPECT_EQ(told, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(set_node_value(again, CoreId{node.index, 9}, 4), CoreStatus::StaleSlot);
}

TEST(NodeWrites, OneJournalEntryPerRecordAndMarkAndRollBack) {
  StoreFixture f;
  auto ctx = f.context();
  const CoreId node = *create_mounted_node(ctx, "", {}, 1, 0, 0, nullptr, {});
  const StoreMark mark = store_mark(f.store());
  const std::size_t pending = f.store().pending.size();
  EXPECT_EQ(write_node_text(ctx, node, "one"), CoreStatus::Success);
  EXPECT_EQ(write_node_text(ctx, node, "two"), CoreStatus::Success);
  EXPECT_EQ(f.journal_kinds(mark.entries), (Kinds{6}));  // the second change adds nothing
  EXPECT_EQ(text_of(*live_node(f.store(), node)->text), "two");
  const CoreId second = *create_core_node(ctx, "b");
  // The second node's slot falls in a page that exists already, so the last kind is 17 and not the
  // 16 seen when a create brings a new page.
  EXPECT_EQ(f.journal_kinds(mark.entries), (Kinds{6, 15, 17}));
  store_roll_back(f.store(), mark);
  EXPECT_EQ(text_of(*live_node(f.store(), node)->text), "");
  EXPECT_EQ(f.store().pending.size(), pending);
  // The slot is read by index because its page outlives the roll back; the record in it is vacant
  // again.
  EXPECT_EQ(slot_record(f.store(), second.index)->state, StoreSlotRecord::kVacant);
  // The first node holds index 0, so 1 is the next fresh index, as it was at the mark.
  EXPECT_EQ(f.store().allocator.next_fresh, 1u);
  EXPECT_EQ(*create_core_node(ctx, "b"), second);  // the index is handed out again
}

}  // namespace
}  // namespace telso
