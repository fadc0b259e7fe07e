// Publishing random scene edits and applying each revision as the host does:
// the host's held scene must equal the scene published.
#include <gtest/gtest.h>

#include "scene/apply_revision.h"
#include "scene/revision_io.h"
#include "scene/revision_protocol.h"
#include "scene/testing/held_scene_audit.h"
#include "scene/tests/scene_builder.h"
#include "scene/write_revision.h"

namespace telso {
namespace {

using testing::SceneEditor;
using testing::SceneModel;

constexpr std::uint32_t kRemovals = static_cast<std::uint32_t>(SceneTable::Removals);
constexpr std::uint32_t kTextBytes = static_cast<std::uint32_t>(SceneTable::TextBytes);

// project_held_scene reads a publisher's state, so the host's scene is copied into a fresh one;
// host and source can then be compared in the same form.
SceneProjection held_projection(const HeldScene& held) {
  PublisherState view;
  view.held = held;
  return project_held_scene(view);
}

// Each seed starts a new publisher, host and model. A step edits the model, publishes its
// projection, applies the revision to the host, audits and compares the result, and acknowledges
// it. The trace names the seed, so a failing sequence can be picked out.
TEST(PublishRoundTrip, RandomEditsReachTheHostUnchanged) {
  for (std::uint32_t seed : {1u, 2u, 3u, 17u, 2026u}) {
    SCOPED_TRACE(seed);
    auto opened = open_scene_session(11, 4);
    ASSERT_TRUE(opened.ok());
    PublisherState publisher = std::move(opened).value();
    HeldScene host = held_scene_new();
    SceneModel model;
    SceneEditor editor(seed);
    int changes = 0;
    for (int step = 0; step < 60; ++step) {
      editor.edit(model);
      const SceneProjection source = model.project();
      auto published = publish_scene_revision(publisher, source);
      ASSERT_TRUE(published.ok()) << published.error();
      // There are two layers here: ok() says that publishing did not fail, has_value() that there
      // was something to send. With nothing sent, the host must already match the source.
      if (!published->has_value()) {
        // Only an unchanged scene publishes nothing.
        EXPECT_TRUE(projections_equal(held_projection(host), source));
        continue;
      }
      const Revision& revision = **published;
      // The first revision has to be whole because the host holds nothing yet; the later ones must
      // be changes.
      EXPECT_EQ(revision.is_whole(), step == 0);
      changes += revision.is_whole() ? 0 : 1;
      const auto applied = apply_revision(host, revision);
      ASSERT_TRUE(applied.ok()) << "step " << step << ": " << applied.error();
      const auto audit = audit_held_scene(host);
      ASSERT_TRUE(audit.ok()) << audit.error();
      EXPECT_TRUE(projections_equal(held_projection(host), source)) << "step " << step;
      // Compared before the acknowledgement, so publishing itself must already have moved the
      // publisher's held scene forward.
      EXPECT_TRUE(held_scenes_equal(host, publisher.held));
      ASSERT_TRUE(acknowledge_revision(publisher, revision.identity()).ok());
    }
    // Steps without a revision skip the apply checks. This makes sure that more than half of the
    // 59 possible changes went through them.
    EXPECT_GT(changes, 30);
  }
}

TEST(PublishRoundTrip, ChangeCarriesOnlyWhatChanged) {
  // Node 1 is the root over 2 and 3. Node 2 then gets a new text under its old generation, while
  // node 3 gets a new generation, which is written as a removal and a new record.
  SceneModel model;
  model.roots = {1};
  model.nodes[1] = {.generation = 1, .children = {2, 3}, .x = 0, .text = "a", .font = 12.0f};
  model.nodes[2] = {.generation = 1, .children = {}, .x = 0, .text = "b", .font = {}};
  model.nodes[3] = {.generation = 1, .children = {}, .x = 0, .text = "", .font = 12.0f};
  const SceneProjection base = model.project();
  model.nodes[2].text = "c";
  model.nodes[3].generation = 2;
  model.nodes[3].x = -0.0f;
  const SceneProjection next = model.project();

  RevisionHeader header;
  header.session = 1;
  header.revision = 2;
  header.base = 1;
  header.generation = 1;
  auto change = write_change(header, base, next);
  ASSERT_TRUE(change.ok()) << change.error();
  // Node 3 is listed removed with its old generation and again as changed;
  // node 2 carries its text row only; node 1 carries nothing.
  const TableRows nodes = revision_rows(*change, 0);
  ASSERT_EQ(nodes.count, 1u);
  EXPECT_EQ(load_field<std::uint32_t>(nodes.row(0)), 3u);
  const TableRows removals = revision_rows(*change, kRemovals);
  ASSERT_EQ(removals.count, 1u);
  // A removal's key holds the generation in its high half and the node id in its low half, here 1
  // and 3.
  EXPECT_EQ(load_field<std::uint64_t>(removals.row(0)), (std::uint64_t{1} << 32) | 3);
  // The text row is node 2's; node 3's empty text gives none. The font row is node 3's: its value
  // is still 12, but a node removed and listed again needs its side rows sent again.
  EXPECT_EQ(revision_rows(*change, static_cast<std::uint32_t>(SceneTable::Text)).count, 1u);
  EXPECT_EQ(revision_rows(*change, static_cast<std::uint32_t>(SceneTable::Font)).count, 1u);
  EXPECT_EQ(change->header.roots, 1u);
  // Bit n stands for table n. Bit 0 covers node 3's record and its removal, bit 1 the text row and
  // bit 4 the font row.
  EXPECT_EQ(change->header.tables,
            (std::uint64_t{1} << 0) | (std::uint64_t{1} << 1) | (std::uint64_t{1} << 4));
}

TEST(WriteRevision, LayoutOfTextsAndChildren) {
  HeldNode leaf;
  leaf.record.node = 2;
  leaf.record.generation = 1;
  HeldNode top;
  top.record.node = 1;
  top.record.generation = 1;
  top.children = {2};
  SideTables rows;
  const std::uint32_t text = static_cast<std::uint32_t>(SceneTable::Text);
  // Key 2 is put in before key 1, yet the written rows must come out in key order.
  rows.table(text)[2] = testing::side_row(scene_row::Text{2, {}, 0}, "same");
  rows.table(text)[1] = testing::side_row(scene_row::Text{1, {}, 0}, "same");
  rows.table(static_cast<std::uint32_t>(SceneTable::Label))[1] =
      testing::side_row(scene_row::Label{1, {}}, "");
  RevisionHeader header;
  header.session = 1;
  header.revision = 1;
  header.generation = 1;
  header.whole = 1;
  const std::vector<std::uint32_t> roots = {1};
  // The list holds references, so top and leaf have to outlive the call. Its order is the order of
  // the node records, which makes the leaf row 1.
  const std::vector<std::reference_wrapper<const HeldNode>> list = {top, leaf};
  // The one removal names key 5 in table 12. No row is written to that table, so bit 12 in the
  // mask checked below comes from the removal alone.
  auto written = write_revision(header, roots, list, rows, {{5, 12, 0}});
  ASSERT_TRUE(written.ok());
  // Ids: root 1, then node 1's child 2; node 2 has no children: (2, 0).
  const TableRows nodes = revision_rows(*written, 0);
  const auto* leaf_record = reinterpret_cast<const TelsoSceneNode*>(nodes.row(1));
  EXPECT_EQ(leaf_record->children_offset, 2u);
  EXPECT_EQ(leaf_record->children_count, 0u);
  // Two equal texts, two copies, in key order; the empty label at the end.
  const TableRows arena = revision_rows(*written, kTextBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena.bytes), arena.count), "samesame");
  const TableRows texts = revision_rows(*written, text);
  EXPECT_EQ(load_field<std::uint32_t>(texts.row(0)), 1u);
  EXPECT_EQ(load_field<std::uint32_t>(texts.row(1) + 4), 4u);
  const TableRows labels = revision_rows(*written, static_cast<std::uint32_t>(SceneTable::Label));
  // The label's offset is 4 + 4 = 8, the end of the arena, and its count is 0: an empty text keeps
  // its row and adds no bytes.
  EXPECT_EQ(load_field<std::uint32_t>(labels.row(0) + 4), 8u);
  EXPECT_EQ(load_field<std::uint32_t>(labels.row(0) + 8), 0u);
  EXPECT_EQ(written->header.tables, 0b111ull | (1ull << 12));
  EXPECT_EQ(revision_rows(*written, 71).count, 0u);
}

}  // namespace
}  // namespace telso
