// Whole turns of store writes (node creations, moves, removals, text and
// colour writes) over the real turn steps with the store joined to the
// commit, committed or failed at random: the published records, children
// and child lists are compared after every turn with a plain model, and kept
// versions again later.
#include "engine/core/journal/store_commit.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/core/journal/tests/commit_harness.h"
#include "engine/core/store/node_style.h"
#include "engine/core/store/tests/tree_model.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

using namespace commit_testing;

constexpr std::uint16_t kColour = 3;
constexpr std::uint32_t kIndices = 128;
// A node no turn makes: a change record naming it fails the commit.
constexpr CoreId kRefusedNode{kIndexLimit - 1, 1};

using namespace tree_model;

void describe_node(std::ostringstream& o, CoreId id, std::optional<CoreId> parent,
                   const std::string& text, std::uint32_t colour,
                   const std::vector<CoreId>& children) {
  o << id.index << ':' << id.generation << " parent=";
  if (parent) o << parent->index << ':' << parent->generation;
  o << " text=" << text << " colour=" << colour << " [";
  for (CoreId c : children) o << c.index << ':' << c.generation << ' ';
  o << "]\n";
}

std::string describe_model(const Model& m) {
  std::ostringstream o;
  std::map<std::uint32_t, CoreId> by_index;
  for (const auto& [id, n] : m) by_index[id.index] = id;
  for (const auto& [index, id] : by_index) {
    const ModelNode& n = m.at(id);
    describe_node(o, id, n.parent, n.text, model_colour(m, id), n.children);
  }
  return o.str();
}

std::string describe_published(const SceneDelta& scene, const ChildLists& lists) {
  std::ostringstream o;
  std::uint32_t records = 0;
  for (std::uint32_t index = 0; index < kIndices; ++index) {
    const auto record = published_record(scene, index);
    const bool present = scene.presence && lookup_shared_entry(*scene.presence, index).has_value();
    if (present != record.has_value()) o << "presence differs at " << index << '\n';
    if (!record) {
      if (!children_of(lists, index).empty()) o << "children of a removed node " << index << '\n';
      continue;
    }
    ++records;
    const auto* state = downcast<StoreNodeState>(record->primary.get());
    if (state == nullptr) {
      o << "no store state at " << index << '\n';
      continue;
    }
    const std::vector<CoreId> children = children_of(lists, index);
    const auto* order = scene.children.find(record->id.identity_key());
    const std::vector<CoreId> in_trie =
        order ? ids_of(downcast<SceneChildOrder>(order->get())->ids) : std::vector<CoreId>{};
    if (in_trie != children) o << "children trie differs at " << index << '\n';
    describe_node(
        o, record->id, state->has_parent ? std::optional(state->parent) : std::nullopt, state->text,
        state->computed ? state->computed->colour : default_computed_style().colour, children);
  }
  if (records != scene.nodes.count) o << "node count " << scene.nodes.count << '\n';
  return o.str();
}

struct RootWithChild {
  CoreId root;
  CoreId child;
};

struct StoreCore {
  CoreState core;
  StoreCore() {
    core.store_identity = 77;
    core.store = std::make_shared<CoreStoreParts>();
    core.transaction = make_core_turn_steps(core);
  }
  TurnResult turn(const std::function<void(CoreCallContext&)>& body) {
    return run_turn(core, {}, make_turn_body([&](CoreCallContext& c) {
                      body(c);
                      return TurnOutput{};
                    }));
  }
  // A root and, under it, a child showing "a", mounted by one turn; none
  // when the turn fails.
  std::optional<RootWithChild> mount_root_with_child() {
    RootWithChild made;
    const bool mounted =
        turn([&](CoreCallContext& c) {
          made.root = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
          made.child = *create_mounted_node(c, "a", {true, made.root}, 0, 0, 0, nullptr, {});
        }).ok();
    if (!mounted) return std::nullopt;
    return made;
  }
};

// Fails the turn's commit: a change record the commit refuses, after the
// turn's writes.
void refuse_commit(CoreCallContext& ctx) {
  ctx.core.demand.records.push_back({0, kRefusedNode, {}, {}});
}

