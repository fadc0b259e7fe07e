// Turns of random node creations, moves, removals and colour writes (as
// style properties and as style entries) over the store, failed at random,
// with the tree, the own entries and the inherited computed colours compared
// after every turn against a plain model.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/core/store/node_property.h"
#include "engine/core/store/node_style.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/store/tests/tree_model.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

// Both ways of writing the colour below use this key, so they set and remove the same entry on a
// node and can undo each other's writes.
constexpr std::uint16_t kColour = 3;

using namespace tree_model;

// Writes one line per node in exactly the form describe_store uses, because the two texts are
// compared as a whole. A change to the format has to be made in both. An own colour of 0 stands
// for none.
std::string describe_model(const Model& m) {
  std::ostringstream o;
  for (const auto& [id, n] : m) {
    o << id.index << ':' << id.generation << " own=" << (n.colour ? *n.colour : 0)
      << " computed=" << model_colour(m, id) << " [";
    for (CoreId c : n.children) o << c.index << ':' << c.generation << ' ';
    o << "]\n";
  }
  return o.str();
}

// Visits the ids the model knows, in the model's order, and follows each node's sibling links for
// its children. A node the store has lost is written as missing, which the model's text never
// contains, so the comparison fails.
std::string describe_store(const CoreStoreParts& store, const Model& m) {
  std::ostringstream o;
  for (const auto& [id, unused] : m) {
    const NodeRecord* r = live_node(store, id);
    if (r == nullptr) {
      o << id.index << " missing\n";
      continue;
    }
    const std::optional<StyleWrite> own = node_style_value(store, id, kColour);
    // A node with no computed style yet counts as having the default one.
    o << id.index << ':' << id.generation << " own=" << (own ? own->value.first : 0)
      << " computed=" << (r->computed ? r->computed->colour : default_computed_style().colour)
      << " [";
    for (NodeLink c = r->first_child; c.present; c = live_node(store, c.id)->next) {
      o << c.id.index << ':' << c.id.generation << ' ';
    }
    o << "]\n";
  }
  return o.str();
}

// The buffer fits # with six digits and the closing null, so the colour must be below 0x1000000.
// Leading zeros are kept: 0xab12 becomes #00ab12.
std::string hex_colour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

// Each turn applies one to five random changes to the store and to a copy of the model, then
// either rolls the store back or commits both. The seed is fixed, so a failure comes back with the
// same round and turn.
TEST(StoreTurnsModel, RandomTurnsKeepTheTreeAndItsInheritedColours) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    StoreFixture f;
    auto ctx = f.context();
    Model model;
    const CoreId root = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    model[root] = {};
    for (int turn = 0; turn < 60; ++turn) {
      SCOPED_TRACE(turn);
      // Taken before the mark and before any change, as the text the store must return to if the
      // turn is rolled back.
      const std::string before = describe_store(f.store(), model);
      const StoreMark mark = store_mark(f.store());
      // Changes go into a copy. A turn that is rolled back simply drops it, and the old model is
      // still right.
      Model next = model;
      const int ops = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < ops; ++k) {
        // Gathered anew for every change, since the one before may have added or removed a node.
        // It is not empty, because the root is never removed.
        std::vector<CoreId> live;
        for (const auto& [id, n] : next) live.push_back(id);
        const CoreId pick = live[rng() % live.size()];
        switch (rng() % 5) {
          case 0:  // a new child of `pick`
            // Stops growing the tree at 40 nodes; beyond that this choice does nothing.
            if (next.size() < 40) mount_random_child(ctx, next, pick, "", rng);
            break;
          case 1:  // a child of `pick` moved
            move_random_child(f.store(), next, pick, rng);
            break;
          case 2:  // `pick` removed, when it is a leaf other than the root
            remove_leaf(f.store(), next, pick, root);
            break;
          case 3: {  // the colour as a style property, or " inherit " removing it
            const bool remove = rng() % 4 == 0;
            const std::uint32_t rgb = rng() % 0x1000000;
            // The word is written with spaces around it, so reading the literal has to cope with
            // them.
            const std::string literal = remove ? " inherit " : hex_colour(rgb);
            // The style key sits in the upper 16 bits: 3 << 16 with the low part 0x8005 gives
            // 0x38005.
            const std::uint32_t descriptor = 5u | 0x8000u | std::uint32_t{kColour} << 16;
            ASSERT_EQ(
                set_node_property(ctx, descriptor, pick, {PropertyLiteral::Kind::Text, literal}),
                CoreStatus::Success);
            // A colour of six digits has no alpha, so full alpha is expected in the low byte:
            // #12ab34 is stored as 0x12ab34ff.
            next[pick].colour = remove ? std::nullopt : std::optional(rgb << 8 | 0xFF);
            break;
          }
          // Writes the colour word directly, without a literal to read, and must leave the same
          // kind of entry as the case above.
          default: {  // the colour as a style entry, set or removed
            const bool remove = rng() % 3 == 0;
            const std::uint32_t rgba = (rng() % 0x1000000) << 8 | 0xFF;
            const StyleWrite write = remove ? StyleWrite{kStyleWriteRemove, 0, {}}
                                            : StyleWrite{0, 0, word_value(StyleKind::Rgba, rgba)};
            ASSERT_EQ(set_node_style_entry(ctx, pick, kColour, write), CoreStatus::Success);
            next[pick].colour = remove ? std::nullopt : std::optional(rgba);
            break;
          }
        }
      }
      // About one turn in four is undone, whatever mixture of changes it held.
      if (rng() % 4 == 0) {
        store_roll_back(f.store(), mark);
        ASSERT_EQ(describe_store(f.store(), model), before);
      } else {
        model = std::move(next);
        store_end_committed_turn(f.store());
        // A committed turn must leave nothing waiting, so the next mark starts from an empty
        // journal and can't undo this turn.
        ASSERT_TRUE(f.store().pending.empty() && f.store().journal.empty());
      }
      // Runs after both outcomes. Since the computed colour is part of the text, this also
      // compares inheritance on every node, not just on those written.
      ASSERT_EQ(describe_store(f.store(), model), describe_model(model));
    }
  }
}

}  // namespace
}  // namespace telso
