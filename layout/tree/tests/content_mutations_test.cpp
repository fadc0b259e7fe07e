/*
 * Checks which styles are refused, how text is classed, and what each change to a node does to the
 * dirty list, the ancestors' counts and the undo log. The dirty tests build a small tree, clear
 * the marks left by building it, make one change and compare the marked keys in order. The session
 * tests open a session, edit, then call the commit or rollback step until it returns true, since
 * one call may do only part of the work. Edits are also made outside a session, mostly to prepare
 * a tree.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/skeleton/fakes/fake_measurers.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/tests/tree_check.h"

namespace telso {
namespace {

// Keeps the list's own order, and callers compare it exactly: the changed node comes first, then
// its parent, then the root.
std::vector<NodeKey> dirty_keys(LayoutStore& store) {
  std::vector<NodeKey> out;
  store.dirty_list.for_each([&](NodeKey k) { out.push_back(k); });
  return out;
}

// The list and the dirty set are separate records of the same marks, so both are emptied; clearing
// one alone would leave them disagreeing.
void clear_dirty(LayoutStore& store) {
  while (store.dirty_list.pop()) {
  }
  store.sets.dirty = NodeBitSet{};
}

TEST(CheckNodeSupport, RefusesWhatNoLinkedSolverLaysOut) {
  const LeafRecord leaf;
  LeafRecord pre_line;
  pre_line.text_mode = 4;
  // Each change starts from a default style, and text_class takes the values of classify_text: 0
  // for blanks, 1 for blanks with a line feed, 2 for anything else. The cases without text pass
  // 255. The lambdas capture nothing, which is what lets them convert to plain function pointers.
  const struct {
    const char* what;
    void (*change)(LayoutStyle&);
    const LeafRecord* leaf;
    std::uint8_t text_class;
    std::optional<LayoutRefusal> expected;
  } cases[] = {
      {"plain", [](LayoutStyle&) {}, &leaf, 255, std::nullopt},
      {"height content", [](LayoutStyle& s) { s.height = StyleLength::of(SizeKeyword::Content); },
       &leaf, 255, LayoutRefusal::unlinked_solver("content")},
      {"width min-content, block",
       [](LayoutStyle& s) { s.width = StyleLength::of(SizeKeyword::MinContent); }, &leaf, 255,
       std::nullopt},
      {"width min-content, contents",
       [](LayoutStyle& s) {
         // The keyword that the default display accepts for the width is refused with display 14.
         s.display = 14;
         s.width = StyleLength::of(SizeKeyword::MinContent);
       },
       &leaf, 255, LayoutRefusal::unlinked_solver("min-content")},
      {"flex basis keyword",
       [](LayoutStyle& s) { s.flex_basis = StyleLength::of(SizeKeyword::FitContent); }, &leaf, 255,
       LayoutRefusal::unlinked_solver("fit-content")},
      {"writing mode 3", [](LayoutStyle& s) { s.writing_mode = 3; }, &leaf, 255,
       LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode)},
      {"writing mode 3, contents without text",
       [](LayoutStyle& s) {
         // Display 14 avoids the writing mode refusal as long as there is no text to lay out; the
         // cases below add text to the same style.
         s.writing_mode = 3;
         s.display = 14;
       },
       &leaf, 255, std::nullopt},
      {"writing mode 3, contents with letters",
       [](LayoutStyle& s) {
         s.writing_mode = 3;
         s.display = 14;
       },
       &leaf, 2, LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode)},
      {"writing mode 3, contents, pre-line blanks",
       [](LayoutStyle& s) {
         // In this text mode blanks alone are not enough for a refusal, but a line feed is: class
         // 0 passes here and class 1 is refused in the next case.
         s.writing_mode = 3;
         s.display = 14;
       },
       &pre_line, 0, std::nullopt},
      {"writing mode 3, contents, pre-line line feeds",
       [](LayoutStyle& s) {
         s.writing_mode = 3;
         s.display = 14;
       },
       &pre_line, 1, LayoutRefusal::of(LayoutRefusal::Tag::UnsupportedWritingMode)},
      {"hidden",
       [](LayoutStyle& s) {
         // Being hidden wins over the writing mode, which would otherwise be refused.
         s.display = 1;
         s.writing_mode = 3;
       },
       &leaf, 255, std::nullopt},
  };
  for (const auto& c : cases) {
    LayoutStyle s;
    c.change(s);
    EXPECT_EQ(check_node_support(s, *c.leaf, c.text_class), c.expected) << c.what;
  }
}

TEST(NodeText, ClassifiesBlanksAndLineFeeds) {
  EXPECT_EQ(classify_text("letters"), 2);
  EXPECT_EQ(classify_text("  \n"), 1);
  EXPECT_EQ(classify_text(" \t"), 0);
  // The deciding character stands behind 16384 or 20000 blanks, so a scan that gave up early would
  // wrongly answer 0.
  EXPECT_EQ(classify_text(std::string(16384, ' ') + "\n"), 1);
  EXPECT_EQ(classify_text(std::string(20000, ' ') + "x"), 2);
}

TEST(Overflow, AZeroBesideAScrollingSideBecomesAuto) {
  LayoutStyle s;
  s.overflow = {0, 3};
  // The style is passed as a shared const copy and the result is read from the returned pointer,
  // so s stays as it was and can be reused for the second case.
  EXPECT_EQ(normalise_overflow(std::make_shared<const LayoutStyle>(s))->overflow,
            (std::array<std::uint8_t, 2>{4, 3}));
  s.overflow = {2, 3};
  EXPECT_EQ(normalise_overflow(std::make_shared<const LayoutStyle>(s))->overflow,
            (std::array<std::uint8_t, 2>{2, 3}));
}

// Facts of the last layout, for the padding rule.
class SizedLogs final : public AnswerLogView {
 public:
  // Gives the same answer for any node. 6400 units are 100 points, the size that the sized border
  // box below asks for.
  Facts facts(NodeKey) const override { return {std::nullopt, 6400, 6400}; }
};

// What a style change marks dirty: the node alone when its size as the
// parent sees it cannot change, the parent alone for an inset move.
TEST(SetNodeStyle, MarksOnlyWhatTheChangeCanAffect) {
  enum Marks { kNodeOnly, kParentOnly, kNodeAndParent };
  // Both before and after start from a default style, because set_node_style replaces the style as
  // a whole. A value that should stay unchanged has to be repeated in after, or its loss would
  // count as a change too.
  const struct {
    const char* what;
    std::uint8_t parent_display;
    void (*before)(LayoutStyle&);
    void (*after)(LayoutStyle&);
    Marks expected;
  } cases[] = {
      {"width", 2, [](LayoutStyle&) {}, [](LayoutStyle& s) { s.width = StyleLength::points(10); },
       kNodeAndParent},
      {"inset of a relative box", 2,
       [](LayoutStyle& s) {
         s.position_type = 1;
         s.width = StyleLength::points(10);
         s.height = StyleLength::points(10);
       },
       [](LayoutStyle& s) {
         // Position type and sizes are repeated, so the inset is the only difference. The box
         // moves but keeps its size, which concerns just the parent that places it.
         s.position_type = 1;
         s.width = StyleLength::points(10);
         s.height = StyleLength::points(10);
         s.inset[0] = StyleLength::points(5);
       },
       kParentOnly},
      {"padding of a sized border box in a flex parent", 5,
       [](LayoutStyle& s) {
         // The border box keeps its 100 points and the 4 points of padding come out of the inside,
         // so the parent sees the same size. The content box in the next case grows from 100 to
         // 104 points, and its parent is marked too.
         s.box_sizing = 1;
         s.width = StyleLength::points(100);
         s.height = StyleLength::points(100);
       },
       [](LayoutStyle& s) {
         s.box_sizing = 1;
         s.width = StyleLength::points(100);
         s.height = StyleLength::points(100);
         s.padding[1] = StyleLength::points(4);
       },
       kNodeOnly},
      {"padding of a content box", 5, [](LayoutStyle& s) { s.width = StyleLength::points(100); },
       [](LayoutStyle& s) {
         s.width = StyleLength::points(100);
         s.padding[1] = StyleLength::points(4);
       },
       kNodeAndParent},
      {"alignment of the node's own children", 2, [](LayoutStyle&) {},
       [](LayoutStyle& s) { s.justify_content = 3; }, kNodeOnly},
      {"gaps", 2, [](LayoutStyle&) {},
       [](LayoutStyle& s) { s.column_gap = StyleLength::points(8); }, kNodeOnly},
      {"display", 2, [](LayoutStyle&) {}, [](LayoutStyle& s) { s.display = 5; }, kNodeAndParent},
      {"aspect ratio", 2, [](LayoutStyle&) {},
       [](LayoutStyle& s) {
         s.has_aspect_ratio = true;
         s.aspect_numerator = 1;
         s.aspect_denominator = 1;
       },
       kNodeAndParent},
      {"align self", 2, [](LayoutStyle&) {}, [](LayoutStyle& s) { s.align_self = 2; },
       kNodeAndParent},
  };
  // The store keeps a pointer to the logs, so they are declared outside the loop and outlive each
  // store.
  SizedLogs logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutStore store;
    store.answer_logs = &logs;
    LayoutStyle ps;
    ps.display = c.parent_display;
    const NodeKey parent = insert_node_with_style(store, std::nullopt, ps);
    LayoutStyle before;
    c.before(before);
    const NodeKey node = insert_node_with_style(store, parent, before);
    // Inserting marks nodes dirty as well; without this the list would not show the style change
    // alone.
    clear_dirty(store);
    LayoutStyle after;
    c.after(after);
    set_node_style(store, node, std::make_shared<const LayoutStyle>(after));
    const std::vector<NodeKey> expected = c.expected == kNodeOnly ? std::vector<NodeKey>{node}
                                          : c.expected == kParentOnly
                                              ? std::vector<NodeKey>{parent}
                                              : std::vector<NodeKey>{node, parent};
    EXPECT_EQ(dirty_keys(store), expected);
    testing_tree::check_tree(store.table);
  }
}

TEST(ContentMutations, MarkTheNodeAndWhatItsSizeReaches) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  const NodeKey parent = insert_node_with_style(store, root, {});
  const NodeKey node = insert_node_with_style(store, parent, {});
  auto m0 = std::make_shared<fakes::FakeMeasuredLeaf>();
  auto m0b = std::make_shared<fakes::FakeMeasuredLeaf>();
  auto m1 = std::make_shared<fakes::FakeMeasuredLeaf>();
  // The class is what matters here: m0 and m0b are different objects of one class, m1 belongs to
  // another.
  m1->klass = 1;
  clear_dirty(store);
  set_node_content(store, node, m0);  // a first measurer reaches the ancestors
  EXPECT_EQ(dirty_keys(store), (std::vector<NodeKey>{node, parent, root}));
  clear_dirty(store);
  set_node_content(store, node, m0b);  // the same class
  EXPECT_EQ(dirty_keys(store), (std::vector<NodeKey>{node}));
  clear_dirty(store);
  set_node_content(store, node, m1);  // another class: the parent too
  EXPECT_EQ(dirty_keys(store), (std::vector<NodeKey>{node, parent}));
  clear_dirty(store);

  set_node_tag(store, node, 3);
  EXPECT_EQ(dirty_keys(store), (std::vector<NodeKey>{node}));
  clear_dirty(store);
  // Setting a tag, text or metrics that the node already has must be no change at all: the counter
  // stays put and nothing becomes dirty.
  const std::uint64_t changes = store.table.changes;
  set_node_tag(store, node, 3);
  set_node_text(store, node, "");
  set_node_metrics(store, node, LeafRecord{});
  EXPECT_EQ(store.table.changes, changes);
  EXPECT_TRUE(dirty_keys(store).empty());

  set_node_text(store, node, "abc");
  // Each ancestor here has a single child, so what the text adds at the node shows up unchanged in
  // the root's count.
  EXPECT_EQ(store.table.live(root).extra_counts.full_layout_reasons,
            store.table.live(node).extra_counts.full_layout_reasons);
  const std::uint64_t reasons = store.table.live(root).extra_counts.full_layout_reasons;
  set_node_text(store, node, "");
  // Emptying the text takes exactly one reason away, and from both ancestors, so the count is
  // undone along the whole chain.
  EXPECT_EQ(store.table.live(root).extra_counts.full_layout_reasons, reasons - 1);
  EXPECT_EQ(store.table.live(parent).extra_counts.full_layout_reasons, reasons - 1);
  testing_tree::check_tree(store.table);
}

TEST(Turns, OneTurnPerSession) {
  LayoutStore store;
  open_layout_session(store);
  // Read after opening, yet the two insertions still raise it by one: the first change of a
  // session starts the turn and later ones share it.
  const std::uint64_t t0 = store.table.turn;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  insert_node_with_style(store, a, {});
  EXPECT_EQ(store.table.turn, t0 + 1);
  // The commit has to run to its end before the next session is opened.
  while (!commit_session_step(store)) {
  }
  open_layout_session(store);
  set_node_tag(store, a, 1);
  EXPECT_EQ(store.table.turn, t0 + 2);
}

TEST(Removal, DetachesChildrenSixtyFourAtATimeAndRollsBack) {
  LayoutStore store;
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  const NodeKey big = insert_node_with_style(store, root, {});
  for (int i = 0; i < 150; ++i) insert_node_with_style(store, big, {});
  // A copy, since the node's own list is taken apart by the removal and is needed later to compare
  // the order.
  const std::vector<NodeKey> kids = store.table.live(big).children;
  open_layout_session(store);
  remove_node(store, big);
  // 150 children need three steps, 64 + 64 + 22, and only the last returns true.
  EXPECT_FALSE(finish_removal_step(store));
  EXPECT_FALSE(finish_removal_step(store));
  EXPECT_TRUE(finish_removal_step(store));
  EXPECT_EQ(store.table.live(kids[149]).parent, std::nullopt);
  EXPECT_TRUE(store.table.live(root).children.empty());
  while (!rollback_session_step(store)) {
  }
  // Rollback brings back the same keys in the same order, not new nodes that look alike.
  EXPECT_EQ(store.table.live(root).children, std::vector<NodeKey>{big});
  EXPECT_EQ(store.table.live(big).children, kids);
  testing_tree::check_tree(store.table);
}

// Each revert that reworks a parent of 128 children or more starts a call.
TEST(Undo, LargeParentsAreRevertedOnePerCall) {
  LayoutStore store;
  const NodeKey big = insert_node_with_style(store, std::nullopt, {});
  for (int i = 0; i < 200; ++i) insert_node_with_style(store, big, {});
  clear_dirty(store);
  open_layout_session(store);
  for (int i = 0; i < 3; ++i) insert_node_with_style(store, big, {});
  // Starts at 1 because the call that returns true ends the loop without being counted. With 200
  // to 203 children, each of the three insertions takes a call of its own.
  int calls = 1;
  while (!rollback_session_step(store)) ++calls;
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(store.table.live(big).children.size(), 200u);
  testing_tree::check_tree(store.table);
}

TEST(Undo, AReusedSlotInsertedAndRestyledLeavesOneEntry) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  // Removed before the session opens, so that the insertion below can take over a free slot.
  remove_node(store, a);
  ASSERT_TRUE(finish_removal_step(store));
  open_layout_session(store);
  const NodeKey b = insert_node_with_style(store, std::nullopt, {});
  LayoutStyle s;
  s.width = StyleLength::points(3);
  set_node_style(store, b, std::make_shared<const LayoutStyle>(s));
  s.width = StyleLength::points(4);
  set_node_style(store, b, std::make_shared<const LayoutStyle>(s));
  // The insertion's entry is enough: undoing it drops the node together with both style changes,
  // so these add no entries.
  EXPECT_EQ(store.undo_log.size(), 1u);
  while (!rollback_session_step(store)) {
  }
  EXPECT_FALSE(store.table.node_is_live(b.index, b.generation));
  // Rollback leaves the slot at the generation b was given; it is the liveness that changes.
  EXPECT_EQ(store.table.nodes[b.index].generation, b.generation);
}

TEST(Undo, TwoTextChangesRollBackToTheFirstText) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  set_node_text(store, a, "first");
  open_layout_session(store);
  set_node_text(store, a, "second");
  set_node_text(store, a, "third");
  // For a node older than the session each text change keeps its own entry. They are undone newest
  // first; the other way round would end at "second".
  EXPECT_EQ(store.undo_log.size(), 2u);
  while (!rollback_session_step(store)) {
  }
  EXPECT_EQ(store.table.node_text(a), "first");
}

TEST(MoveNodeDeathTest, CyclesAndPositionsStop) {
  LayoutStore store;
  const NodeKey a = insert_node_with_style(store, std::nullopt, {});
  const NodeKey b = insert_node_with_style(store, a, {});
  // The expected death happens in a child process, so the store here is untouched and can be used
  // afterwards.
  EXPECT_DEATH(move_node(store, a, b, 0), "cycle in layout tree");
  // b is the only child of a, so once it is taken out position 0 is the only one left.
  EXPECT_DEATH(move_node(store, b, a, 1), "move position");
  clear_dirty(store);
  const StyleSummary before = store.table.live(a).summary;
  move_node(store, b, a, 0);
  // A move to the place the node already has still marks the parent, but leaves its summary as it
  // was.
  EXPECT_EQ(dirty_keys(store), std::vector<NodeKey>{a});
  EXPECT_EQ(store.table.live(a).summary, before);
}

}  // namespace
}  // namespace telso