// A store session whose model holds the mounted root, taken through random
// turns. A turn runs `ops` operations over a copy of the model, each on a
// live node picked at random; a failed turn ends with a change record the
// commit refuses, and the model takes the copy only when the turn commits.
struct ModelTurns {
  StoreCore s;
  Model model;
  CoreId root;
  bool mounted = false;

  ModelTurns() {
    mounted = s.turn([&](CoreCallContext& c) {
                 root = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
               }).ok();
    model[root] = {};
  }

  template <typename Op>
  TurnResult turn(bool fail, int ops, std::uint32_t seed, Op&& op) {
    Model next = model;
    TurnResult r = s.turn([&](CoreCallContext& ctx) {
      std::mt19937 body_rng(seed);
      for (int k = 0; k < ops && !::testing::Test::HasFatalFailure(); ++k) {
        std::vector<CoreId> live;
        for (const auto& [id, n] : next) live.push_back(id);
        const CoreId pick = live[body_rng() % live.size()];
        op(ctx, next, pick, body_rng);
      }
      if (fail) refuse_commit(ctx);
    });
    if (r.ok() && !fail) model = std::move(next);
    return r;
  }
};

struct Kept {
  SceneDelta scene;
  ChildLists lists;
  std::string expected;
};

TEST(StoreCommit, RandomStoreTurnsPublishTheModelTree) {
  std::mt19937 rng(5454);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ModelTurns m;
    ASSERT_TRUE(m.mounted);
    StoreCore& s = m.s;
    ASSERT_EQ(describe_published(s.core.scene, s.core.lists), describe_model(m.model));
    std::vector<Kept> kept;

    for (int turn = 0; turn < 80; ++turn) {
      SCOPED_TRACE(turn);
      const bool fail = rng() % 4 == 0;
      const std::string published_before = describe_published(s.core.scene, s.core.lists);
      const SceneDelta scene_before = s.core.scene;
      const int ops = 1 + static_cast<int>(rng() % 5);
      const TurnResult r =
          m.turn(fail, ops, rng(),
                 [&](CoreCallContext& ctx, Model& next, CoreId pick, std::mt19937& body_rng) {
                   switch (body_rng() % 6) {
                     case 0:
                     case 1:  // a new child of `pick`, last or before another
                       if (next.size() < 40)
                         mount_random_child(ctx, next, pick, "t" + std::to_string(body_rng() % 100),
                                            body_rng);
                       break;
                     case 2:  // a child of `pick` moved
                       move_random_child(*ctx.core.store, next, pick, body_rng);
                       break;
                     case 3:  // `pick` removed, when it is a leaf other than the root
                       remove_leaf(*ctx.core.store, next, pick, m.root);
                       break;
                     case 4: {  // its text
                       const std::string text = "w" + std::to_string(body_rng() % 100);
                       ASSERT_EQ(write_node_text(ctx, pick, text), CoreStatus::Success);
                       next[pick].text = text;
                       break;
                     }
                     default: {  // the colour as a style entry, set or removed
                       const bool remove = body_rng() % 3 == 0;
                       const std::uint32_t rgba = (body_rng() % 0x1000000) << 8 | 0xFF;
                       const StyleWrite write =
                           remove ? StyleWrite{kStyleWriteRemove, 0, {}}
                                  : StyleWrite{0, 0, word_value(StyleKind::Rgba, rgba)};
                       const CoreStatus status = set_node_style_entry(ctx, pick, kColour, write);
                       // Removing an absent entry or writing the same value answers
                       // 255 as well.
                       ASSERT_EQ(status, CoreStatus::Success);
                       next[pick].colour = remove ? std::nullopt : std::optional(rgba);
                       break;
                     }
                   }
                 });
      ASSERT_EQ(r.ok(), !fail);
      if (fail) {
        ASSERT_EQ(describe_published(s.core.scene, s.core.lists), published_before);
        EXPECT_EQ(s.core.scene.version, scene_before.version);
      }
      ASSERT_EQ(describe_published(s.core.scene, s.core.lists), describe_model(m.model));
      if (turn % 10 == 0) kept.push_back({s.core.scene, s.core.lists, describe_model(m.model)});
    }
    for (const Kept& k : kept) EXPECT_EQ(describe_published(k.scene, k.lists), k.expected);
  }
}

