// Revisions for the receiving side's tests, written by RevisionWriter from a
// short description: roots, nodes with their children, a few kinds of side
// rows, entries and removals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/apply_revision.h"
#include "scene/records.h"
#include "scene/revision_io.h"
#include "scene/scene_reading.h"
#include "scene/testing/held_scene_audit.h"

namespace telso::testing {

// Defaults of RevisionSpec, so that revisions built one after another agree on session and
// generation unless a test sets its own.
inline constexpr std::uint64_t kSession = 7;
inline constexpr std::uint32_t kGeneration = 3;

// The generation defaults to 1, as it does in node_key, so a removal with node_key(n) names the
// node made from NodeSpec{n}.
struct NodeSpec {
  std::uint32_t id = 0;
  std::vector<std::uint32_t> children = {};
  std::uint32_t generation = 1;
  std::uint32_t flags = 0;
};

// The visit identifies an entry: decoded entry rows are stored under it, not under the node.
struct EntrySpec {
  std::uint64_t visit = 0;
  std::uint32_t node = 0;
  std::uint32_t outlet = 0;
  std::uint32_t order = 0;
  std::uint32_t presentation = 0;
  std::uint32_t modal_group = 0;
  std::uint32_t column = 0;
  std::uint32_t presented_stack = 0;
};

struct RemovalSpec {
  std::uint64_t key = 0;
  std::uint32_t table = 0;
};

// Puts the generation in the high 32 bits and the id in the low ones: node_key(3, 2) is
// 8589934595. The widening has to come before the shift, since shifting a 32-bit value by 32 is
// undefined.
inline std::uint64_t node_key(std::uint32_t node, std::uint32_t generation = 1) {
  return (std::uint64_t{generation} << 32) | node;
}

// The fields from session on exist so that a test can build a header that disagrees with the held
// scene or with the revision's own rows.
struct RevisionSpec {
  std::uint64_t revision = 0;
  std::uint64_t base = 0;
  bool whole = false;
  std::vector<std::uint32_t> roots = {};
  std::vector<NodeSpec> nodes = {};
  std::vector<std::uint32_t> texts = {};  // a Text row for each node named
  std::vector<std::uint32_t> fonts = {};  // a Font row for each node named
  std::vector<EntrySpec> entries = {};
  std::vector<RemovalSpec> removals = {};
  std::uint64_t session = kSession;
  std::uint32_t generation = kGeneration;
  std::uint32_t schema = kSceneSchema;
  std::optional<std::uint32_t> root_count = std::nullopt;  // the header's, when not the roots'
};

// Roots go in before the nodes, so they lie at the front of the id list and the children's runs
// follow. Writer errors are reported with EXPECT_ because ASSERT_ returns without a value and does
// not compile in a function returning a Revision.
inline Revision build_revision(const RevisionSpec& spec) {
  RevisionHeader header;
  header.session = spec.session;
  header.revision = spec.revision;
  header.base = spec.base;
  header.generation = spec.generation;
  header.whole = spec.whole ? 1 : 0;
  RevisionWriter writer(header);
  EXPECT_TRUE(writer.roots(spec.roots).ok());
  for (const NodeSpec& n : spec.nodes) {
    scene_row::Node record{};
    record.node = n.id;
    record.generation = n.generation;
    record.flags = n.flags;
    record.width = 10;
    record.height = 10;
    EXPECT_TRUE(writer.node(record, n.children).ok());
  }
  for (std::uint32_t n : spec.texts) {
    // Offset and count stay zero here; the writer fills them in when it appends the text to the
    // arena.
    scene_row::Text row{};
    row.node = n;
    EXPECT_TRUE(writer.row(SceneTable::Text, row, "text of " + std::to_string(n)).ok());
  }
  for (std::uint32_t n : spec.fonts) {
    EXPECT_TRUE(writer.row(SceneTable::Font, scene_row::Font{n, 12.0f}).ok());
  }
  for (const EntrySpec& e : spec.entries) {
    scene_row::Entry row{};
    row.visit = e.visit;
    row.node = e.node;
    row.outlet = e.outlet;
    row.order = e.order;
    row.presentation = e.presentation;
    row.modal_group = e.modal_group;
    row.column = e.column;
    row.presented_stack = e.presented_stack;
    EXPECT_TRUE(writer.row(SceneTable::Entry, row, "https://example.test/").ok());
  }
  for (const RemovalSpec& r : spec.removals) writer.removal(r.key, r.table);
  Revision revision = std::move(writer).finish();
  // Both values are set after finish, past the writer's own bookkeeping, so root_count can differ
  // from the number of roots in the id list.
  revision.header.schema = spec.schema;
  if (spec.root_count) revision.header.roots = *spec.root_count;
  return revision;
}

// Applies and expects acceptance and a held scene that keeps its invariants.
inline void accept(HeldScene& held, const RevisionSpec& spec) {
  // A failed ASSERT_ leaves this helper but not the test that called it, so the test goes on to
  // its next step.
  const auto applied = apply_revision(held, build_revision(spec));
  ASSERT_TRUE(applied.ok()) << applied.error();
  const auto audit = audit_held_scene(held);
  ASSERT_TRUE(audit.ok()) << audit.error();
  EXPECT_EQ(held.header.revision, spec.revision);
}

// Applies and expects the refusal text, with the held scene unchanged.
inline void refuse(HeldScene& held, const RevisionSpec& spec, const std::string& text) {
  // The copy has to be taken first because apply_revision works on held in place. The comparison
  // at the end shows that a refusal leaves no partial change behind.
  const HeldScene before = held;
  const auto applied = apply_revision(held, build_revision(spec));
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error(), text);
  EXPECT_TRUE(held_scenes_equal(held, before));
}

}  // namespace telso::testing
