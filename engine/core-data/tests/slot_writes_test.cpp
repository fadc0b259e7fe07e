/*
 * Exercises the slot writers against a fake core. The write tests build a store of base values, an
 * empty override set and a FakeSlotCore, write, and then check both the value now visible and the
 * calls the core recorded. Overrides and core are mostly carried from one write to the next within
 * a test, so the order of the writes matters and later counts include earlier calls. The last test
 * is separate: it appends bytecode bodies to a plan and scans them for the resources they name.
 */
#include "engine/core-data/slot_writes.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/skeleton/fakes/fake_slot_core.h"
#include "plan/assembler.h"
#include "plan/opcode.h"

namespace telso {
namespace {

using fakes::FakeSlotCore;

// A node without children; its number is what shows up in core.derived once the tree is walked.
DependentNode leaf(std::uint32_t d) {
  DependentNode node;
  node.derived = d;
  return node;
}

// Every slot has the base value number 0, so writing number 0 is either no change or a return to
// base.
PlanSlotStore store_of(std::size_t n) {
  PlanSlotStore store;
  store.slots.resize(n);
  for (auto& s : store.slots) s.value = Value::number(0);
  return store;
}

TEST(WritePlanSlot, EqualValuesAreSkippedAndAReturnToBaseLeavesNoOverride) {
  PlanSlotStore store = store_of(2);
  // Tree: root -> {inner -> {3, 4}, 5}: depth first in list order.
  DependentNode inner;
  inner.children = {leaf(3), leaf(4)};
  DependentNode root;
  root.children = {inner, leaf(5)};
  store.slots[1].dependents = root;
  FakeSlotCore core;
  TurnOverrides overrides;

  // The slot has no override yet, so the write is compared with the base value 0, found equal, and
  // no dependent is told.
  EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(0)), CoreStatus::Success);
  EXPECT_TRUE(core.derived.empty());
  EXPECT_TRUE(overrides.empty());

  EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(7)), CoreStatus::Success);
  EXPECT_EQ(core.derived, (std::vector<std::uint32_t>{3, 4, 5}));
  ASSERT_TRUE(overrides.contains(1));
  EXPECT_TRUE(value_equals_or_false(current_slot_value(overrides, store, 1), Value::number(7)));

  // Compared with the override 7, not with the base 0, so the repeat is skipped and the three
  // marks from before stay three.
  EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(7)), CoreStatus::Success);
  EXPECT_EQ(core.derived.size(), 3u);
  EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(8)), CoreStatus::Success);
  // Going back to base removes the override but is still a change for the dependents: 3 marks each
  // for 7, 8 and 0 make 9.
  EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(0)), CoreStatus::Success);
  EXPECT_EQ(core.derived.size(), 9u);  // once per change: 7, 8, back to 0
  EXPECT_TRUE(overrides.empty());
  EXPECT_TRUE(core.dirty.empty());  // not bound to the core
}

TEST(WritePlanSlot, CoreBoundSlotsAskTheDemandGraphOnDepartureAndReturnOnly) {
  PlanSlotStore store = store_of(1);
  store.slots[0].flags = kSlotBoundToCore;
  store.slots[0].core_slot = 42;
  FakeSlotCore core;
  TurnOverrides overrides;
  ASSERT_EQ(write_plan_slot(overrides, store, core, 0, Value::number(1)), CoreStatus::Success);
  ASSERT_EQ(write_plan_slot(overrides, store, core, 0, Value::number(2)), CoreStatus::Success);
  // From base 0, the write of 1 departs, 2 moves between two overrides and asks nothing, and 0
  // returns. Core slot 42 is therefore marked twice, with a pending entry of true for the
  // departure and false for the return.
  ASSERT_EQ(write_plan_slot(overrides, store, core, 0, Value::number(0)), CoreStatus::Success);
  EXPECT_EQ(core.dirty, (std::vector<std::uint64_t>{42, 42}));
  EXPECT_EQ(core.pending, (std::vector<PendingCoreSlotWrite>{{42, true, 1}, {42, false, 1}}));
}