// A node created in the turn that removes a published one takes another
// index, so the commit's slot names one node and the turn commits.
TEST(StoreCommit, ACreationAfterARemovalInOneTurnTakesAnotherIndex) {
  StoreCore s;
  const std::optional<RootWithChild> mounted = s.mount_root_with_child();
  ASSERT_TRUE(mounted);
  const CoreId root = mounted->root, gone = mounted->child;
  CoreId made;
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 ASSERT_EQ(remove_node_state(*c.core.store, gone, {}), CoreStatus::Success);
                 made = *create_mounted_node(c, "b", {true, root}, 0, 0, 0, nullptr, {});
               }).ok());
  EXPECT_NE(made.index, gone.index);
  Model model;
  model[root] = {std::nullopt, {made}, std::nullopt, ""};
  model[made] = {root, {}, std::nullopt, "b"};
  EXPECT_EQ(describe_published(s.core.scene, s.core.lists), describe_model(model));
}

TEST(StoreCommit, TextRunAttributesComeFromTheComputedStyle) {
  StoreCore s;
  CoreId node;
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 node = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
               }).ok());
  // Without a layout record the node has no text-run attributes.
  EXPECT_FALSE(published_record(s.core.scene, node.index)->run);

  const std::uint32_t rgba = 0x336699FF;
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 SeamLayoutRecord layout;
                 layout.state = 0;
                 layout.generation = node.generation;
                 ASSERT_EQ(write_layout_record(c.core, node.index, layout), CoreStatus::Success);
                 ASSERT_EQ(
                     set_node_style_entry(c, node, kColour,
                                          StyleWrite{0, 0, word_value(StyleKind::Rgba, rgba)}),
                     CoreStatus::Success);
               }).ok());
  const auto record = published_record(s.core.scene, node.index);
  ASSERT_TRUE(record && record->run);
  EXPECT_EQ(record->run->colours[0], rgba);
  const auto* state = downcast<StoreNodeState>(record->primary.get());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(*record->run, *text_run_style(s.core.seam, node, *state->computed));
}

RowCell text_cell(const std::string& text) {
  RowCell c;
  c.kind = RowCell::Kind::Text;
  c.text = text;
  return c;
}

std::optional<KeyedEntryRecord> keyed_entry(const ChildLists& lists, std::uint32_t index) {
  auto handle = lookup_shared_entry(lists.keyed_entries, index);
  if (!handle) return std::nullopt;
  return handle->pool()->read(handle->index(), [](const KeyedEntryRecord& r) { return r; });
}

