/*
 * Runs whole turns through the real steps and checks what a commit publishes, what it refuses and
 * what it leaves behind. Most tests publish a small tree first, take the scene changes to clear
 * those of the setup, then run one turn and compare child lists, records, slots and the next
 * change set. Refused turns have to leave the lists, version, logs and slots as they were. The
 * last two tests cover the outcome of a turn, through a hand-built turn slot and by closing a
 * journal entry directly.
 */
#include "engine/core/journal/commit_turn.h"

#include <gtest/gtest.h>

#include "engine/core/journal/tests/commit_harness.h"
#include "engine/core/journal/turn_outcome.h"

namespace telso {
namespace {

using namespace commit_testing;

// Matches the id with_children gives the root: index 0 in its first generation.
constexpr CoreId kRoot{0, 1};

// A root with children 1..n, published.
void with_children(Harness& h, std::uint32_t n) {
  // Everything happens in one turn. Child i goes in at i - 1, the end of the list left by the
  // splice before it, so n = 3 gives 1, 2, 3.
  ASSERT_TRUE(h.turn([n](CoreState& c) {
                 create_node(c, kRoot);
                 for (std::uint32_t i = 1; i <= n; ++i) {
                   create_node(c, {i, 1});
                   splice(c, kRoot, SpliceReplace{{CoreId{i, 1}}, i - 1, 0});
                 }
               }).ok());
}

// A committed result has no error to read, so 255 stands for it.
std::uint8_t code_of(const TurnResult& r) {
  return r.ok() ? 255 : r.error().code;
}

TEST(CommitTurn, ListChangesAndTheirCost) {
  // One child into an empty list: 8 for its position and 21 for its run.
  // (The nodes are published first: a node's own records cost apart.)
  Harness empty;
  ASSERT_TRUE(empty
                  .turn([](CoreState& c) {
                    create_node(c, kRoot);
                    create_node(c, {1, 1});
                  })
                  .ok());
  // The pending cost is a running total, so it is read after the nodes are published and only the
  // difference made by the splice is compared.
  const std::uint64_t before = empty.core.lists.pending_cost;
  ASSERT_TRUE(
      empty.turn([](CoreState& c) {
             splice(c, kRoot, SpliceReplace{{CoreId{1, 1}}, 0, 0});
           })
          .ok());
  EXPECT_EQ(empty.core.lists.pending_cost - before, 29u);
  EXPECT_EQ(children_of(empty.core.lists, 0), (std::vector<CoreId>{{1, 1}}));

  // A move there and back, in two batches, changes nothing.
  Harness moved;
  with_children(moved, 3);
  (void)take_scene_changes(moved.core);
  const std::uint64_t version = moved.core.scene.version;
  const std::uint64_t turns = moved.core.plan_state->turn_counter;
  ASSERT_TRUE(moved
                  .turn([](CoreState& c) {
                    // The children 1, 2, 3 become 2, 3, 1, and the second batch takes the child at
                    // 2 back to 0. The commit judges the list by its final state, so neither the
                    // scene version nor the turn counter moves.
                    splice(c, kRoot, SpliceMove{0, 1, 2});
                    splice(c, kRoot, SpliceMove{2, 1, 0});
                  })
                  .ok());
  EXPECT_EQ(moved.core.scene.version, version);
  EXPECT_EQ(moved.core.plan_state->turn_counter, turns);
  EXPECT_TRUE(take_scene_changes(moved.core).empty());
  // A real move is published, and only the moved list is a reordered parent.
  ASSERT_TRUE(moved.turn([](CoreState& c) { splice(c, kRoot, SpliceMove{0, 1, 2}); }).ok());
  EXPECT_EQ(children_of(moved.core.lists, 0), (std::vector<CoreId>{{2, 1}, {3, 1}, {1, 1}}));
  const SceneChangeSet changes = take_scene_changes(moved.core);
  EXPECT_EQ(changes.reordered_parents, (std::vector<CoreId>{kRoot}));
  EXPECT_TRUE(changes.created.empty());
  // The order is published in the scene's trie as well as kept in the core's lists, and both must
  // show the move.
  const auto* order = moved.core.scene.children.find(kRoot.identity_key());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(ids_of(downcast<SceneChildOrder>(order->get())->ids), children_of(moved.core.lists, 0));
}

// Each case runs one bad body on a fresh tree of a root and two children. Besides the code, the
// shared checks at the end require that nothing of the turn remains, whichever step refused it.
TEST(CommitTurn, Refusals) {
  struct Case {
    const char* name;
    std::function<void(CoreState&)> body;
    CoreStatus code;
  };
  const std::vector<Case> cases = {
      {"a batch of another store",
       [](CoreState& c) {
         splice(c, kRoot, SpliceMove{0, 1, 1});
         // splice has filled in a valid batch, so spoiling this single field makes it the reason
         // for the refusal. The next two cases do the same with the version and the owner.
         c.demand.splice_batches.back().store = 5;
       },
       CoreStatus::StaleBase},
      {"a batch against an older version",
       [](CoreState& c) {
         splice(c, kRoot, SpliceMove{0, 1, 1});
         c.demand.splice_batches.back().base_version -= 1;
       },
       CoreStatus::StaleBase},
      {"a batch of another owner",
       [](CoreState& c) {
         splice(c, kRoot, SpliceMove{0, 1, 1});
         c.demand.splice_batches.back().owner = 3;
       },
       CoreStatus::StaleBase},
      {"a position past the list",
       [](CoreState& c) {
         // The list holds two children, so only positions 0 and 1 can be moved from.
         splice(c, kRoot, SpliceMove{5, 1, 0});
       },
       CoreStatus::StaleBase},
      {"a parent index past the node table",
       [](CoreState& c) {
         splice(c, {70000, 1}, SpliceReplace{{CoreId{9, 1}}, 0, 0});
       },
       CoreStatus::OutOfBounds},
      {"a record after its node was removed",
       [](CoreState& c) {
         // Records are applied in the order they were queued, so the write finds its node already
         // removed by the same turn.
         remove_node(c, {2, 1});
         set_value_a(c, {2, 1}, 4);
       },
       CoreStatus::StaleSlot},
      {"a record of an older generation",
       [](CoreState& c) {
         // The node at index 2 is live in generation 1, so an id with generation 7 names a node
         // that is not there.
         set_value_a(c, {2, 7}, 4);
       },
       CoreStatus::StaleSlot},
      {"a record of a node without a primary record",
       [](CoreState& c) {
         // Makes the slot live by hand and leaves out the primary record that create_node would
         // queue, which shows that a live slot alone does not make a node.
         NodeSlot slot;
         slot.state = NodeSlot::State::Live;
         slot.generation = 1;
         (void)write_node_slot(c, 40, slot);
         set_value_a(c, {40, 1}, 4);
       },
       CoreStatus::StaleSlot},
      {"more outputs than the budget",
       [](CoreState& c) {
         // Two outputs against a limit of one. The child lists and nodes are left alone, so the
         // budget is the only cause.
         c.journal_budget.max_outputs = 1;
         c.demand.emitted = {1, 2};
       },
       CoreStatus::AllocationRefused},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    with_children(h, 2);
    const std::vector<CoreId> before = children_of(h.core.lists, 0);
    const std::uint64_t version = h.core.scene.version;
    EXPECT_EQ(code_of(h.turn(k.body)), static_cast<std::uint8_t>(k.code));
    EXPECT_EQ(children_of(h.core.lists, 0), before);
    EXPECT_EQ(h.core.scene.version, version);
    EXPECT_TRUE(h.core.demand.splice_batches.empty());
    EXPECT_TRUE(h.core.demand.records.empty());
    EXPECT_TRUE(h.core.demand.delta_log.undo.empty());
    // This matters most for the case that removes node 2: its slot has to be live again after the
    // refusal.
    EXPECT_EQ(h.core.node_slots.pages[0][2].state, NodeSlot::State::Live);
  }
}

TEST(CommitTurn, RemovedNodesFreeOrRetireTheirSlots) {
  Harness h;
  with_children(h, 2);
  (void)take_scene_changes(h.core);
  // Node 5 is made and removed in one turn: never published, free at once.
  // Node 2 was published: its slot waits in the retired queue with the turn.
  ASSERT_TRUE(h.turn([](CoreState& c) {
                 // Node 5 is never spliced into a list, so its creation and removal cancel out
                 // within the turn.
                 create_node(c, {5, 1});
                 remove_node(c, {5, 1});
                 // Position 1 holds node 2. Taking it out of the list and queuing its removal are
                 // separate writes, and the turn makes both.
                 splice(c, kRoot, SpliceReplace{{}, 1, 1});
                 remove_node(c, {2, 1});
               }).ok());
  const std::uint64_t turn = h.core.plan_state->turn_counter;
  const NodeSlot& never = h.core.node_slots.pages[0][5];
  EXPECT_EQ(never.state, NodeSlot::State::Free);
  // The generation moves from 1 to 2 when the slot is freed, so an old id {5, 1} cannot match a
  // node made there later.
  EXPECT_EQ(never.generation, 2u);
  EXPECT_EQ(h.core.node_slots.free, (SlotLink{true, 5}));
  const NodeSlot& published = h.core.node_slots.pages[0][2];
  // As the only retired slot it is both head and end of the queue. Its value records the turn that
  // retired it.
  EXPECT_EQ(published.state, NodeSlot::State::RetiredLast);
  EXPECT_EQ(published.value, turn);
  EXPECT_EQ(h.core.node_slots.retired_head, (SlotLink{true, 2}));
  EXPECT_FALSE(published_record(h.core.scene, 2).has_value());
  EXPECT_EQ(children_of(h.core.lists, 0), (std::vector<CoreId>{{1, 1}}));
  const SceneChangeSet changes = take_scene_changes(h.core);
  // Node 5 is missing here because no published version ever held it.
  EXPECT_EQ(changes.removed, (std::vector<CoreId>{{2, 1}}));
  EXPECT_EQ(changes.reordered_parents, (std::vector<CoreId>{kRoot}));

  // A second retired slot is linked behind the first.
  ASSERT_TRUE(h.turn([](CoreState& c) {
                 splice(c, kRoot, SpliceReplace{{}, 0, 1});
                 remove_node(c, {1, 1});
               }).ok());
  EXPECT_EQ(h.core.node_slots.pages[0][2].state, NodeSlot::State::Retired);
  // Slot 2 was the end of the queue. It now links to slot 1 and gives up the RetiredLast state,
  // while the head stays where it was.
  EXPECT_EQ(h.core.node_slots.pages[0][2].link, 1u);
  EXPECT_EQ(h.core.node_slots.retired_tail, (SlotLink{true, 1}));
  // With its last child gone the root has no entry in the trie at all, rather than an entry with
  // an empty order.
  EXPECT_FALSE(h.core.scene.children.find(kRoot.identity_key()));
  EXPECT_EQ(take_scene_changes(h.core).removed, (std::vector<CoreId>{{1, 1}}));
}

TEST(CommitTurn, PropertyChangesRepublishOnlyWhatChanged) {
  Harness h;
  with_children(h, 2);
  (void)take_scene_changes(h.core);
  ASSERT_TRUE(h.turn([](CoreState& c) { set_value_a(c, {1, 1}, 40); }).ok());
  const auto record = published_record(h.core.scene, 1);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(published_value_a(*record), 40u);
  const SceneChangeSet changes = take_scene_changes(h.core);
  ASSERT_EQ(changes.changed.size(), 1u);
  EXPECT_EQ(changes.changed[0].node, (CoreId{1, 1}));
  // Setting value A marks the record alone; the layout result further down marks the placement
  // alone. Consumers of the change set can tell the two apart.
  EXPECT_EQ(changes.changed[0].changes, kChangedRecord);

  // The same value again: the handles are equal and nothing is published.
  const std::uint64_t version = h.core.scene.version;
  ASSERT_TRUE(h.turn([](CoreState& c) { set_value_a(c, {1, 1}, 40); }).ok());
  EXPECT_EQ(h.core.scene.version, version);
  EXPECT_TRUE(take_scene_changes(h.core).empty());

  // A layout result is a placement change of the node alone.
  ASSERT_TRUE(h.turn([](CoreState& c) {
                 // Written straight to the seam, without a demand record, and still picked up by
                 // the commit. The generation must be that of the node at index 2.
                 SeamLayoutRecord r;
                 r.state = 0;
                 r.generation = 1;
                 r.last_result.width = 640;
                 ASSERT_EQ(write_layout_record(c, 2, r), CoreStatus::Success);
               }).ok());
  const SceneChangeSet placed = take_scene_changes(h.core);
  ASSERT_EQ(placed.changed.size(), 1u);
  EXPECT_EQ(placed.changed[0].node, (CoreId{2, 1}));
  EXPECT_EQ(placed.changed[0].changes, kChangedPlacement);
}

TEST(CommitTurn, AFullNodeTableStillTakesChanges) {
  // Every index holds a node: replacing a record needs a pool entry while
  // the published version still holds the old one.
  Harness h;
  ASSERT_TRUE(h.turn([](CoreState& c) {
                 for (std::uint32_t i = 0; i < kIndexLimit; ++i) create_node(c, {i, 1});
               }).ok());
  ASSERT_EQ(h.core.scene.nodes.count, kIndexLimit);
  // This copy keeps the old version alive during the next turn, so the replaced record cannot give
  // up its pool entry first. The table therefore needs room beyond kIndexLimit records.
  const SceneDelta before = h.core.scene;
  ASSERT_TRUE(h.turn([](CoreState& c) { set_value_a(c, {40000, 1}, 3); }).ok());
  EXPECT_EQ(published_value_a(*published_record(h.core.scene, 40000)), 3u);
  // The old version must not see the new value, which shows that the record was replaced and not
  // written in place.
  EXPECT_EQ(published_value_a(*published_record(before, 40000)), std::nullopt);
}

TEST(TurnOutcome, ScopesAndTheirSlots) {
  Harness h;
  TurnSlotTable& slots = h.core.turn_slots;
  slots.kind_zero_owner = 9;
  slots.pages.emplace_back();
  TurnScope scope;
  scope.kind = 0;
  scope.owner = 9;
  scope.key = 4;
  scope.slot_index = 3;
  scope.slot_generation = 2;
  scope.pending = 1;
  scope.outcome_seq = 10;
  // The slot is set up by hand to await outcome 10 of exactly this scope. Index 3, generation 2,
  // owner and key agree with the scope, so later refusals come from the one thing each step
  // changes.
  TurnSlot& slot = slots.pages[0][3];
  slot.scope = scope;
  slot.scope.pending = 1;
  slot.generation = 2;
  slot.holder = std::make_shared<TurnSlotHolder>();
  slots.open_phase_zero = 1;

  // A success answering the awaited outcome advances its sequence once.
  ASSERT_TRUE(h.turn([](CoreState&) {}, scope).ok());
  // The sequence goes from 10 to 11, so the same scope cannot answer twice; the next turn repeats
  // it and is refused.
  EXPECT_EQ(slot.scope.outcome_seq, 11u);
  EXPECT_EQ(slot.holder->status, CoreStatus::Success);
  EXPECT_EQ(h.core.journal.entries.back().scope.slot_index, 3u);
  // The old sequence no longer answers it: reason 4, and the turn is undone.
  const TurnResult stale = h.turn([](CoreState& c) { create_node(c, {8, 1}); }, scope);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().kind, TurnError::Kind::Door);
  EXPECT_EQ(stale.error().code, 4);
  EXPECT_FALSE(published_record(h.core.scene, 8).has_value());

