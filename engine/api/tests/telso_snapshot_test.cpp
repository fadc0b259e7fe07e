/*
 * Exercises the snapshot a host keeps of a scene, which it updates by applying revisions and then
 * reads through C functions. A builder makes either a whole scene or a change against the revision
 * held; applying it takes effect completely or, on refusal, leaves the held scene as it was and
 * sets an error text. Names, titles, order, inertness and scroll extents are worked out from the
 * held nodes, side rows and entries. Most tests start from the same five-node scene, so their
 * expected ids and texts go back to it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/telso.h"
#include "engine/api/tests/revision_builder.h"

namespace telso {
namespace {

using testing::RevisionBuilder;

// These are node kinds. kText here and side::kText are separate numberings: the first marks a
// node, the second names the table that holds a node's text.
constexpr std::uint32_t kBox = 0, kText = 1, kButton = 3, kScroll = 5, kRadio = 11, kCanvas = 20;
// Ends the refusals that a new whole snapshot could get past. The "appkit does not present" errors
// come without it.
constexpr const char* kRefuse = "; request a whole snapshot with Engine::refuse";

// Holds one snapshot per test. Some tests free it and create another between rows, so TearDown
// frees whichever is current.
class SnapshotTest : public ::testing::Test {
 protected:
  void TearDown() override { telso_snapshot_free(snapshot); }

  // Applies and releases the revision; the apply's answer.
  bool apply(const RevisionBuilder& b) {
    TelsoRevision* r = b.handle();
    const int ok = telso_snapshot_apply(snapshot, r);
    // Released whether or not it was accepted. The readers used afterwards go through the snapshot
    // alone, so they cannot depend on this hold.
    telso_revision_release(r);
    return ok == 1;
  }
  std::string error() const {
    size_t n = 0;
    const uint8_t* p = telso_snapshot_error(snapshot, &n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  // Copies the ids out of the snapshot's own array, so the result stays usable after a later
  // apply.
  std::vector<uint32_t> all() {
    size_t n = 0;
    const uint32_t* p = telso_snapshot_all(snapshot, &n);
    return {p, p + n};
  }
  // Document order without the inert nodes, whereas all() keeps those too.
  std::vector<uint32_t> order() {
    size_t n = 0;
    const uint32_t* p = telso_snapshot_order(snapshot, &n);
    return {p, p + n};
  }
  std::vector<uint32_t> children(uint32_t node) const {
    // The odd starting count shows that the reader sets it to zero for a node without children;
    // the pointer is not null even then.
    size_t n = 7;
    const uint32_t* p = telso_snapshot_children(snapshot, node, &n);
    EXPECT_NE(p, nullptr);
    return {p, p + n};
  }
  // Keeps a null answer apart from an empty text, since several readers use null for "no such
  // node" and empty for "nothing to say".
  static std::string text(const uint8_t* p, size_t n) {
    return p == nullptr ? "<null>" : std::string(reinterpret_cast<const char*>(p), n);
  }
  std::string name(uint32_t node) {
    size_t n = 0;
    const uint8_t* p = telso_snapshot_name(snapshot, node, &n);
    return text(p, n);
  }
  std::string title() {
    size_t n = 0;
    const uint8_t* p = telso_snapshot_title(snapshot, &n);
    return text(p, n);
  }
  std::string node_text(uint32_t node) const {
    size_t n = 9;
    const uint8_t* p = telso_snapshot_text(snapshot, node, &n);
    return text(p, n);
  }
  std::string side_text(uint32_t table, uint32_t node) const {
    size_t n = 9;
    const uint8_t* p = telso_snapshot_side_text(snapshot, table, node, &n);
    return text(p, n);
  }

  TelsoSnapshot* snapshot = telso_snapshot_create();
};

// A button (2) holding two texts and a field (5), under a box root (1).
RevisionBuilder small_scene(std::uint64_t revision = 1) {
  // The arguments are the revision's number, the base it builds on, and whether it is a whole
  // scene.
  RevisionBuilder b(revision, 0, true);
  b.roots({1})
      .node(1, kBox, {2, 5})
      .node(2, kButton, {3, 4})
      .node(3, kText)
      .node(4, kText)
      .node(5, 4)
      .text_row(side::kText, 3, "Save")
      .text_row(side::kText, 4, "changes")
      .text_row(23, 2, "https://example.org/a");
  return b;
}

// Before the first apply the readers must still answer. Place gives -1, parent gives all bits set,
// and name and title give null, while text gives an empty string through a pointer that is not
// null.
TEST_F(SnapshotTest, AnEmptySnapshotAnswersEmptyResults) {
  EXPECT_EQ(telso_snapshot_header(snapshot)->revision, 0u);
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(all().empty());
  EXPECT_EQ(telso_snapshot_place(snapshot, 1), -1);
  EXPECT_TRUE(children(1).empty());
  EXPECT_EQ(telso_snapshot_node(snapshot, 1), nullptr);
  EXPECT_EQ(telso_snapshot_parent(snapshot, 1), ~uint64_t{0});
  EXPECT_EQ(telso_snapshot_role(snapshot, 1), 0u);
  EXPECT_EQ(name(1), "<null>");
  EXPECT_EQ(title(), "<null>");
  size_t n = 9;
  EXPECT_NE(telso_snapshot_text(snapshot, 1, &n), nullptr);
  EXPECT_EQ(n, 0u);
  telso_snapshot_entries(snapshot, &n);
  EXPECT_EQ(n, 0u);
  // Starting from 3 shows that both outputs are written even when the node is not held.
  float w = 3, h = 3;
  EXPECT_EQ(telso_snapshot_scroll_extent(snapshot, 1, &w, &h), 0.0f);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 1, 1), 0);
  telso_snapshot_free(nullptr);
}

// Reads one applied scene through each kind of reader, for held nodes and for ids that are not
// there.
TEST_F(SnapshotTest, AWholeSnapshotIsReadBackNodeByNode) {
  ASSERT_TRUE(apply(small_scene().header([](RevisionHeader& h) { h.session = 42; })));
  const TelsoRevisionHeader* header = telso_snapshot_header(snapshot);
  EXPECT_EQ(header->session, 42u);
  EXPECT_EQ(header->revision, 1u);
  EXPECT_EQ(header->roots, 1u);
  EXPECT_EQ(all(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // Places count from zero in the order of all(), so node 4 stands at 3.
  EXPECT_EQ(telso_snapshot_place(snapshot, 4), 3);
  EXPECT_EQ(telso_snapshot_place(snapshot, 9), -1);
  EXPECT_EQ(children(1), (std::vector<uint32_t>{2, 5}));
  EXPECT_TRUE(children(3).empty());
  const TelsoSceneNode* node = telso_snapshot_node(snapshot, 2);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->kind, kButton);
  // The record handed out has its child range zeroed, so children must be read through
  // telso_snapshot_children and not from the record.
  EXPECT_EQ(node->children_offset, 0u);
  EXPECT_EQ(node->children_count, 0u);
  EXPECT_EQ(telso_snapshot_parent(snapshot, 3), 2u);
  // A root gives the same answer as an unknown node, so parent alone cannot tell the two apart.
  EXPECT_EQ(telso_snapshot_parent(snapshot, 1), ~uint64_t{0});

  EXPECT_EQ(node_text(3), "Save");
  EXPECT_EQ(side_text(23, 2), "https://example.org/a");
  // The Text table has its own reader; tables without text answer nothing.
  EXPECT_EQ(side_text(side::kText, 3), "");
  EXPECT_EQ(side_text(8, 3), "");
  EXPECT_EQ(side_text(99, 3), "");
  // The button has no label, so its name is its two text children, "Save" and "changes", joined by
  // a space.
  EXPECT_EQ(name(2), "Save changes");
  EXPECT_EQ(name(5), "");  // a textbox takes no name from its content
  EXPECT_EQ(telso_snapshot_role(snapshot, 2), 3u);
  EXPECT_EQ(telso_snapshot_role(snapshot, 5), 4u);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  // The last argument is a generation: 1 matches the held node, while 2 does not and is turned
  // away.
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 2, 1), 1);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 2, 2), 0);
  EXPECT_EQ(telso_snapshot_inert(snapshot, 2), 0);
}

TEST_F(SnapshotTest, RowReadersAnswerHeldRowsOfTheirTablesOnly) {
  RevisionBuilder b = small_scene();
  // float_at writes into the row added just before it, here the table 4 row of node 3, at byte
  // offset 4.
  b.row(4, 3).float_at(4, 17.0f).row(8, 2, {{4, 0xff0000ff}});
  ASSERT_TRUE(apply(b));
  const uint8_t* font = telso_snapshot_font(snapshot, 3);
  ASSERT_NE(font, nullptr);
  float size = 0;
  // The reader returns raw bytes, and copying them out reads the float without assuming alignment
  // or type.
  std::memcpy(&size, font + 4, 4);
  EXPECT_EQ(size, 17.0f);
  const auto* paint = reinterpret_cast<const TelsoScenePaint*>(telso_snapshot_row(snapshot, 8, 2));
  ASSERT_NE(paint, nullptr);
  EXPECT_EQ(paint->background_light, 0xff0000ffu);
  struct Case {
    uint32_t table, node;
  };
  // The first row asks a table that has rows for a node without one; the others name tables that
  // hold no row for node 2.
  for (const Case c : {Case{8, 3}, Case{0, 2}, Case{6, 2}, Case{64, 2}, Case{66, 2}, Case{71, 2}}) {
    EXPECT_EQ(telso_snapshot_row(snapshot, c.table, c.node), nullptr) << c.table << " " << c.node;
  }
  EXPECT_EQ(telso_snapshot_font(snapshot, 2), nullptr);
}

// Each edit breaks an otherwise valid whole scene in one respect, except for the few rows that
// break two things to pin down which is reported first.
TEST_F(SnapshotTest, RefusedRevisionsNameTheirReasonAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(RevisionBuilder&)> edit;
    std::string error;
  };
  const std::string presented = "; see scene/tables/scene.json";
  const Case cases[] = {
      {"radio", [](RevisionBuilder& b) { b.node(9, kRadio); },
       "appkit does not present Radio (node 9)" + presented},
      {"canvas", [](RevisionBuilder& b) { b.node(9, kCanvas); },
       "appkit does not present Canvas (node 9)" + presented},
      {"kind past the table", [](RevisionBuilder& b) { b.node(9, 24); },
       "appkit does not present a value outside the scene's table (node 9)" + presented},
      {"generic role",
       [](RevisionBuilder& b) {
         b.row(side::kAuthored, 3, {{4, 31}});
       },
       "appkit does not present generic (node 3)" + presented},
      {"role past the table",
       [](RevisionBuilder& b) {
         b.row(side::kAuthored, 3, {{4, 90}});
       },
       "appkit does not present a value outside the scene's table (node 3)" + presented},
      {"kinds before roles",
       [](RevisionBuilder& b) {
         // Both a role on node 3 and the kind of node 9 are unacceptable. The kind is reported,
         // although its node comes later, because kinds are checked before roles.
         b.row(side::kAuthored, 3, {{4, 31}}).node(9, kRadio);
       },
       "appkit does not present Radio (node 9)" + presented},
      {"schema", [](RevisionBuilder& b) { b.header([](RevisionHeader& h) { h.schema = 216; }); },
       std::string("schema 216 is not 217; rebuild the host's readers") + kRefuse},
      {"another session",
       [](RevisionBuilder& b) { b.header([](RevisionHeader& h) { h.session = 2; }); },
       std::string("another session or generation's revision; restart this consumer") + kRefuse},
      {"not newer", [](RevisionBuilder& b) { b.header([](RevisionHeader& h) { h.revision = 1; }); },
       std::string("revision 1 on base 0 does not follow the held 1; publish against the last "
                   "acknowledged") +
           kRefuse},
      {"whole with a removal", [](RevisionBuilder& b) { b.remove_node(3); },
       std::string("a whole snapshot removes nothing; send removals in a change") + kRefuse},
      {"run past the ids",
       [](RevisionBuilder& b) { b.header([](RevisionHeader& h) { h.roots = 16; }); },
       std::string("a record points outside its revision's arena; republish whole") + kRefuse},
      {"two records", [](RevisionBuilder& b) { b.node(3, kText); },
       std::string("node 3 has two records in one revision") + kRefuse},
      {"listed without a record",
       [](RevisionBuilder& b) {
         b.roots({1, 8});
       },
       std::string("node 8 is listed but has no record; publish it or its parent") + kRefuse},
      {"unlisted", [](RevisionBuilder& b) { b.node(8, kBox); },
       std::string("node 8 has no parent and is not a root; publish every moved node") + kRefuse},
      {"listed twice",
       [](RevisionBuilder& b) {
         // Node 3 is already a child of the button, so naming it as a root as well lists it twice.
         b.roots({1, 3});
       },
       std::string("node 3 is listed more than once; publish its old parent and list it once") +
           kRefuse},
      {"two text rows", [](RevisionBuilder& b) { b.text_row(side::kText, 3, "again"); },
       std::string("Text 3 has two rows") + kRefuse},
      {"text outside the arena",
       [](RevisionBuilder& b) {
         // The words 2 and 1000 place the label's text beyond the bytes this revision carries.
         b.row(side::kLabel, 3, {{4, 2}, {8, 1000}});
       },
       std::string("a record points outside its revision's arena; republish whole") + kRefuse},
      {"text not UTF-8", [](RevisionBuilder& b) { b.text_row(side::kLabel, 3, "\xe2\x82"); },
       std::string("a string is not UTF-8") + kRefuse},
      {"row without node", [](RevisionBuilder& b) { b.row(8, 9); },
       std::string("Paint row of 9 has no node; publish it") + kRefuse},
      {"later table reported", [](RevisionBuilder& b) { b.row(side::kText, 8).row(8, 9); },
       std::string("Paint row of 9 has no node; publish it") + kRefuse},
      {"entry without node", [](RevisionBuilder& b) { b.entry(77, 9, 0); },
       std::string("entry 77 names a node with no record; publish it") + kRefuse},
  };
  // The same snapshot serves for all the rows. That works only because a refusal changes nothing,
  // which the checks after each row confirm.
  ASSERT_TRUE(apply(small_scene()));
  for (const Case& c : cases) {
    // Numbered 2, the unedited scene would follow the held 1, so a refusal can come only from the
    // edit.
    RevisionBuilder b = small_scene(2);
    c.edit(b);
    EXPECT_FALSE(apply(b)) << c.what;
    EXPECT_EQ(error(), c.error) << c.what;
    EXPECT_EQ(telso_snapshot_header(snapshot)->revision, 1u) << c.what;
    EXPECT_EQ(all(), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << c.what;
    EXPECT_EQ(node_text(3), "Save") << c.what;
  }
}

// Covers limits on single fields, including values exactly on a limit that must pass. An empty
// error means that the row expects acceptance.
TEST_F(SnapshotTest, RowFieldsOutsideTheirRangesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(RevisionBuilder&)> edit;
    std::string error;  // empty: accepted
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A radius of -0.0 passes because it compares equal to zero, while -1, infinity and NaN are
  // refused.
  const Case cases[] = {
      {"later table reported",
       [](RevisionBuilder& b) {
         // Table 13's weight of 2000, past the limit of 1000, is the one reported, although table
         // 12's row was added first.
         b.row(12, 3, {{4, 0}}).row(13, 3, {{4, 2000}});
       },
       "TextStyle.weight outside 0..=1000; publish a valid value"},
      {"first field of a row only",
       [](RevisionBuilder& b) {
         // A row reports one field only: the weight of 1001 at offset 4 is named, and the 9 at
         // offset 8 goes unmentioned.
         b.row(13, 3, {{4, 1001}, {8, 9}});
       },
       "TextStyle.weight outside 0..=1000; publish a valid value"},
      {"entry presentation",
       [](RevisionBuilder& b) {
         // Presentation 5 is one past the highest value allowed, 4.
         b.row(6, 0, {{8, 3}, {20, 5}});
       },
       "Entry.presentation outside 0..=4; publish a valid value"},
      {"lift radius -0", [](RevisionBuilder& b) { b.row(50, 3).float_at(44, -0.0f); }, ""},
      {"lift radius -1", [](RevisionBuilder& b) { b.row(50, 3).float_at(44, -1.0f); },
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {"lift radius inf", [=](RevisionBuilder& b) { b.row(50, 3).float_at(44, inf); },
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {"lift radius nan", [=](RevisionBuilder& b) { b.row(50, 3).float_at(44, nan); },
       "DragOffer.lift_radius must be finite and non-negative; publish a valid value"},
      {"opacity nan", [=](RevisionBuilder& b) { b.row(56, 3).float_at(4, nan); },
       "PressFeedback.opacity outside 0.0..=1.0; publish a valid value"},
      {"opacity 1, scale 0", [](RevisionBuilder& b) { b.row(56, 3).float_at(4, 1.0f); }, ""},
      {"placement total", [=](RevisionBuilder& b) { b.row(61, 3).float_at(20, inf); },
       "ScrollPlacement.total must be finite; publish a valid value"},
      {"no pattern",
       [](RevisionBuilder& b) {
         b.row(62, 3, {{4, 0}});
       },
       "BorderPattern.styles must contain a dash or dot and no other patterns"},
      {"dash and dot",
       [](RevisionBuilder& b) {
         b.row(62, 3, {{4, 0x00050004}});
       },
       ""},
      {"unknown pattern",
       [](RevisionBuilder& b) {
         // The low byte is the 4 accepted in the row above, but the next byte holds a 1, and one
         // pattern outside the permitted ones is enough to refuse the row.
         b.row(62, 3, {{4, 0x00000104}});
       },
       "BorderPattern.styles must contain a dash or dot and no other patterns"},
      {"wire unreadable", [](RevisionBuilder& b) { b.text_row(57, 3, ""); },
       "KeyframeAnim.wire invalid: invalid base64 motion wire length; publish a valid TLKA "
       "payload"},
      // "TLKA", version 1, no animations.
      {"empty wire", [](RevisionBuilder& b) { b.text_row(57, 3, "VExLQQEAAA=="); }, ""},
      {"flags without animations",
       [](RevisionBuilder& b) {
         b.text_row(57, 3, "VExLQQEAAA==");
         // The wire is the one accepted above with no animations, so a flag word of 1 claims
         // something the payload does not contain.
         b.rows_back_word(4, 1);
       },
       "KeyframeAnim.flags disagree with TLKA enter/exit counts; publish consistent flags"},
      {"one node, two visits", [](RevisionBuilder& b) { b.entry(1, 3, 0).entry(2, 3, 0); }, ""},
  };
  for (const Case& c : cases) {
    // An accepted row would leave revision 1 held and make the next scene, also numbered 1, fail
    // for not being newer.
    telso_snapshot_free(snapshot);
    snapshot = telso_snapshot_create();
    RevisionBuilder b = small_scene();
    c.edit(b);
    EXPECT_EQ(apply(b), c.error.empty()) << c.what;
    EXPECT_EQ(error(), c.error.empty() ? "" : c.error + kRefuse) << c.what;
  }
}

// An empty snapshot counts as holding revision 0, so a whole scene must be numbered 1 or more. A
// change is refused outright, since there is nothing for it to build on.
TEST_F(SnapshotTest, TheFirstRevisionMustBeAWholeOneNumberedAboveZero) {
  EXPECT_FALSE(apply(RevisionBuilder(3, 0, false)));
  EXPECT_EQ(error(),
            std::string("a change before any whole snapshot; publish whole first") + kRefuse);
  EXPECT_FALSE(apply(RevisionBuilder(0, 0, true)));
  EXPECT_EQ(error(), std::string("revision 0 on base 0 does not follow the held 0; publish against "
                                 "the last acknowledged") +
                         kRefuse);
}

// A successful apply does not clear the old text, so callers must judge by the answer of apply and
// not by whether an error is present.
TEST_F(SnapshotTest, AnErrorStaysUntilTheNextFailure) {
  EXPECT_FALSE(apply(RevisionBuilder(3, 0, false)));
  const std::string first = error();
  ASSERT_TRUE(apply(small_scene()));
  EXPECT_EQ(error(), first);
}

TEST_F(SnapshotTest, ChangesMoveRemoveAndReplaceNodes) {
  ASSERT_TRUE(apply(small_scene()));
  const std::vector<uint32_t> before = all();
  EXPECT_EQ(before.size(), 5u);
  // Node 4 goes with its Text row; the field (5) moves into the button, whose
  // record comes again; the root's list is restated without the field.
  RevisionBuilder change(3, 1, false);
  change.roots({1})
      .node(1, kBox, {2})
      .node(2, kButton, {3, 5})
      .node(5, 4)
      .remove_node(4)
      .text_row(side::kLabel, 2, "Keep");
  ASSERT_TRUE(apply(change)) << error();
  EXPECT_EQ(all(), (std::vector<uint32_t>{1, 2, 3, 5}));
  // Node 5 now hangs under the button because both changed lists and its own record came in the
  // same change.
  EXPECT_EQ(telso_snapshot_parent(snapshot, 5), 2u);
  EXPECT_EQ(telso_snapshot_node(snapshot, 4), nullptr);
  size_t n = 9;
  // The Text row of node 4 went with the node, without a removal of its own.
  telso_snapshot_text(snapshot, 4, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(name(2), "Keep");
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 5}));

  // A change that only restates the roots moves the header on.
  ASSERT_TRUE(apply(RevisionBuilder(4, 3, false).roots({1})));
  EXPECT_EQ(telso_snapshot_header(snapshot)->revision, 4u);
  EXPECT_EQ(all().size(), 4u);

  // Node 3 replaced by a newer generation, removed in the same change.
  RevisionBuilder replace(5, 4, false);
  // The removal names generation 1 and the new record carries generation 2. Both must come in one
  // change, whatever order the builder calls are written in.
  replace.roots({1}).node(3, kText, {}, 0x1, 2).remove_node(3);
  ASSERT_TRUE(apply(replace)) << error();
  EXPECT_EQ(telso_snapshot_node(snapshot, 3)->generation, 2u);
  // The button was not sent again, and its unchanged list still names node 3, so the new
  // generation keeps the same parent.
  EXPECT_EQ(telso_snapshot_parent(snapshot, 3), 2u);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 0);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 2), 1);
}

// Each row starts from the held five-node scene and sends one change that does not fit it. The
// held nodes and revision must come through untouched.
TEST_F(SnapshotTest, RefusedChangesNameTheirReason) {
  struct Case {
    const char* what;
    std::function<void(RevisionBuilder&)> edit;
    std::string error;
  };
  // Removing a node already takes its rows along, so a change that also removes the Text row of
  // that node is refused as removing something not held. A second removal of the same node fails
  // in the same way.
  const Case cases[] = {
      {"wrong base", [](RevisionBuilder& b) { b.header([](RevisionHeader& h) { h.base = 0; }); },
       "revision 2 on base 0 does not follow the held 1; publish against the last acknowledged"},
      {"removal of a table past the scene", [](RevisionBuilder& b) { b.removal(3, 64); },
       "removes 3 from table 64, which the scene does not name; rebuild the host's readers"},
      {"node not held", [](RevisionBuilder& b) { b.remove_node(9); },
       "removes node 9 generation 1, which is not held; republish whole"},
      {"wrong generation", [](RevisionBuilder& b) { b.remove_node(3, 2); },
       "removes node 3 generation 2, which is not held; republish whole"},
      {"removed twice", [](RevisionBuilder& b) { b.remove_node(3).remove_node(3); },
       "removes node 3 generation 1, which is not held; republish whole"},
      {"back with the same generation", [](RevisionBuilder& b) { b.remove_node(3).node(3, kText); },
       "node 3 generation 1 is stale against the held 1; publish from the settled kernel"},
      {"newer without removal", [](RevisionBuilder& b) { b.node(3, kText, {}, 1, 2); },
       "node 3 generation 2 replaces the held 1 without removing it; remove the old node in the "
       "same change"},
      {"row removal not held", [](RevisionBuilder& b) { b.removal(5, side::kText); },
       "removes Text 5, not held; republish whole"},
      {"row of a removed node",
       [](RevisionBuilder& b) { b.removal(3, side::kText).remove_node(3).node(2, kButton, {4}); },
       "removes Text 3, not held; republish whole"},
      {"children left without parent", [](RevisionBuilder& b) { b.node(2, kButton, {3}); },
       "node 4 has no parent and is not a root; publish every moved node"},
      {"moved without its record",
       [](RevisionBuilder& b) {
         // Node 4 leaves the button's list and joins the root's, but a moved node must also bring
         // its own record.
         b.node(2, kButton, {3}).node(1, kBox, {2, 5, 4});
       },
       "node 4 moved to another parent without its record; publish every moved node"},
      {"kept in an unchanged list and listed again",
       [](RevisionBuilder& b) {
         // The button keeps node 3 in its list while the root claims it too, so the node would
         // have two parents.
         b.node(2, kButton, {3, 4}).node(1, kBox, {2, 5, 3});
       },
       "node 3 is listed more than once; publish its old parent and list it once"},
      {"removed but listed", [](RevisionBuilder& b) { b.remove_node(4); },
       "node 4 is listed but has no record; publish it or its parent"},
      {"cycle",
       [](RevisionBuilder& b) {
         // The root becomes a child of its own child while the roots list is emptied. Each node
         // then has one parent, and only a walk up through the ancestors finds the loop.
         b.node(1, kBox, {2, 5}).node(2, kButton, {3, 4, 1}).roots({});
       },
       "node 1 is its own ancestor; publish one tree"},
  };
  for (const Case& c : cases) {
    telso_snapshot_free(snapshot);
    snapshot = telso_snapshot_create();
    ASSERT_TRUE(apply(small_scene()));
    RevisionBuilder b(2, 1, false);
    // Set before the edit, so that a row can replace the roots, as the cycle row does.
    b.roots({1});
    c.edit(b);
    EXPECT_FALSE(apply(b)) << c.what;
    EXPECT_EQ(error(), c.error + kRefuse) << c.what;
    EXPECT_EQ(all(), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << c.what;
    EXPECT_EQ(telso_snapshot_header(snapshot)->revision, 1u) << c.what;
  }
}

// Order decides first, and visit numbers settle ties: 20 comes before 30 at order 5, although 30
// was added first.
TEST_F(SnapshotTest, EntriesComeSortedByOrderThenVisit) {
  RevisionBuilder b = small_scene();
  // 0x80000003 sorts ahead of 5, so order is compared as a signed number; read as unsigned it
  // would be the largest of the three and come last.
  b.entry(30, 1, 5).entry(10, 2, 0x80000003).entry(20, 5, 5);
  ASSERT_TRUE(apply(b));
  size_t n = 0;
  const TelsoSceneEntry* e = telso_snapshot_entries(snapshot, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(e[0].visit, 10u);
  EXPECT_EQ(e[1].visit, 20u);
  EXPECT_EQ(e[2].visit, 30u);

  // Removing a node an entry names needs the entry gone too.
  RevisionBuilder change(2, 1, false);
  change.roots({1}).node(1, kBox, {2}).remove_node(5);
  EXPECT_FALSE(apply(change));
  EXPECT_EQ(error(), std::string("entry 20 names a node with no record; publish it") + kRefuse);
  // The same change can be completed and sent again, because the refusal left revision 1 held and
  // its base still matches.
  change.removal(20, side::kEntry);
  ASSERT_TRUE(apply(change)) << error();
  // The list is fetched again, since the earlier pointer belongs to the state before the apply.
  e = telso_snapshot_entries(snapshot, &n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(e[1].visit, 30u);
}

// Entry 2 has the higher order and so is the top. Entry 1's node and everything beneath it become
// inert, lose their targets, and drop out of the order and the title.
TEST_F(SnapshotTest, EntriesBelowTheTopOfTheirStackAreInert) {
  RevisionBuilder b = small_scene();
  b.entry(1, 2, 0).entry(2, 5, 1).text_row(side::kDocumentTitle, 2, "Below");
  ASSERT_TRUE(apply(b)) << error();
  EXPECT_EQ(telso_snapshot_inert(snapshot, 2), 1);
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 1);
  EXPECT_EQ(telso_snapshot_inert(snapshot, 5), 0);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 0);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(title(), "<null>");

  // Popping the top entry brings the one below back.
  ASSERT_TRUE(apply(RevisionBuilder(2, 1, false).roots({1}).removal(2, side::kEntry))) << error();
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 0);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(title(), "Below");

  // A new top hides it again; removing every entry drops that with them.
  RevisionBuilder push(3, 2, false);
  // Order 7 puts this entry above the remaining one at order 0, so node 2 is hidden once more.
  push.roots({1}).entry(3, 5, 7);
  ASSERT_TRUE(apply(push)) << error();
  EXPECT_EQ(telso_snapshot_inert(snapshot, 2), 1);
  ASSERT_TRUE(apply(
      RevisionBuilder(4, 3, false).roots({1}).removal(1, side::kEntry).removal(3, side::kEntry)))
      << error();
  // With no entries left there is no stack to be below, so nothing may stay inert from the earlier
  // state.
  EXPECT_EQ(telso_snapshot_inert(snapshot, 2), 0);
  size_t n = 9;
  telso_snapshot_entries(snapshot, &n);
  EXPECT_EQ(n, 0u);
}

// An inert flag on the root reaches all its descendants unless an active modal entry stands in
// between; the entry's node and its children then stay usable while the root remains inert.
TEST_F(SnapshotTest, AnActiveModalEntryShieldsItsSubtreeFromAnInertAncestor) {
  auto scene = [](bool modal) {
    RevisionBuilder b(1, 0, true);
    // The 0x20000 bit in the root's flags is what makes it inert.
    b.roots({1}).node(1, kBox, {2}, 0x20001).node(2, kBox, {3}).node(3, kButton);
    if (modal) b.entry(1, 2, 0, 1);
    return b;
  };
  ASSERT_TRUE(apply(scene(false)));
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 1);
  EXPECT_TRUE(order().empty());
  telso_snapshot_free(snapshot);
  snapshot = telso_snapshot_create();
  ASSERT_TRUE(apply(scene(true))) << error();
  EXPECT_EQ(telso_snapshot_inert(snapshot, 1), 1);
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 0);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 1);
  EXPECT_EQ(order(), (std::vector<uint32_t>{2, 3}));
}

// The row for node 5 is added first but still wins, because the place of the node in the document
// counts and not the order of the rows.
TEST_F(SnapshotTest, TheTitleIsTheVisibleOneLastInDocumentOrder) {
  RevisionBuilder b = small_scene();
  b.text_row(side::kDocumentTitle, 5, "Second").text_row(side::kDocumentTitle, 2, "First");
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(title(), "Second");
  // An inert title does not name the window.
  RevisionBuilder inert(2, 1, false);
  // Sends node 5 again with the inert bit. Its title row is not sent or removed, so "First" can
  // win only by the inert node being passed over.
  inert.roots({1}).node(5, 4, {}, 0x20000);
  ASSERT_TRUE(apply(inert)) << error();
  EXPECT_EQ(title(), "First");
  EXPECT_EQ(telso_snapshot_inert(snapshot, 5), 1);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 5, 1), 0);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A Covered row on the button affects its whole subtree. The nodes are still held, so all() counts
// five while order() gives two.
TEST_F(SnapshotTest, CoveredNodesAreInertAndLeftOutOfTheOrder) {
  RevisionBuilder b = small_scene();
  b.row(side::kCovered, 2, {{4, 1}});
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 1);
  EXPECT_EQ(telso_snapshot_inert(snapshot, 5), 0);
  EXPECT_EQ(order(), (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(all().size(), 5u);
}

// Flag 0x2 is enough to take a target, and no flags at all are not. Adding 0x10 to 0x1 turns
// targets away, and so does the zero in node 4's table 20 row, although 0x1 by itself would do.
TEST_F(SnapshotTest, TargetsNeedTargetFlagsAndAnInteractiveEffect) {
  RevisionBuilder b(1, 0, true);
  b.roots({1, 2, 3, 4})
      .node(1, kBox, {}, 0x2)
      .node(2, kBox, {}, 0x11)
      .node(3, kBox, {}, 0x0)
      .node(4, kBox, {}, 0x1)
      .row(20, 4, {{8, 0}});
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 1, 1), 1);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 2, 1), 0);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 0);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 4, 1), 0);
}

// An item may sit in a covered bar and still take targets, though it counts as inert. The
// exception reaches only as far as the cover on its own bar: one on the root above still turns
// targets away.
TEST_F(SnapshotTest, ATabBarItemTakesTargetsAboveItsBarsCover) {
  auto scene = [](bool cover_root) {
    RevisionBuilder b(1, 0, true);
    b.roots({1}).node(1, kBox, {2}).node(2, kBox, {3}).node(3, kButton);
    b.row(33, 2).row(side::kCovered, 2, {{4, 1}}).text_row(35, 3, "Home");
    // Writes 2, the bar's node, into the row just added, which ties the item to its bar. It must
    // directly follow that row.
    b.rows_back_word(4, 2);
    if (cover_root) b.row(side::kCovered, 1, {{4, 1}});
    return b;
  };
  ASSERT_TRUE(apply(scene(false))) << error();
  EXPECT_EQ(telso_snapshot_inert(snapshot, 3), 1);
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 1);
  telso_snapshot_free(snapshot);
  snapshot = telso_snapshot_create();
  ASSERT_TRUE(apply(scene(true))) << error();
  EXPECT_EQ(telso_snapshot_accepts_target(snapshot, 3, 1), 0);
}

// Node 3 lies two levels below the root and node 5 only one. Depth is weighed before document
// order, or "Shallow" would win as the later node.
TEST_F(SnapshotTest, TheDeepestTitleWins) {
  RevisionBuilder b = small_scene();
  b.text_row(side::kDocumentTitle, 3, "Deep").text_row(side::kDocumentTitle, 5, "Shallow");
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(title(), "Deep");
}

// A text nested in another text joins it directly, so "Sa" and "ve" give "Save". Node 4 is hidden
// and left out of the button's name, yet it still answers with its own text when asked. A label
// replaces the content altogether, and an unknown node gives null.
TEST_F(SnapshotTest, NamesFollowLabelsJoinedTextsAndHiddenParts) {
  RevisionBuilder b(1, 0, true);
  b.roots({1, 5})
      .node(1, kButton, {2, 4})
      .node(2, kText, {3})
      .node(3, kText)
      .node(4, kText)
      .node(5, kButton, {6})
      .node(6, kText)
      .text_row(side::kText, 2, "Sa")
      .text_row(side::kText, 3, "ve")
      .text_row(side::kText, 4, "hidden")
      .row(side::kAuthored, 4, {{4, 1}, {8, 0x10}})
      .text_row(side::kLabel, 5, "Labelled")
      .text_row(side::kText, 6, "ignored");
  ASSERT_TRUE(apply(b));
  EXPECT_EQ(name(1), "Save");
  EXPECT_EQ(name(4), "hidden");
  EXPECT_EQ(name(5), "Labelled");
  EXPECT_EQ(name(9), "<null>");
}

// Without a row the extent is the furthest right and bottom edge of the content. For node 1 these
// are 10 + 100 = 110 from node 2, and 20 + 40 + 200 = 260 from node 5 inside it. Node 6 is cut off
// by the 0x8 flag on its parent, and the dialog, node 4, is left out.
TEST_F(SnapshotTest, ScrollExtentsComeFromTheRowOrTheContent) {
  RevisionBuilder b(1, 0, true);
  b.roots({1, 10, 20})
      .node(1, kScroll, {2, 3, 4})
      .node(2, kBox, {5}, 1, 1, {10, 20, 100, 50})
      .node(5, kBox, {}, 1, 1, {0, 40, 30, 200})
      .node(3, kBox, {6}, 0x8, 1, {0, 0, 10, 10})
      .node(6, kBox, {}, 1, 1, {0, 0, 1000, 1000})
      .node(4, kBox, {}, 1, 1, {0, 0, 5000, 5000})
      .row(side::kDialog, 4, {{8, 1}})
      .node(10, kScroll)
      .row(side::kScrollExtent, 10)
      .float_at(4, 300)
      .float_at(8, 400)
      .node(20, kScroll, {21})
      .node(21, kBox, {}, 1, 1, {0, 0, 70, 80})
      .row(side::kScrollExtent, 20)
      .float_at(4, 300);
  ASSERT_TRUE(apply(b)) << error();
  struct Case {
    uint32_t node;
    float width, height, answer;
  };
  // A row replaces only the dimensions it gives: node 20 takes its width of 300 from the row and
  // its height of 80 from the child. The returned value is the height measured from the content,
  // so node 10, which has no children, answers 0 although its row says 400.
  for (const Case c :
       {Case{1, 110, 260, 260}, Case{10, 300, 400, 0}, Case{20, 300, 80, 80}, Case{9, 0, 0, 0}}) {
    float w = -1, h = -1;
    EXPECT_EQ(telso_snapshot_scroll_extent(snapshot, c.node, &w, &h), c.answer) << c.node;
    EXPECT_EQ(w, c.width) << c.node;
    EXPECT_EQ(h, c.height) << c.node;
  }
}

TEST(RevisionRows, UnknownTablesAnswerNothing) {
  TelsoRevision* r = RevisionBuilder(1, 0, true).handle();
  // Starting at 5 shows that the count is reset to zero for a table number the revision does not
  // know.
  size_t n = 5;
  EXPECT_EQ(telso_revision_rows(r, 67, &n), nullptr);
  EXPECT_EQ(n, 0u);
  telso_revision_rows(r, 71, &n);
  EXPECT_EQ(n, 0u);
  telso_revision_release(r);
}

}  // namespace
}  // namespace telso
