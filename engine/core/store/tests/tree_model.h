// A plain model of the store's tree for the random turn tests (each node's
// parent, its children in order, its own colour entry and its text), with
// the random steps that change the store and the model alike.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/store/core_store.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso::tree_model {

struct ModelNode {
  std::optional<CoreId> parent;
  std::vector<CoreId> children;
  std::optional<std::uint32_t> colour;  // its own entry
  std::string text;
};
struct IdOrder {
  bool operator()(CoreId a, CoreId b) const { return a.identity_key() < b.identity_key(); }
};
using Model = std::map<CoreId, ModelNode, IdOrder>;

// The colour a node inherits: its own entry or its nearest ancestor's.
inline std::uint32_t model_colour(const Model& m, CoreId id) {
  for (std::optional<CoreId> at = id; at; at = m.at(*at).parent) {
    if (m.at(*at).colour) return *m.at(*at).colour;
  }
  return default_computed_style().colour;
}

// A new child of `parent` showing `text`, last or before a random sibling.
template <typename Random>
void mount_random_child(CoreCallContext& ctx, Model& m, CoreId parent, const std::string& text,
                        Random& random) {
  std::vector<CoreId>& children = m[parent].children;
  const std::size_t at = random() % (children.size() + 1);
  const NodeSpec anchor = at < children.size() ? NodeSpec{true, children[at]} : NodeSpec{};
  auto made = create_mounted_node(ctx, text, {true, parent}, 0, 0, 0, nullptr, anchor);
  ASSERT_TRUE(made.ok());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), *made);
  m[*made] = {parent, {}, std::nullopt, text};
}

// A child of `parent` moved before another, or to the end; nothing for a
// parent without children or a move before itself.
template <typename Random>
void move_random_child(CoreStoreParts& store, Model& m, CoreId parent, Random& random) {
  std::vector<CoreId>& children = m[parent].children;
  if (children.empty()) return;
  const std::size_t from = random() % children.size();
  const std::size_t before_at = random() % (children.size() + 1);
  const CoreId moved = children[from];
  const NodeSpec anchor =
      before_at < children.size() ? NodeSpec{true, children[before_at]} : NodeSpec{};
  if (anchor.present && anchor.id == moved) return;
  ASSERT_EQ(move_node_before(store, moved, parent, anchor), CoreStatus::Success);
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(from));
  const auto to =
      anchor.present ? std::find(children.begin(), children.end(), anchor.id) : children.end();
  children.insert(to, moved);
}

// `node` removed when it is a leaf other than `root`.
inline void remove_leaf(CoreStoreParts& store, Model& m, CoreId node, CoreId root) {
  if (node == root || !m[node].children.empty()) return;
  ASSERT_EQ(remove_node_state(store, node, {}), CoreStatus::Success);
  std::vector<CoreId>& siblings = m[*m[node].parent].children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  m.erase(node);
}

}  // namespace telso::tree_model
