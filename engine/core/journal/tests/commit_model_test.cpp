// Whole turns of random node creations, moves, removals, property and style
// writes
// over the real turn steps, committed or failed at random, with the
// published tree compared after every turn against a plain model, and kept
// versions compared again later.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/core/journal/tests/commit_harness.h"

namespace telso {
namespace {

using namespace commit_testing;

// Small on purpose for the model: 47 indexes are left beside the root, and each published node
// that is removed uses one up for the rest of the round. Index kSlots + 5 is never created, which
// the failing write relies on.
constexpr std::uint32_t kSlots = 48;

struct ModelNode {
  std::uint32_t generation = 0;
  std::optional<std::uint32_t> parent;  // an index
  std::optional<std::uint32_t> value_a;
  std::map<std::uint16_t, std::uint32_t> choices;  // style choices by key
  std::vector<CoreId> children;
};

// What the published tree should hold. Each turn edits a copy and adopts it only if the turn
// commits, so a failed turn also gives back the generations and indexes it had used.
struct Model {
  std::map<std::uint32_t, ModelNode> live;  // by index
  // Each index's next generation; an index whose node was published waits
  // retired and is not made again.
  std::array<std::uint32_t, kSlots> next_generation{};
  std::array<bool, kSlots> retired{};
};

// Writes one line per live node. Both maps iterate in key order, which gives the same order as the
// index loop and the key-ordered choices in describe_published, so the two texts can be compared
// directly.
std::string describe_model(const Model& m) {
  std::ostringstream o;
  for (const auto& [index, n] : m.live) {
    o << index << ':' << n.generation << " a=" << (n.value_a ? int(*n.value_a) : -1) << " {";
    for (const auto& [key, value] : n.choices) o << key << '=' << value << ' ';
    o << "} [";
    for (CoreId c : n.children) o << c.index << ':' << c.generation << ' ';
    o << "]\n";
  }
  return o.str();
}

// Writes the published tree in the format of describe_model. Any disagreement between the
// published structures adds a line that the model never writes, so an inner inconsistency fails
// the same text comparison as a wrong value.
std::string describe_published(const SceneDelta& scene, const ChildLists& lists) {
  std::ostringstream o;
  std::uint32_t records = 0;
  for (std::uint32_t index = 0; index < kSlots; ++index) {
    const auto record = published_record(scene, index);
    // Presence is kept apart from the node records, so both are looked up and have to agree for
    // each index, including those without a node.
    const bool present = lookup_shared_entry(*scene.presence, index).has_value();
    if (present != record.has_value()) o << "presence differs at " << index << '\n';
    if (!record) {
      if (!children_of(lists, index).empty()) o << "children of a removed node " << index << '\n';
      continue;
    }
    ++records;
    const auto a = published_value_a(*record);
    o << index << ':' << record->id.generation << " a=" << (a ? int(*a) : -1) << " {";
    for (const ChoiceEntry& e : published_choices(*record)) o << e.key << '=' << e.value << ' ';
    o << "} [";
    const std::vector<CoreId> children = children_of(lists, index);
    for (CoreId c : children) o << c.index << ':' << c.generation << ' ';
    o << "]\n";
    // The trie is searched by the node's full identity while the lists are searched by index. A
    // missing trie entry counts as an empty order, which is how a childless node is published.
    const auto* order = scene.children.find(record->id.identity_key());
    const std::vector<CoreId> in_trie =
        order ? ids_of(downcast<SceneChildOrder>(order->get())->ids) : std::vector<CoreId>{};
    if (in_trie != children) o << "children trie differs at " << index << '\n';
  }
  if (records != scene.nodes.count) o << "node count " << scene.nodes.count << '\n';
  return o.str();
}

// Copies of a published scene and its lists, with the text they gave at that time. Holding them
// while later turns write shows whether a commit alters a version that is still in use.
struct Kept {
  SceneDelta scene;
  ChildLists lists;
  std::string expected;
};

// One generator with a fixed seed drives all six rounds, so each round takes a different path and
// a failing run can be repeated. The trace gives the round and turn.
TEST(CommitModel, RandomTurnsPublishTheModelTree) {
  std::mt19937 rng(90210);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Harness h;
    Model model;
    // The first node at an index has generation 1. The root takes {0, 1} below, so index 0 then
    // moves on to 2.
    model.next_generation.fill(1);
    // The root, published.
    ASSERT_TRUE(h.turn([](CoreState& c) { create_node(c, {0, 1}); }).ok());
    model.live[0] = ModelNode{1, std::nullopt, std::nullopt, {}, {}};
    model.next_generation[0] = 2;
    std::vector<Kept> kept;

    for (int turn = 0; turn < 80; ++turn) {
      SCOPED_TRACE(turn);
      // Each operation is applied to this copy at once and also stored as a closure for the turn,
      // so the model and the core receive the same changes in the same order.
      Model next = model;
      std::vector<std::function<void(CoreState&)>> body;
      const int ops = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < ops; ++k) {
        // Rebuilt for each operation, so a later one can pick a node created earlier in the same
        // turn and cannot pick one already removed. The root is never removed, so the list is
        // never empty.
        std::vector<std::uint32_t> live;
        for (const auto& [index, n] : next.live) live.push_back(index);
        const std::uint32_t pick = live[rng() % live.size()];
        switch (rng() % 6) {
          case 0:
          case 1: {  // a new child of `pick`
            std::vector<std::uint32_t> free;
            for (std::uint32_t i = 1; i < kSlots; ++i)
              if (!next.live.count(i) && !next.retired[i]) free.push_back(i);
            // Leaving the switch here drops the operation from both the model and the body, so a
            // turn may end up with fewer changes than drawn, or none.
            if (free.empty()) break;
            const std::uint32_t index = free[rng() % free.size()];
            const CoreId id{index, next.next_generation[index]};
            ModelNode& parent = next.live[pick];
            const CoreId parent_id{pick, parent.generation};
            // The range includes the list's size, so the child can also be appended; for an empty
            // list the only position is 0.
            const auto at = static_cast<std::uint32_t>(rng() % (parent.children.size() + 1));
            parent.children.insert(parent.children.begin() + at, id);
            next.live[index] = ModelNode{id.generation, pick, std::nullopt, {}, {}};
            next.next_generation[index] += 1;
            // Captured by value, because the closure runs in the turn after these locals are gone.
            body.push_back([=](CoreState& c) {
              create_node(c, id);
              splice(c, parent_id, SpliceReplace{{id}, at, 0});
            });
            break;
          }
          case 2: {  // a move among `pick`'s children
            ModelNode& parent = next.live[pick];
            if (parent.children.empty()) break;
            const auto size = static_cast<std::uint32_t>(parent.children.size());
            const std::uint32_t from = rng() % size;
            // The target counts positions after the child has been taken out. With children a, b,
            // c, from 0 and to 2, erasing leaves b, c and inserting at 2 gives b, c, a, as
            // SpliceMove{0, 1, 2} does.
            const std::uint32_t to = rng() % size;
            const CoreId moved = parent.children[from];
            parent.children.erase(parent.children.begin() + from);
            parent.children.insert(parent.children.begin() + to, moved);
            const CoreId parent_id{pick, parent.generation};
            body.push_back([=](CoreState& c) { splice(c, parent_id, SpliceMove{from, 1, to}); });
            break;
          }
          case 3: {  // `pick` removed, when it is a leaf other than the root
            const ModelNode& node = next.live[pick];
            if (pick == 0 || !node.children.empty()) break;
            ModelNode& parent = next.live[*node.parent];
            const CoreId id{pick, node.generation};
            // The search finds the child because the model keeps a node's parent index and that
            // parent's child list in step.
            const auto at = static_cast<std::uint32_t>(
                std::find(parent.children.begin(), parent.children.end(), id) -
                parent.children.begin());
            parent.children.erase(parent.children.begin() + at);
            const CoreId parent_id{*node.parent, parent.generation};
            // Published before this turn: retired; made in this turn: free.
            const bool published = model.live.count(pick) != 0;
            if (published) next.retired[pick] = true;
            next.live.erase(pick);
            body.push_back([=](CoreState& c) {
              splice(c, parent_id, SpliceReplace{{}, at, 1});
              remove_node(c, id);
            });
            break;
          }
          case 4: {  // a style choice of `pick` set or removed
            const auto key = static_cast<std::uint16_t>(1 + rng() % 3);
            std::optional<std::uint32_t> value;
            // A third of the draws have no value and remove the choice, which may not have been
            // set. Values from 0 to 3 make rewriting the same value common.
            if (rng() % 3 != 0) value = static_cast<std::uint32_t>(rng() % 4);
            if (value) {
              next.live[pick].choices[key] = *value;
            } else {
              next.live[pick].choices.erase(key);
            }
            const CoreId id{pick, next.live[pick].generation};
            body.push_back([=](CoreState& c) { set_choice(c, id, key, value); });
            break;
          }
          default: {  // a property of `pick`
            const auto value = static_cast<std::uint32_t>(rng() % 4);
            next.live[pick].value_a = value;
            const CoreId id{pick, next.live[pick].generation};
            body.push_back([=](CoreState& c) { set_value_a(c, id, value); });
            break;
          }
        }
      }
      const bool fail = rng() % 4 == 0;
      const SceneDelta scene_before = h.core.scene;
      const std::string published_before = describe_published(h.core.scene, h.core.lists);
      const TurnResult r = h.turn([&](CoreState& c) {
        // The body's changes run before the refused write, so a failing turn has real work to
        // undo.
        for (auto& change : body) change(c);
        if (fail) {
          // A write after the turn's own changes that the commit refuses.
          set_value_a(c, {kSlots + 5, 1}, 1);
        }
      });
      ASSERT_EQ(r.ok(), !fail);
      if (fail) {
        EXPECT_EQ(describe_published(h.core.scene, h.core.lists), published_before);
        // Stricter than the text comparison: after a failed turn the scene must still have the
        // very root it had before, not an equal rebuilt one.
        EXPECT_EQ(h.core.scene.nodes.root, scene_before.nodes.root);
      } else {
        model = next;
      }
      // Checked after failed turns too, where the model is unchanged. It asserts, since later
      // turns build on this state and would only repeat the first difference.
      ASSERT_EQ(describe_published(h.core.scene, h.core.lists), describe_model(model));
      for (std::uint32_t i = 0; i < kSlots; ++i) {
        const NodeSlot* slot = node_slot_of(h.core, i);
        if (slot == nullptr) continue;
        if (model.live.count(i)) {
          EXPECT_EQ(slot->state, NodeSlot::State::Live) << i;
        } else if (model.retired[i]) {
          // Which of the two states it has depends on its place in the queue: the last retired
          // slot is RetiredLast and becomes Retired once another is linked behind it.
          EXPECT_TRUE(slot->state == NodeSlot::State::Retired ||
                      slot->state == NodeSlot::State::RetiredLast)
              << i;
        }
      }
      EXPECT_TRUE(h.core.demand.records.empty());
      EXPECT_TRUE(h.core.demand.splice_batches.empty());
      // Keeps turns 0, 10 and so on to 70, eight versions a round, whether or not that turn
      // committed.
      if (turn % 10 == 0) kept.push_back({h.core.scene, h.core.lists, describe_model(model)});
    }
    // Versions published earlier are as they were.
    for (const Kept& k : kept) EXPECT_EQ(describe_published(k.scene, k.lists), k.expected);
  }
}

}  // namespace
}  // namespace telso