TEST(StoreCommit, KeyedChildrenPublishTheirEntriesAndTheColumnCounts) {
  StoreCore s;
  CoreId root;
  // Rows of two cells: a keyed child stands for two.
  const auto rows = [](std::initializer_list<const char*> keys) {
    std::vector<std::vector<RowCell>> out;
    for (const char* k : keys) out.push_back({text_cell(k), text_cell("x")});
    return out;
  };
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 root = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
                 ASSERT_EQ(push_keyed_snapshot(*c.core.store), CoreStatus::Success);
                 KeyedRecord record;
                 record.columns = {{64, 0, 5}, {64, 0, 5}};
                 c.core.store->keyed_records.insert(root.identity_key(), std::move(record));
                 ASSERT_EQ(keyed_replace_rows(c, root, rows({"a", "b"})), CoreStatus::Success);
               }).ok());
  const std::vector<CoreId> children = children_of(s.core.lists, root.index);
  ASSERT_EQ(children.size(), 2u);
  const CoreId a = children[0], b = children[1];
  for (CoreId child : children) {
    EXPECT_EQ(keyed_entry(s.core.lists, child.index), (KeyedEntryRecord{child, 2}));
  }
  EXPECT_FALSE(keyed_entry(s.core.lists, root.index));
  EXPECT_EQ(s.core.lists.node_count, 4u);
  EXPECT_EQ(s.core.lists.index_check, a.index ^ b.index);

  // A failed turn leaves the column as it was.
  EXPECT_FALSE(s.turn([&](CoreCallContext& c) {
                  ASSERT_EQ(keyed_replace_rows(c, root, rows({"b"})), CoreStatus::Success);
                  refuse_commit(c);
                }).ok());
  EXPECT_EQ(s.core.lists.node_count, 4u);
  EXPECT_TRUE(keyed_entry(s.core.lists, a.index));

  // "a" goes: its entry leaves the column, which counts two fewer and flips
  // its index out of the check.
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 ASSERT_EQ(keyed_replace_rows(c, root, rows({"b"})), CoreStatus::Success);
               }).ok());
  EXPECT_EQ(children_of(s.core.lists, root.index), std::vector<CoreId>{b});
  EXPECT_FALSE(keyed_entry(s.core.lists, a.index));
  EXPECT_EQ(keyed_entry(s.core.lists, b.index), (KeyedEntryRecord{b, 2}));
  EXPECT_EQ(s.core.lists.node_count, 2u);
  EXPECT_EQ(s.core.lists.index_check, b.index);
}

