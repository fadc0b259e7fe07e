// Turns of random node creations, moves, removals and colour writes (as
// style properties and as style entries) over the store, failed at random,
// with the tree, the own entries and the inherited computed colours compared
// after every turn against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/core/store/node_property.h"
#include "engine/core/store/node_style.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

constexpr std::uint16_t kColour = 3;

struct ModelNode {
  std::optional<CoreId> parent;
  std::vector<CoreId> children;
  std::optional<std::uint32_t> colour;  // its own entry
};
struct IdOrder {
  bool operator()(CoreId a, CoreId b) const { return a.identity_key() < b.identity_key(); }
};
using Model = std::map<CoreId, ModelNode, IdOrder>;

std::uint32_t model_colour(const Model& m, CoreId id) {
  for (std::optional<CoreId> at = id; at; at = m.at(*at).parent) {
    if (m.at(*at).colour) return *m.at(*at).colour;
  }
  return default_computed_style().colour;
}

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

std::string describe_store(const CoreStoreParts& store, const Model& m) {
  std::ostringstream o;
  for (const auto& [id, unused] : m) {
    const NodeRecord* r = live_node(store, id);
    if (r == nullptr) {
      o << id.index << " missing\n";
      continue;
    }
    const std::optional<StyleWrite> own = node_style_value(store, id, kColour);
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

std::string hex_colour(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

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
      const std::string before = describe_store(f.store(), model);
      const StoreMark mark = store_mark(f.store());
      Model next = model;
      const int ops = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < ops; ++k) {
        std::vector<CoreId> live;
        for (const auto& [id, n] : next) live.push_back(id);
        const CoreId pick = live[rng() % live.size()];
        switch (rng() % 5) {
          case 0: {  // a new last child of `pick`
            if (next.size() >= 40) break;
            auto made = create_mounted_node(ctx, "", {true, pick}, 0, 0, 0, nullptr, {});
            ASSERT_TRUE(made.ok());
            next[pick].children.push_back(*made);
            next[*made] = {pick, {}, std::nullopt};
            break;
          }
          case 1: {  // a child of `pick` moved before another, or to the end
            std::vector<CoreId>& children = next[pick].children;
            if (children.empty()) break;
            const std::size_t from = rng() % children.size();
            const std::size_t before_at = rng() % (children.size() + 1);
            const CoreId moved = children[from];
            const NodeSpec anchor =
                before_at < children.size() ? NodeSpec{true, children[before_at]} : NodeSpec{};
            if (anchor.present && anchor.id == moved) break;
            ASSERT_EQ(move_node_before(f.store(), moved, pick, anchor), CoreStatus::Success);
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(from));
            const auto at = anchor.present ? std::find(children.begin(), children.end(), anchor.id)
                                           : children.end();
            children.insert(at, moved);
            break;
          }
          case 2: {  // `pick` removed, when it is a leaf other than the root
            if (pick == root || !next[pick].children.empty()) break;
            ASSERT_EQ(remove_node_state(f.store(), pick, {}), CoreStatus::Success);
            std::vector<CoreId>& siblings = next[*next[pick].parent].children;
            siblings.erase(std::find(siblings.begin(), siblings.end(), pick));
            next.erase(pick);
            break;
          }
          case 3: {  // the colour as a style property, or " inherit " removing it
            const bool remove = rng() % 4 == 0;
            const std::uint32_t rgb = rng() % 0x1000000;
            const std::string literal = remove ? " inherit " : hex_colour(rgb);
            const std::uint32_t descriptor = 5u | 0x8000u | std::uint32_t{kColour} << 16;
            ASSERT_EQ(
                set_node_property(ctx, descriptor, pick, {PropertyLiteral::Kind::Text, literal}),
                CoreStatus::Success);
            next[pick].colour = remove ? std::nullopt : std::optional(rgb << 8 | 0xFF);
            break;
          }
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
      if (rng() % 4 == 0) {
        store_roll_back(f.store(), mark);
        ASSERT_EQ(describe_store(f.store(), model), before);
      } else {
        model = std::move(next);
      }
      ASSERT_EQ(describe_store(f.store(), model), describe_model(model));
    }
  }
}

}  // namespace
}  // namespace telso