  // The current sequence answers it again.
  scope.outcome_seq = 11;
  // A second reference to the holder, since closing the slot clears its own and the final status
  // could not be read otherwise.
  const auto holder = slot.holder;
  ASSERT_TRUE(h.turn([](CoreState&) {}, scope).ok());
  EXPECT_EQ(slot.scope.outcome_seq, 12u);
  scope.outcome_seq = 12;
  scope.pending = 0;
  // Not awaiting: the slot awaits one, so reason 4.
  EXPECT_EQ(check_turn_slot(slots, scope, {0, 12, 0}), TurnSlotCheck::Outcome);
  // Compared with {1, 12, 0}, the check above changes the first number and this one the last. The
  // two after it change the key and the table's closed flag, so each result has a single cause.
  EXPECT_EQ(check_turn_slot(slots, scope, {1, 12, 1}), TurnSlotCheck::Phase);
  TurnScope other = scope;
  other.key = 5;
  EXPECT_EQ(check_turn_slot(slots, other, {1, 12, 0}), TurnSlotCheck::Missing);
  slots.closed = true;
  EXPECT_EQ(check_turn_slot(slots, scope, {1, 12, 0}), TurnSlotCheck::Closed);
  slots.closed = false;

  // A failed turn closes the slot with its code and frees it.
  scope.pending = 1;
  // Node 30 was never created, so the commit refuses the write as StaleSlot. That code reaches the
  // turn's result and the holder alike.
  const TurnResult trapped = h.turn([](CoreState& c) { set_value_a(c, {30, 1}, 1); }, scope);
  ASSERT_FALSE(trapped.ok());
  EXPECT_EQ(trapped.error().code, static_cast<std::uint8_t>(CoreStatus::StaleSlot));
  EXPECT_EQ(holder->status, CoreStatus::StaleSlot);
  EXPECT_EQ(slot.scope.kind, 2u);
  EXPECT_FALSE(slot.holder);
  // Raising the generation from 2 to 3 makes any scope that still names generation 2 out of date
  // before the slot is used again.
  EXPECT_EQ(slot.generation, 3u);
  EXPECT_EQ(slots.free, (SlotLink{true, 3}));
  EXPECT_EQ(slots.open_phase_zero, 0u);
  EXPECT_EQ(h.core.last_failed_entry, h.core.journal.outcomes);
}

// Calls record_turn_outcome on a bare core with a single journal entry. The first outcome closes
// it with the journal's sequence, and the second finds no entry left and reports Full. The turn
// slots stay untouched because the scope is the default one.
TEST(TurnOutcome, UnscopedTurnsOnlyCloseTheEntryAndAFullJournalIsOne) {
  CoreState core;
  core.journal.entries.resize(1);
  core.journal.sequence = 6;
  ASSERT_FALSE(record_turn_outcome(core, TurnScope{}, CoreStatus::InvalidPlan).has_value());
  EXPECT_EQ(core.journal.entries[0].sequence, 6u);
  EXPECT_EQ(core.journal.entries[0].status, CoreStatus::InvalidPlan);
  EXPECT_EQ(core.last_failed_entry, 1u);
  const auto full = record_turn_outcome(core, TurnScope{}, CoreStatus::Success);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->kind, JournalCloseFailure::Kind::Full);
  EXPECT_TRUE(core.turn_slots.pages.empty());
}

}  // namespace
}  // namespace telso