// Long sessions of mounts and removals, some turns failed: removed indices
// come back once their turn has committed, each with a new generation, so
// the indices in use stay near the number of live nodes however many nodes
// are made.
TEST(StoreCommit, RemovedIndicesAreReusedAfterTheirTurnWithANewGeneration) {
  std::mt19937 rng(6161);
  ModelTurns m;
  ASSERT_TRUE(m.mounted);
  std::uint64_t made = 0;
  std::vector<CoreId> removed;  // a sample of removed ids, each must stay dead
  for (int turn = 0; turn < 2600; ++turn) {
    const bool fail = rng() % 8 == 0;
    std::uint64_t made_now = 0;
    std::vector<CoreId> removed_now;
    const TurnResult r =
        m.turn(fail, 40, rng(),
               [&](CoreCallContext& ctx, Model& next, CoreId pick, std::mt19937& body_rng) {
                 if (body_rng() % 2 == 0 && next.size() < 48) {
                   mount_random_child(ctx, next, pick, "", body_rng);
                   ++made_now;
                 } else if (pick != m.root && next[pick].children.empty()) {
                   remove_leaf(*ctx.core.store, next, pick, m.root);
                   if (body_rng() % 16 == 0) removed_now.push_back(pick);
                 }
               });
    ASSERT_EQ(r.ok(), !fail) << turn;
    if (!fail) {
      made += made_now;
      removed.insert(removed.end(), removed_now.begin(), removed_now.end());
    }
  }
  // Without reuse, every node made would hold an index of its own.
  EXPECT_GT(made, 20'000u);
  EXPECT_LT(m.s.core.store->allocator.next_fresh, 2 * 48u);
  for (const CoreId gone : removed) ASSERT_EQ(live_node(*m.s.core.store, gone), nullptr);
  ASSERT_EQ(describe_published(m.s.core.scene, m.s.core.lists), describe_model(m.model));
}

// Long sessions of mounts, text writes, moves and removals, some turns
// failed: every turn leaves the store's turn lists empty, the texts it
// committed stay readable (a failed turn's text writes do not), and the pool
// holds no texts of removed nodes or overwritten writes.
TEST(StoreCommit, TurnListsStayEmptyBetweenTurnsAndCommittedTextsStay) {
  std::mt19937 rng(7272);
  ModelTurns m;
  ASSERT_TRUE(m.mounted);
  const CoreStoreParts& store = *m.s.core.store;
  int failed = 0;
  for (int turn = 0; turn < 1500; ++turn) {
    const bool fail = rng() % 4 == 0;
    const TurnResult r =
        m.turn(fail, 12, rng(),
               [&](CoreCallContext& ctx, Model& next, CoreId pick, std::mt19937& body_rng) {
                 const std::string text = "x" + std::to_string(body_rng() % 1000);
                 switch (body_rng() % 4) {
                   case 0:
                     if (next.size() < 32) mount_random_child(ctx, next, pick, text, body_rng);
                     break;
                   case 1:
                     ASSERT_EQ(write_node_text(ctx, pick, text), CoreStatus::Success);
                     next[pick].text = text;
                     break;
                   case 2:
                     move_random_child(*ctx.core.store, next, pick, body_rng);
                     break;
                   default:
                     remove_leaf(*ctx.core.store, next, pick, m.root);
                     break;
                 }
               });
    ASSERT_EQ(r.ok(), !fail) << turn;
    if (fail) ++failed;
    ASSERT_TRUE(store.pending.empty() && store.pins.empty() && store.splice_groups.empty() &&
                store.touched.empty() && store.journal.empty())
        << turn << ": " << store.pending.size() << ' ' << store.pins.size() << ' '
        << store.splice_groups.size() << ' ' << store.touched.size() << ' ' << store.journal.size();
    for (const auto& [id, n] : m.model) {
      const std::optional<TextRef> text = current_text(store, id);
      ASSERT_TRUE(text.has_value()) << turn;
      ASSERT_EQ(text_of(*text), n.text) << turn;
    }
    // Each live node holds at most two texts: the one it was made with and
    // the one it shows.
    ASSERT_LE(store.texts->live_count(), 2 * m.model.size()) << turn;
  }
  EXPECT_GT(failed, 300);
  EXPECT_LT(store.committed_texts.size(), 3u);  // pages of node indices in use
  ASSERT_EQ(describe_published(m.s.core.scene, m.s.core.lists), describe_model(m.model));
}

// A slot retired by a turn waits for that turn's commit and for every reader
// holding an earlier epoch; a failed turn's removal leaves the node live.
TEST(StoreCommit, ARetiredIndexWaitsForItsTurnAndItsReaders) {
  StoreCore s;
  const std::optional<RootWithChild> mounted = s.mount_root_with_child();
  ASSERT_TRUE(mounted);
  const CoreId root = mounted->root, gone = mounted->child;
  CoreStoreParts& store = *s.core.store;

  // Removed in a failed turn: still live, its slot unchanged.
  ASSERT_FALSE(s.turn([&](CoreCallContext& c) {
                  ASSERT_EQ(remove_node_state(*c.core.store, gone, {}), CoreStatus::Success);
                  refuse_commit(c);
                }).ok());
  ASSERT_NE(live_node(store, gone), nullptr);
  EXPECT_EQ(slot_record(store, gone.index)->state, StoreSlotRecord::kLive);

  const std::uint64_t reader = hold_store_epoch(store);
  const auto mount = [&] {
    CoreId made;
    EXPECT_TRUE(s.turn([&](CoreCallContext& c) {
                   made = *create_mounted_node(c, "b", {true, root}, 0, 0, 0, nullptr, {});
                 }).ok());
    return made;
  };
  ASSERT_TRUE(s.turn([&](CoreCallContext& c) {
                 ASSERT_EQ(remove_node_state(*c.core.store, gone, {}), CoreStatus::Success);
               }).ok());
  EXPECT_EQ(slot_record(store, gone.index)->state, StoreSlotRecord::kRetiredLast);
  EXPECT_EQ(slot_record(store, gone.index)->generation, gone.generation + 1);
  const CoreId while_read = mount();
  EXPECT_NE(while_read.index, gone.index);

  release_store_epoch(store, reader);
  const CoreId after = mount();
  EXPECT_EQ(after, (CoreId{gone.index, gone.generation + 1}));
  EXPECT_EQ(live_node(store, gone), nullptr);
  Model model;
  model[root] = {std::nullopt, {while_read, after}, std::nullopt, ""};
  model[while_read] = {root, {}, std::nullopt, "b"};
  model[after] = {root, {}, std::nullopt, "b"};
  EXPECT_EQ(describe_published(s.core.scene, s.core.lists), describe_model(model));
}

}  // namespace
}  // namespace telso
