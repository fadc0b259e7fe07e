// Random mutation sequences inside layout sessions, committed or rolled
// back, against a plain model of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/api/layout_style_eq.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/tests/tree_check.h"

namespace telso {
namespace {

// What the store should hold for one node. Each operation changes the store and this record alike,
// and compare() sets the two side by side.
struct ModelNode {
  std::uint32_t generation = 0;
  std::optional<NodeKey> parent;
  std::vector<NodeKey> children;
  std::shared_ptr<const LayoutStyle> style;
  std::string text;
  std::uint32_t tag = 0;
  std::shared_ptr<const LeafRecord> leaf;
  std::shared_ptr<MeasuredLeaf> measurer;
};
using Model = std::map<std::uint32_t, ModelNode>;

// Each entry is a default style with one change or two, so a random style change usually differs
// from the old style in few fields.
std::vector<std::shared_ptr<const LayoutStyle>> style_palette() {
  std::vector<std::shared_ptr<const LayoutStyle>> out;
  const auto add = [&](auto change) {
    LayoutStyle s;
    change(s);
    out.push_back(std::make_shared<const LayoutStyle>(s));
  };
  add([](LayoutStyle&) {});
  add([](LayoutStyle& s) { s.display = 1; });
  add([](LayoutStyle& s) { s.display = 5; });
  add([](LayoutStyle& s) { s.display = 14; });
  add([](LayoutStyle& s) { s.width = StyleLength::fraction(0.5f); });
  add([](LayoutStyle& s) { s.height = StyleLength::of(SizeKeyword::Content); });
  add([](LayoutStyle& s) { s.writing_mode = 3; });
  add([](LayoutStyle& s) { s.flag_d = 1; });
  add([](LayoutStyle& s) { s.position_type = 2; });
  // NaN is not equal to itself under ==, so compare() tries pointer equality before it compares
  // the fields.
  add([](LayoutStyle& s) { s.width = StyleLength::points(NAN); });
  add([](LayoutStyle& s) {
    s.display = 1;
    s.flag_d = 1;
  });
  add([](LayoutStyle& s) { s.overflow = {0, 3}; });
  return out;
}

std::vector<std::shared_ptr<const LeafRecord>> leaf_palette() {
  std::vector<std::shared_ptr<const LeafRecord>> out;
  // The default record has to stay first, because the insert case records leaves[0] as the leaf of
  // a new node.
  out.push_back(std::make_shared<const LeafRecord>());
  LeafRecord a;
  a.font_size = 20;
  a.em_size = 20;
  a.measurement =
      std::make_shared<const LeafMeasurement>(LeafMeasurement{StyleLength::fraction(1)});
  out.push_back(std::make_shared<const LeafRecord>(a));
  LeafRecord b;
  b.length = StyleLength::calc(99);  // beyond the table: an invalid length
  out.push_back(std::make_shared<const LeafRecord>(b));
  return out;
}

// Walks up from key through the parents until it meets root or runs out of parents. A node counts
// as inside its own subtree.
bool in_subtree(const Model& m, NodeKey root, NodeKey key) {
  for (std::optional<NodeKey> at = key; at; at = m.at(at->index).parent) {
    if (*at == root) return true;
  }
  return false;
}

void compare(LayoutStore& store, const Model& model) {
  NodeTable& t = store.table;
  std::size_t live = 0;
  for (std::uint32_t i = 0; i < t.nodes.size(); ++i) {
    if (t.nodes[i].node) ++live;
  }
  // Comparing the counts first catches a node that is live in the store but absent from the model,
  // which the loop over the model would not visit.
  ASSERT_EQ(live, model.size());
  for (const auto& [index, m] : model) {
    const NodeKey key{index, m.generation};
    SCOPED_TRACE(node_key_debug(key));
    ASSERT_TRUE(t.is_live(key));
    const LayoutNode& n = t.live(key);
    ASSERT_EQ(n.parent, m.parent);
    ASSERT_EQ(n.children, m.children);
    // The store may hold a rewritten style instead of the one it was given, so a different pointer
    // is accepted when it equals the model's style after normalise_overflow.
    ASSERT_TRUE(n.style == m.style || layout_style_eq(*n.style, *normalise_overflow(m.style)));
    ASSERT_EQ(std::string(t.node_text(key)), m.text);
    ASSERT_EQ(n.tag, m.tag);
    ASSERT_TRUE(leaf_record_eq(*n.leaf, *m.leaf));
    ASSERT_EQ(t.ask_measurer(key), m.measurer);
    ASSERT_EQ(n.has_measurer, m.measurer != nullptr);
  }
}

// `wide`: parents are mostly the first few nodes, so that children arrays
// pass the run limits; otherwise trees grow deep.
void run_random_sessions(std::uint32_t seed, int sessions, bool wide) {
  // The engine gives the same numbers for a seed everywhere, but the standard leaves the
  // distribution's algorithm open, so a failing sequence may differ under another standard
  // library.
  std::mt19937 rng(seed);
  const auto styles = style_palette();
  const auto leaves = leaf_palette();
  std::vector<std::shared_ptr<fakes::FakeMeasuredLeaf>> measurers;
  // Two of the measurers share klass 1, so a swap between them changes the pointer but not the
  // klass.
  for (std::uint8_t k : {0, 1, 1}) {
    auto m = std::make_shared<fakes::FakeMeasuredLeaf>();
    m->klass = k;
    measurers.push_back(m);
  }
  const std::vector<std::string> texts = {"", "hello", "  \n", " \t"};
  // Needs n above zero: with 0, n - 1 wraps round and the result is no valid index.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };

  LayoutStore store;
  Model model;
  int rolled_back = 0;
  for (int session = 0; session < sessions; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    open_layout_session(store);
    // A full copy of the model is the expected state after a roll-back.
    const Model before = model;
    const std::uint64_t turn_before = store.table.turn;
    const int ops = 1 + static_cast<int>(pick(wide ? 160 : 40));
    for (int op = 0; op < ops; ++op) {
      std::vector<NodeKey> keys;
      // The map is ordered by index, so the first three keys are the live nodes with the lowest
      // indexes. Wide runs use these as parents.
      for (const auto& [i, m] : model) keys.push_back({i, m.generation});
      // An empty tree can only take an insert. Otherwise two of the nine kinds insert and one
      // removes, which lets the tree grow over the sessions.
      const std::size_t kind = keys.empty() ? 0 : pick(9);
      const NodeKey key = keys.empty() ? NodeKey{} : keys[pick(keys.size())];
      SCOPED_TRACE("op " + std::to_string(op) + " kind " + std::to_string(kind) + " on " +
                   node_key_debug(key));
      switch (kind) {
        case 0:
        case 1: {
          std::optional<NodeKey> parent;
          // One insert in five makes a node without a parent, so the table holds several separate
          // trees.
          if (!keys.empty() && pick(5) != 0) {
            parent = keys[wide ? pick(std::min<std::size_t>(keys.size(), 3)) : pick(keys.size())];
          }
          const auto& style = styles[pick(styles.size())];
          const NodeKey k = insert_node(store, parent, style);
          ASSERT_EQ(model.count(k.index), 0u);
          model[k.index] = ModelNode{k.generation, parent, {}, style, "", 0, leaves[0], nullptr};
          if (parent) model[parent->index].children.push_back(k);
          break;
        }
        case 2: {
          // A node can't go under itself or its own descendants, since that would close a cycle.
          std::vector<NodeKey> targets;
          for (NodeKey k : keys) {
            if (!in_subtree(model, key, k)) targets.push_back(k);
          }
          if (targets.empty()) break;
          const NodeKey parent = targets[pick(targets.size())];
          auto& pc = model[parent.index].children;
          const bool same = model[key.index].parent == parent;
          // The index counts places in the list without the moved node. With four children and a
          // move inside the same parent, n is 3 and the index runs from 0 to 3.
          const std::size_t n = pc.size() - (same ? 1 : 0);
          const auto index = static_cast<std::uint32_t>(pick(n + 1));
          if (same && index >= pc.size()) break;
          move_node(store, key, parent, index);
          // Taking the key out before putting it in gives the index that meaning: moving a to 2 in
          // a, b, c leaves b, c and then b, c, a.
          if (auto old = model[key.index].parent) {
            auto& oc = model[old->index].children;
            oc.erase(std::find(oc.begin(), oc.end(), key));
          }
          pc.insert(pc.begin() + index, key);
          model[key.index].parent = parent;
          break;
        }
        case 3: {
          // Wide runs keep their first three nodes, since removing one would scatter the long
          // children array the run is meant to build.
          const bool hub =
              wide && std::find(keys.begin(), keys.begin() + std::min<std::size_t>(keys.size(), 3),
                                key) != keys.begin() + std::min<std::size_t>(keys.size(), 3);
          if (hub) break;
          remove_node(store, key);
          while (!finish_removal_step(store)) {
          }
          // The record is copied because the children are still needed while the entry goes away.
          // Removal doesn't take the children along: they become roots.
          ModelNode gone = model[key.index];
          if (gone.parent) {
            auto& oc = model[gone.parent->index].children;
            oc.erase(std::find(oc.begin(), oc.end(), key));
          }
          for (NodeKey c : gone.children) model[c.index].parent.reset();
          model.erase(key.index);
          break;
        }
        case 4: {
          const auto& style = styles[pick(styles.size())];
          set_node_style(store, key, style);
          model[key.index].style = style;
          break;
        }
        case 5: {
          const std::string& text = texts[pick(texts.size())];
          set_node_text(store, key, text);
          model[key.index].text = text;
          break;
        }
        case 6: {
          const auto tag = static_cast<std::uint32_t>(pick(3));
          set_node_tag(store, key, tag);
          model[key.index].tag = tag;
          break;
        }
        case 7: {
          std::shared_ptr<MeasuredLeaf> m;
          // One time in four the pointer stays null, which clears the node's measurer.
          if (pick(4) != 0) m = measurers[pick(measurers.size())];
          set_node_content(store, key, m);
          model[key.index].measurer = m;
          break;
        }
        case 8: {
          const auto& leaf = leaves[pick(leaves.size())];
          set_node_metrics(store, key, *leaf);
          model[key.index].leaf = leaf;
          break;
        }
      }
      // The full check is costly on wide trees, so there it runs at operations 0, 40, 80 and 120
      // at most, and once more after the session ends.
      if (!wide || op % 40 == 0) testing_tree::check_tree(store.table);
      // A failed ASSERT in a helper returns from that helper only, so the loop has to stop by
      // itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // However many operations a session makes, it may advance the turn by one at most.
    ASSERT_LE(store.table.turn, turn_before + 1);
    if (pick(3) == 0) {
      ++rolled_back;
      while (!rollback_session_step(store)) {
      }
      model = before;
    } else {
      while (!commit_session_step(store)) {
      }
    }
    ASSERT_TRUE(store.undo_log.empty());
    testing_tree::check_tree(store.table);
    compare(store, model);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // About a third of the sessions should roll back. Half of that is required, so with 200 sessions
  // at least 34 must have done so.
  EXPECT_GT(rolled_back, sessions / 6);
  // Without a parent wider than one run can be, the wide test would not have reached the code that
  // splits runs.
  if (wide) {
    std::size_t widest = 0;
    for (const auto& [i, m] : model) widest = std::max(widest, m.children.size());
    EXPECT_GT(widest, kMaxRunLength);
  }
}

TEST(TreeMutations, RandomSessionsCommitOrRollBackToTheModel) {
  run_random_sessions(20261227, 200, false);
}

TEST(TreeMutations, WideParentsCommitOrRollBackToTheModel) {
  run_random_sessions(5, 300, true);
}

}  // namespace
}  // namespace telso
