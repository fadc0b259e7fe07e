// Scenes for the publishing side's tests: a projection built from a small
// model of nodes and rows, and random edits of the model from a fixed seed.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scene/records.h"
#include "scene/scene_publisher.h"
#include "scene/side_tables.h"

namespace telso::testing {

// Copies the record's bytes as they lie in memory, so Record must be trivially copyable. The text
// travels beside the bytes and is not written into the record.
template <typename Record>
SideRow side_row(const Record& record, std::string text = {}) {
  SideRow row;
  row.record.resize(sizeof record);
  std::memcpy(row.record.data(), &record, sizeof record);
  row.text = std::move(text);
  return row;
}

// Each optional part decides whether project writes a side table row, so clearing text, font or
// slop drops that row from the next projection.
struct ModelNode {
  std::uint32_t generation = 1;
  std::vector<std::uint32_t> children;
  float x = 0;
  std::string text;  // a Text row when not empty
  std::optional<float> font;
  bool slop = false;
};

// A forest of nodes keyed by id; `roots` in order.
struct SceneModel {
  std::vector<std::uint32_t> roots;
  std::map<std::uint32_t, ModelNode> nodes;

  // Lists nodes depth first, each parent before its children, using a stack instead of recursion.
  // Nodes that no root reaches are left out, and a listed child without an entry makes at() throw.
  SceneProjection project() const {
    SceneProjection p;
    p.roots = roots;
    // Pushed in reverse so that the first root is popped first. With roots 1 and 4 and children 2
    // and 3 under 1, the order is 1, 2, 3, 4.
    std::vector<std::uint32_t> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      stack.pop_back();
      const ModelNode& n = nodes.at(id);
      HeldNode held;
      held.children = n.children;
      held.record.node = id;
      held.record.generation = n.generation;
      held.record.x = n.x;
      held.record.width = 20;
      held.record.height = 10;
      p.nodes.push_back(held);
      if (!n.text.empty())
        p.side_tables.table(static_cast<std::uint32_t>(SceneTable::Text))[id] =
            side_row(scene_row::Text{id, {}, 0}, n.text);
      if (n.font)
        p.side_tables.table(static_cast<std::uint32_t>(SceneTable::Font))[id] =
            side_row(scene_row::Font{id, *n.font});
      if (n.slop)
        p.side_tables.table(static_cast<std::uint32_t>(SceneTable::Slop))[id] =
            side_row(scene_row::Slop{id, 1, 2, 3, 4});
      stack.insert(stack.end(), n.children.rbegin(), n.children.rend());
    }
    return p;
  }

  // Erases children before their parent. Erasing other map entries leaves the list being iterated
  // valid. The parent's list still names id afterwards, so the caller must unlink it.
  void remove_subtree(std::uint32_t id) {
    for (std::uint32_t child : nodes.at(id).children) remove_subtree(child);
    nodes.erase(id);
  }
};

// Random edits: new nodes under random parents, removed subtrees, moved
// positions, changed texts and fonts, dropped and added rows, and nodes
// created again under their id with a new generation.
class SceneEditor {
 public:
  explicit SceneEditor(std::uint32_t seed) : random_(seed) {}

  void edit(SceneModel& m) {
    const int steps = 1 + pick(6);
    for (int s = 0; s < steps; ++s) {
      // An empty model can only grow, since any needs at least one node to choose from.
      if (m.nodes.empty() || pick(4) == 0) {
        add(m);
        continue;
      }
      const std::uint32_t id = any(m);
      ModelNode& n = m.nodes.at(id);
      // Values 0 to 5 have their own edit; 6 falls to default and adds a node.
      switch (pick(7)) {
        case 0:
          n.x = static_cast<float>(pick(100));
          break;
        case 1:
          n.text = pick(3) == 0 ? "" : "text " + std::to_string(pick(1000));
          break;
        case 2:
          n.font = pick(2) ? std::optional<float>(11.0f + pick(4)) : std::nullopt;
          break;
        case 3:
          n.slop = !n.slop;
          break;
        case 4:
          // Keeps the id, place and rows, so only the generation tells the node from its
          // predecessor.
          n.generation += 1;
          break;
        case 5:
          remove(m, id);
          break;
        default:
          add(m);
          break;
      }
    }
  }

 private:
  // Both bounds are inclusive, giving 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::uint32_t any(const SceneModel& m) {
    auto it = m.nodes.begin();
    std::advance(it, pick(static_cast<int>(m.nodes.size())));
    return it->first;
  }

  void add(SceneModel& m) {
    const std::uint32_t id = next_id_++;
    ModelNode n;
    n.x = static_cast<float>(pick(50));
    if (pick(2)) n.text = "node " + std::to_string(id);
    if (pick(2)) n.font = 12.0f;
    n.slop = pick(3) == 0;
    if (m.nodes.empty() || pick(4) == 0) {
      m.roots.push_back(id);
    } else {
      // The parent is drawn before the new node enters the map, so a node can never become its own
      // parent.
      m.nodes.at(any(m)).children.push_back(id);
    }
    m.nodes[id] = n;
  }

  // Unlinks id from the roots and from every child list before the subtree goes, so that no list
  // names a missing node.
  void remove(SceneModel& m, std::uint32_t id) {
    std::erase(m.roots, id);
    for (auto& [other, node] : m.nodes) std::erase(node.children, id);
    m.remove_subtree(id);
  }

  std::mt19937 random_;
  // Only ever rises, so the id of a removed node is not handed out again.
  std::uint32_t next_id_ = 1;
};

}  // namespace telso::testing