// Each row prepares one reason for the core to refuse. The refused write must return that reason's
// status and leave no override behind.
TEST(WritePlanSlot, CoreRefusalsAreStickyAndDropTheValue) {
  struct Case {
    const char* name;
    void (*set)(FakeSlotCore&);
    CoreStatus expected;
  };
  const Case cases[] = {
      {"demand phase", [](FakeSlotCore& c) { c.demand_phase = true; }, CoreStatus::InvalidPhase},
      {"refuses writes", [](FakeSlotCore& c) { c.demand.accepts_writes = false; },
       CoreStatus::TypeMismatch},
      {"earlier failure", [](FakeSlotCore& c) { c.sticky = CoreStatus::OutOfBounds; },
       CoreStatus::OutOfBounds},
      {"failed record",
       [](FakeSlotCore& c) {
         c.demand = {2, CoreStatus::OutOfBounds, true};
       },
       CoreStatus::OutOfBounds},
      {"mark refused", [](FakeSlotCore& c) { c.mark_refusal = CoreStatus::AllocationRefused; },
       CoreStatus::AllocationRefused},
      {"pending list full",
       [](FakeSlotCore& c) { c.append_refusal = CoreStatus::AllocationRefused; },
       CoreStatus::AllocationRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanSlotStore store = store_of(2);
    // Both slots are bound because the second write of each case goes to slot 1, which the first
    // write never touched.
    for (auto& s : store.slots) s.flags = kSlotBoundToCore;
    FakeSlotCore core;
    c.set(core);
    TurnOverrides overrides;
    EXPECT_EQ(write_plan_slot(overrides, store, core, 0, Value::number(1)), c.expected);
    EXPECT_TRUE(overrides.empty());
    const CoreStatus sticky = core.sticky;
    // A new core that keeps only the sticky status has none of the row's other settings, so a
    // second refusal can come only from that status.
    core = FakeSlotCore{};
    core.sticky = sticky;
    // Every later core-bound write of the turn answers the same status.
    EXPECT_EQ(write_plan_slot(overrides, store, core, 1, Value::number(1)), c.expected);
    EXPECT_TRUE(core.pending.empty());
  }
  // The slot-writing step of the demand phase writes core-bound slots.
  PlanSlotStore store = store_of(1);
  store.slots[0].flags = kSlotBoundToCore;
  FakeSlotCore core;
  // The demand phase alone gave InvalidPhase in the first row; with the slot-writing step also
  // set, the same write succeeds and leaves one pending entry.
  core.demand_phase = true;
  core.slot_writing_step = true;
  TurnOverrides overrides;
  EXPECT_EQ(write_plan_slot(overrides, store, core, 0, Value::number(1)), CoreStatus::Success);
  EXPECT_EQ(core.pending.size(), 1u);
}

// Store, book and layout that agree on one numbering: four slots per resource from 10, then the
// error slots, then the pages from 30.
struct NotifyFixture {
  NotifyFixture() {
    DataBookParts parts;
    parts.plan = b.shared();
    parts.resources.resize(3);
    // Resources that own an error slot, in slot order. The position in this list picks the slot,
    // not the resource number: resource 0 has 28, resource 2 has 29, and resource 1 has none.
    parts.error_slots = {0, 2};
    book = std::make_unique<SessionDataBook>(std::move(parts));
    // Resources 0..2 at 10..21; the two error slots at 28 and 29, pages at 30.
    store = store_of(40);
    for (std::uint32_t s = 10; s < 22; ++s) store.slots[s].value = Value::boolean(false);
    store.slots[28].value = Value::none();
    store.slots[29].value = Value::none();
  }
  testing::BookPlan b;
  std::unique_ptr<SessionDataBook> book;
  PlanSlotStore store;
  // First resource slot and first page slot. The error slots are found back from the pages: two of
  // them put the first at 30 - 2 = 28.
  DataSlotLayout layout{10, 30};
  FakeSlotCore core;
  TurnOverrides overrides;

  // Reads the override when there is one and the base value otherwise, so a skipped write reads
  // the same as one that was made.
  const Value& slot(std::uint32_t s) const { return current_slot_value(overrides, store, s); }
};

TEST(WriteSlotAndNotify, AValueWritesItsFlagsErrorSlotAndValue) {
  NotifyFixture f;
  // Resource 2 starts at 10 + 2 * 4 = 18, so its slots are 18 to 21. Only 18 and 21 move away from
  // the fixture's values; 19, 20 and 29 end as they began.
  ASSERT_EQ(write_slot_and_notify(f.layout, f.overrides, f.store, f.core, f.book.get(), 2,
                                  {false, Value::number(5)}),
            CoreStatus::Success);
  EXPECT_TRUE(value_equals_or_false(f.slot(18), Value::number(5)));
  EXPECT_TRUE(value_equals_or_false(f.slot(19), Value::boolean(false)));
  EXPECT_TRUE(value_equals_or_false(f.slot(20), Value::boolean(false)));
  EXPECT_TRUE(value_equals_or_false(f.slot(21), Value::boolean(true)));
  EXPECT_TRUE(value_equals_or_false(f.slot(29), Value::none()));
}

TEST(WriteSlotAndNotify, AnErrorLeavesTheValueSlotAndFillsTheErrorSlot) {
  NotifyFixture f;
  Value error = Value::record({Value::text("error"), Value::text("it failed"), Value::text("")});
  ASSERT_EQ(
      write_slot_and_notify(f.layout, f.overrides, f.store, f.core, f.book.get(), 2, {true, error}),
      CoreStatus::Success);
  // An error does not touch the value slot, so plan code can still read the value from before the
  // failure.
  EXPECT_FALSE(f.overrides.contains(18));
  EXPECT_TRUE(value_equals_or_false(f.slot(20), Value::boolean(true)));
  EXPECT_TRUE(value_equals_or_false(f.slot(21), Value::boolean(false)));  // no current request
  // The error is wrapped in some, which keeps it apart from the none that stands for no error.
  EXPECT_TRUE(value_equals_or_false(f.slot(29), Value::some(error)));
  // Resource 1 has no error slot: nothing below the pages changes.
  ASSERT_EQ(
      write_slot_and_notify(f.layout, f.overrides, f.store, f.core, f.book.get(), 1, {true, error}),
      CoreStatus::Success);
  // Slot 28 belongs to resource 0, so a failure of resource 1 must not land there.
  EXPECT_FALSE(f.overrides.contains(28));
  // Without a book the book flag of an error is false and no error slot is written.
  ASSERT_EQ(
      write_slot_and_notify(f.layout, f.overrides, f.store, f.core, nullptr, 0, {true, error}),
      CoreStatus::Success);
  // Resource 0 does have error slot 28 in the book, so it stays untouched here only because no
  // book was passed.
  EXPECT_FALSE(f.overrides.contains(28));
}

TEST(StagePageFailures, WritesEachPairAndNoneWithoutFailure) {
  NotifyFixture f;
  Value failure = Value::record({Value::text("offline"), Value::text("m"), Value::text("")});
  // Each entry fills two slots from 30 + 2 * index: its number as a boolean, then its failure or
  // none. Index 0 gives 30 and 31, index 1 gives 32 and 33. Page slots start as number 0, so the
  // none in 31 has to be written.
  std::vector<StagedPageEntry> entries = {{0, 1, std::nullopt}, {1, 0, failure}};
  ASSERT_EQ(stage_page_failures(f.layout, f.overrides, f.store, f.core, entries),
            CoreStatus::Success);
  EXPECT_TRUE(value_equals_or_false(f.slot(30), Value::boolean(true)));
  EXPECT_TRUE(value_equals_or_false(f.slot(31), Value::none()));
  EXPECT_TRUE(value_equals_or_false(f.slot(32), Value::boolean(false)));
  EXPECT_TRUE(value_equals_or_false(f.slot(33), Value::some(failure)));
}

TEST(CodeScans, FailureResourcesAreCollectedSortedAndLoadIndexFound) {
  testing::BookPlan b;
  Plan& plan = b.plan;
  auto add_body = [&](std::vector<std::uint8_t> bytes) {
    // The offset is the code length before the append, so the range must be taken before the
    // insert below.
    CodeRange range{static_cast<std::uint32_t>(plan.code.size()),
                    static_cast<std::uint32_t>(bytes.size())};
    plan.code.insert(plan.code.end(), bytes.begin(), bytes.end());
    return range;
  };
  CodeRange first = add_body(Assembler()
                                 .emit(Opcode::FailureResource, {Operand::idx(3)})
                                 .emit(Opcode::FailureResource, {Operand::idx(1)})
                                 .ret()
                                 .finish());
  // Names resource 3 again and puts another instruction after it, which the scan has to step over.
  CodeRange second = add_body(
      Assembler().emit(Opcode::FailureResource, {Operand::idx(3)}).number(1).ret().finish());
  // Both scans add to the same set, so 3 is kept once although both bodies name it, and 1 sorts
  // first although it was emitted later.
  std::set<std::uint64_t> sink;
  collect_failure_resources(plan, first.offset, first.length, sink);
  collect_failure_resources(plan, second.offset, second.length, sink);
  EXPECT_EQ(sink, (std::set<std::uint64_t>{1, 3}));
  EXPECT_FALSE(plan_uses_load_index(plan));  // no row names the bodies
}

}  // namespace
}  // namespace telso
