#include "layout/block/block_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/skeleton/fakes/fake_layout_store.h"
#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/flex/tests/flex_job.h"

namespace telso::block {
namespace {

using flex::testing::points;
using flex::testing::pt;

// A layout job over the fake tree: every Ask is answered by laying the
// child out first; `per_call` units are given to each step call.
struct Job {
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverLinks links = block_solver_links([](const SolverQuestion&) {
    return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
        support::Err{LayoutRefusal::unlinked_solver("flex")});
  });
  std::uint32_t per_call = 1'000'000;
  int calls = 0;

  support::Result<DoneAnswer, LayoutRefusal> solve(const SolverQuestion& q) {
    auto made = links.make(q);
    if (!made.ok()) return support::Err{made.error()};
    SolverContext context(tree, store, q.node);
    return flex::testing::step_to_answer(
        *made.value(), context, per_call, calls,
        [this](const SolverQuestion& child) { return solve(child); });
  }

  support::Result<DoneAnswer, LayoutRefusal> layout_root(NodeKey root, std::int32_t width,
                                                         std::optional<std::int32_t> height = {}) {
    SolverQuestion q;
    q.node = root;
    q.space.inline_basis = width;
    q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
    if (height) {
      q.space.block_basis = *height;
      q.space.block_available = {SpaceAvailable::Kind::Definite, *height};
    }
    return solve(q);
  }

  // "w x h" and each child as "@x,y child" in 1/64 pt, recursively.
  std::string describe(FragmentId id) {
    const Fragment& f = store.fragment(id);
    std::string out = std::to_string(f.width) + "x" + std::to_string(f.height);
    const auto& children = store.children(id);
    if (children.empty()) return out;
    out += "[";
    for (const ChildEntry& c : children)
      out += " @" + std::to_string(c.x) + "," + std::to_string(c.y) + " " + describe(c.fragment);
    return out + " ]";
  }
};

LayoutStyle block(std::optional<float> width = {}, std::optional<float> height = {}) {
  LayoutStyle s = default_layout_style(0, 0);
  if (width) s.width = points(*width);
  if (height) s.height = points(*height);
  return s;
}

struct Box {
  std::int32_t x, y, width, height;
};

struct Case {
  const char* name;
  std::function<NodeKey(fakes::FakeTreeView&)> build;
  std::int32_t width;
  std::optional<std::int32_t> height;
  Box root;                 // the root's size (x and y unused)
  std::vector<Box> placed;  // the root's placements in order
};

// A right float (height 40), an absolute box between the top and bottom
// insets (10, 20) from the right one (10), and one between the left and
// right insets (20, 30), each over a 30 x 20 block, all of writing mode
// `mode`, in a horizontal 200 x 100 positioned box.
std::function<NodeKey(fakes::FakeTreeView&)> float_and_absolute_boxes(std::uint8_t mode) {
  return [mode](fakes::FakeTreeView& t) {
    LayoutStyle rs = block(200, 100);
    rs.position_type = 1;
    const NodeKey r = t.add(std::nullopt, rs);
    LayoutStyle f = block({}, 40), a = block(), b = block(), inner = block(30, 20);
    f.float_side = 2;
    a.position_type = b.position_type = 2;
    a.inset[0] = points(10);
    a.inset[2] = points(20);
    a.inset[1] = points(10);
    b.inset[3] = points(20);
    b.inset[1] = points(30);
    for (LayoutStyle* s : {&f, &a, &b, &inner}) s->writing_mode = mode;
    for (const LayoutStyle& s : {f, a, b}) t.add(t.add(r, s), inner);
    return r;
  };
}

std::vector<Case> cases() {
  return {
      // Of the other orientation each is asked in its own axes: the float
      // is 40 high as its inline size and 30 wide from its content; the
      // first absolute box stretches its inline size to 100 - 10 - 20 and
      // takes its content's 30 across, ending 10 before the right edge; the
      // second, asked its inline sizes (20), stretches across to
      // 200 - 20 - 30 and sits at its static position's top. The
      // horizontal twin reaches the same rectangles by its own axes.
      {"OrthogonalFloatAndAbsoluteBoxes", float_and_absolute_boxes(2), pt(200), {},
       {0, 0, pt(200), pt(100)},
       {{pt(170), 0, pt(30), pt(40)}, {pt(160), pt(10), pt(30), pt(70)},
        {pt(20), 0, pt(150), pt(20)}}},
      {"OrthogonalRightToLeftFloatAndAbsoluteBoxes", float_and_absolute_boxes(1), pt(200), {},
       {0, 0, pt(200), pt(100)},
       {{pt(170), 0, pt(30), pt(40)}, {pt(160), pt(10), pt(30), pt(70)},
        {pt(20), 0, pt(150), pt(20)}}},
      {"HorizontalTwinOfTheOrthogonalBoxes", float_and_absolute_boxes(0), pt(200), {},
       {0, 0, pt(200), pt(100)},
       {{pt(170), 0, pt(30), pt(40)}, {pt(160), pt(10), pt(30), pt(70)},
        {pt(20), 0, pt(150), pt(20)}}},
      // Adjoining sibling margins: the larger positive one wins, positive
      // and negative add, two negatives take the more negative.
      {"SiblingMargins20And30",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block({}, 10), b = block({}, 10);
         a.margin[2] = points(20);
         b.margin[0] = points(30);
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(50)},
       {{0, 0, pt(100), pt(10)}, {0, pt(40), pt(100), pt(10)}}},
      {"SiblingMargins20AndMinus30",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block({}, 10), b = block({}, 10);
         a.margin[2] = points(20);
         b.margin[0] = points(-30);
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(10)},
       {{0, 0, pt(100), pt(10)}, {0, 0, pt(100), pt(10)}}},
      {"SiblingMarginsMinus20AndMinus30",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block({}, 10), b = block({}, 10);
         a.margin[2] = points(-20);
         b.margin[0] = points(-30);
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), 0},
       {{0, 0, pt(100), pt(10)}, {0, pt(-20), pt(100), pt(10)}}},
      // A parent without top padding or border shares its first child's top
      // margin: the parent moves down by max(10, 20) and the child sits at
      // the parent's top.
      {"ParentAndFirstChildMarginsCollapse",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle p = block(), c = block({}, 10);
         p.margin[0] = points(10);
         c.margin[0] = points(20);
         const NodeKey pk = t.add(r, p);
         t.add(pk, c);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, pt(20), pt(100), pt(10)}}},
      // Top padding separates them: 10 outside, 5 + 20 inside.
      {"PaddingStopsCollapse",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle p = block(), c = block({}, 10);
         p.margin[0] = points(10);
         p.padding[0] = points(5);
         c.margin[0] = points(20);
         const NodeKey pk = t.add(r, p);
         t.add(pk, c);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(45)},
       {{0, pt(10), pt(100), pt(35)}}},
      // An empty box lets the margins before, inside and after it collapse
      // into one: 10 + max(10, 20, 5, 15) = 30; the empty box itself sits
      // below the margins that reached it (10 + max(10, 20)).
      {"MarginsCollapseThroughAnEmptyBox",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block({}, 10), e = block(), b = block({}, 10);
         a.margin[2] = points(10);
         e.margin[0] = points(20);
         e.margin[2] = points(5);
         b.margin[0] = points(15);
         t.add(r, a);
         t.add(r, e);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(40)},
       {{0, 0, pt(100), pt(10)}, {0, pt(30), pt(100), 0}, {0, pt(30), pt(100), pt(10)}}},
      // A float and a box that clears both sides below it.
      {"ClearBothBelowALeftFloat",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block(30, 20), b = block({}, 10);
         f.float_side = 1;
         b.clear = 3;
         t.add(r, f);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, 0, pt(30), pt(20)}, {0, pt(20), pt(100), pt(10)}}},
      // A cleared empty box ends the flow at the clearance; its bottom
      // margin still counts at the box's end.
      {"ClearedEmptyBoxKeepsItsEndMargin",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block(30, 20), e = block();
         f.float_side = 1;
         e.clear = 1;
         e.margin[2] = points(10);
         t.add(r, f);
         t.add(r, e);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, 0, pt(30), pt(20)}, {0, pt(20), pt(100), 0}}},
      // Floats of both sides share the band; the root, an independent
      // context, grows to hold them.
      {"FloatsOfBothSides",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle l = block(30, 20), rt = block(40, 10);
         l.float_side = 1;
         rt.float_side = 2;
         t.add(r, l);
         t.add(r, rt);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(20)},
       {{0, 0, pt(30), pt(20)}, {pt(60), 0, pt(40), pt(10)}}},
      // A float that does not fit beside the first moves down to the next
      // band edge.
      {"FloatMovesDownBandByBand",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block(60, 20), b = block(60, 10);
         a.float_side = 1;
         b.float_side = 1;
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, 0, pt(60), pt(20)}, {0, pt(20), pt(60), pt(10)}}},
      // A float reaches into a following box that shares the context: a
      // cleared child inside it starts below the float.
      {"FloatReachesIntoANestedBox",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block(30, 20), c = block({}, 10);
         f.float_side = 1;
         c.clear = 3;
         t.add(r, f);
         const NodeKey p = t.add(r, block());
         t.add(p, c);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, 0, pt(30), pt(20)}, {0, 0, pt(100), pt(30)}}},
      // A float inside a box that shares the context clears a later
      // sibling of that box.
      {"NestedFloatClearsALaterSibling",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block(30, 50), q = block({}, 10);
         f.float_side = 1;
         q.clear = 1;
         const NodeKey p = t.add(r, block({}, 10));
         t.add(p, f);
         t.add(r, q);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(60)},
       {{0, 0, pt(100), pt(10)}, {0, pt(50), pt(100), pt(10)}}},
      // A scroll container beside a float takes the rest of the band.
      {"ScrollContainerBesideAFloat",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block(30, 20), s = block({}, 10);
         f.float_side = 1;
         s.overflow = {1, 1};
         t.add(r, f);
         t.add(r, s);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(20)},
       {{0, 0, pt(30), pt(20)}, {pt(30), 0, pt(70), pt(10)}}},
      // An auto-width float shrinks to its content.
      {"FloatShrinksToFit",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle f = block();
         f.float_side = 2;
         const NodeKey fk = t.add(r, f);
         t.add(fk, block(40, 10));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(10)},
       {{pt(60), 0, pt(40), pt(10)}}},
      // Both inline margins auto with 101 units free: offset 50.
      {"AutoMarginsCentreRoundingDown",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle c = block(10, 10);
         c.margin[1] = StyleLength{};
         c.margin[3] = StyleLength{};
         t.add(r, c);
         return r;
       },
       pt(10) + 101,
       {},
       {0, 0, pt(10) + 101, pt(10)},
       {{50, 0, pt(10), pt(10)}}},
      // Only the start margin auto with a negative free space: offset 0.
      {"AutoStartMarginWithNoRoom",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle c = block(10, 10);
         c.margin[3] = StyleLength{};
         t.add(r, c);
         return r;
       },
       pt(10) - 10,
       {},
       {0, 0, pt(10) - 10, pt(10)},
       {{0, 0, pt(10), pt(10)}}},
      // Right to left: start margin 10 puts the child at the end - 10 - 20.
      {"RightToLeftStartMargin",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block();
         rs.direction = 1;
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle c = block(20, 10);
         c.direction = 1;
         c.margin[1] = points(10);
         t.add(r, c);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(10)},
       {{pt(70), 0, pt(20), pt(10)}}},
      // Percentages against a definite basis, and a percentage height of an
      // indefinite one counting as auto.
      {"PercentagesAgainstDefiniteAndIndefiniteBases",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle c = block();
         c.width = StyleLength::fraction(0.5f);
         c.height = StyleLength::fraction(0.5f);
         c.padding[3] = StyleLength::fraction(0.1f);
         t.add(r, c);
         return r;
       },
       pt(200),
       {},
       {0, 0, pt(200), 0},
       {{0, 0, pt(120), 0}}},
      {"PercentageHeightAgainstADefiniteHeight",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block({}, 100));
         LayoutStyle c = block();
         c.height = StyleLength::fraction(0.5f);
         t.add(r, c);
         return r;
       },
       pt(200),
       {},
       {0, 0, pt(200), pt(100)},
       {{0, 0, pt(200), pt(50)}}},
      // Content-box sizes grow by their edges, border-box ones hold them;
      // min and max clamp the preferred size.
      {"BoxSizingAndLimits",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle content = block(50, 10), border = block(50, 10), limited = block(50);
         content.padding = {points(0), points(10), points(0), points(0)};
         border.padding = {points(0), points(10), points(0), points(0)};
         border.box_sizing = 1;
         limited.max_width = points(40);
         limited.min_height = points(30);
         t.add(r, content);
         t.add(r, border);
         t.add(r, limited);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(50)},
       {{0, 0, pt(60), pt(10)}, {0, pt(10), pt(50), pt(10)}, {0, pt(20), pt(40), pt(30)}}},
      // An aspect ratio of 2 gives a 100-wide box a height of 50, which
      // taller content still grows; a 30-high box gets a width of 60.
      {"AspectRatio",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block(), b = block(100), c = block({}, 30);
         for (LayoutStyle* s : {&a, &b, &c}) {
           s->has_aspect_ratio = true;
           s->aspect_numerator = 2;
           s->aspect_denominator = 1;
         }
         a.width = points(100);
         t.add(r, a);
         const NodeKey bk = t.add(r, b);
         t.add(bk, block({}, 80));
         t.add(r, c);
         return r;
       },
       pt(200),
       {},
       {0, 0, pt(200), pt(160)},
       {{0, 0, pt(100), pt(50)}, {0, pt(50), pt(100), pt(80)}, {0, pt(130), pt(60), pt(30)}}},
      // Vertical left to right: the block axis runs along x from the left,
      // the inline axis along y; the start margin is the left one.
      {"VerticalLeftToRight",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block();
         rs.writing_mode = 2;
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle a = block(10), b = block(20);
         a.writing_mode = b.writing_mode = 2;
         b.margin[3] = points(5);
         b.padding[0] = points(2);
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(35), pt(100)},
       {{0, 0, pt(10), pt(100)}, {pt(15), 0, pt(20), pt(100)}}},
      // A child of the other vertical mode keeps the physical meaning of
      // its sides: its left margin is the block start of a left-to-right
      // box.
      {"VerticalChildOfTheOtherBlockDirection",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block();
         rs.writing_mode = 2;
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle c = block(10);
         c.writing_mode = 1;
         c.margin[3] = points(5);
         t.add(r, c);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(15), pt(100)},
       {{pt(5), 0, pt(10), pt(100)}}},
      // Vertical right to left: the block axis runs from the right edge and
      // the start margin is the right one.
      {"VerticalRightToLeft",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block();
         rs.writing_mode = 1;
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle a = block(10), b = block(20, 30);
         a.writing_mode = b.writing_mode = 1;
         b.margin[1] = points(5);
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(35), pt(100)},
       {{pt(25), 0, pt(10), pt(100)}, {0, 0, pt(20), pt(30)}}},
      // Relative offsets move the box, not the flow.
      {"RelativeOffset",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle c = block(20, 10);
         c.position_type = 1;
         c.inset[3] = points(5);
         c.inset[0] = points(7);
         t.add(r, c);
         t.add(r, block(20, 10));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(20)},
       {{pt(5), pt(7), pt(20), pt(10)}, {0, pt(10), pt(20), pt(10)}}},
      // Absolute boxes against the containing block's padding box: from the
      // end insets, stretched between two insets, and at the static
      // position.
      {"AbsoluteBoxes",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block(200, 100);
         rs.position_type = 1;
         rs.border_widths = {pt(1), pt(1), pt(1), pt(1)};
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle a = block(30, 40), b = block({}, 5), s = block(10, 10);
         a.position_type = 2;
         a.inset[1] = points(10);
         a.inset[2] = points(20);
         b.position_type = 2;
         b.inset[3] = points(10);
         b.inset[1] = points(20);
         s.position_type = 3;
         t.add(r, a);
         t.add(r, b);
         t.add(r, block({}, 10));
         t.add(r, s);
         return r;
       },
       pt(300),
       {},
       {0, 0, pt(202), pt(102)},
       {{pt(1), pt(1), pt(200), pt(10)},
        {pt(161), pt(41), pt(30), pt(40)},
        {pt(11), pt(1), pt(170), pt(5)},
        {pt(1), pt(11), pt(10), pt(10)}}},
      // Between two insets, auto margins centre the box; with no room the
      // start margin stays 0.
      {"AbsoluteBoxCentredByAutoMargins",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block(100, 100));
         LayoutStyle a = block(40, 10), b = block(140, 10);
         for (LayoutStyle* s : {&a, &b}) {
           s->position_type = 2;
           s->inset = {points(0), points(0), points(0), points(0)};
           s->margin = {StyleLength{}, StyleLength{}, StyleLength{}, StyleLength{}};
         }
         t.add(r, a);
         t.add(r, b);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(100)},
       {{pt(30), pt(45), pt(40), pt(10)}, {0, pt(45), pt(140), pt(10)}}},
      // Between two insets with fixed margins, the box's self-alignment
      // places it: centre, end through align-self, a safe centre falling
      // back to the start, an unsafe one overflowing both sides, an auto size
      // shrinking to fit instead of stretching, and the direction kinds.
      {"AbsoluteBoxesAlignThemselves",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block(100, 100));
         LayoutStyle a = block(40, 10), b = block(140, 10), c = block(140, 10), d = block(),
                     e = block(40, 10);
         a.inline_self_alignment = {0, 7};
         a.align_self = 6;
         b.inline_self_alignment = {1, 7};
         b.block_self_alignment = {0, 4};
         c.inline_self_alignment = {0, 7};
         c.block_self_alignment = {0, 7};
         d.inline_self_alignment = {0, 7};
         d.block_self_alignment = {0, 7};
         e.inline_self_alignment = {3, 0};  // the opposite of an agreeing direction: the end
         e.block_self_alignment = {2, 0};   // agreeing: the start
         for (LayoutStyle* s : {&a, &b, &c, &d, &e}) {
           s->position_type = 2;
           s->inset = {points(0), points(0), points(0), points(0)};
         }
         t.add(r, a);
         t.add(r, b);
         t.add(r, c);
         const NodeKey dk = t.add(r, d);
         t.add(dk, block(20, 30));
         t.add(r, e);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(100)},
       {{pt(30), pt(90), pt(40), pt(10)},
        {0, pt(90), pt(140), pt(10)},
        {pt(-20), pt(45), pt(140), pt(10)},
        {pt(40), pt(35), pt(20), pt(30)},
        {pt(60), 0, pt(40), pt(10)}}},
      // A vertical child of a horizontal box: its inline side is the box's
      // block side (indefinite here, so it takes its content's height), its
      // block size shrinks to its content, its top margin collapses with
      // the sibling's bottom margin, and its left margin offsets it.
      {"OrthogonalChildTakesItsContentSizes",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle a = block({}, 10), c = block();
         a.margin[2] = points(20);
         c.writing_mode = 2;
         c.margin[0] = points(10);
         c.margin[3] = points(5);
         t.add(r, a);
         const NodeKey ck = t.add(r, c);
         t.add(ck, block(20, 30));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(60)},
       {{0, 0, pt(100), pt(10)}, {pt(5), pt(30), pt(20), pt(30)}}},
      // Stretched, it is forced to the box's content width less its
      // margins; its percentage height resolves against the box's height.
      {"OrthogonalChildStretchedWithAPercentageHeight",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block({}, 200));
         LayoutStyle c = block();
         c.writing_mode = 1;
         c.inline_self_alignment = {0, 2};
         c.height = StyleLength::fraction(0.5f);
         c.margin[1] = points(10);
         const NodeKey ck = t.add(r, c);
         t.add(ck, block(20, 30));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(200)},
       {{0, 0, pt(90), pt(100)}}},
      // Without insets a shrink-to-fit box has the room from its static
      // position to the containing block's end: 100 - 30 here, between its
      // content's min-content 40 and max-content 80 (two floats of 40), so
      // it is 70 wide and the second float goes below the first.
      {"AbsoluteBoxFitsFromItsStaticPosition",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block(100, 50);
         rs.position_type = 1;
         const NodeKey r = t.add(std::nullopt, rs);
         LayoutStyle holder = block();
         holder.padding[3] = points(30);
         const NodeKey h = t.add(r, holder);
         LayoutStyle a = block();
         a.position_type = 2;
         const NodeKey ak = t.add(h, a);
         LayoutStyle f = block(40, 10);
         f.float_side = 1;
         t.add(ak, f);
         t.add(ak, f);
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(50)},
       {{0, 0, pt(100), 0}, {pt(30), 0, pt(70), pt(20)}}},
      // Align-content centre shifts the content by half the free space.
      {"AlignContentCentre",
       [](fakes::FakeTreeView& t) {
         LayoutStyle rs = block({}, 100);
         rs.align_content = 6;
         const NodeKey r = t.add(std::nullopt, rs);
         t.add(r, block({}, 60));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(100)},
       {{0, pt(20), pt(100), pt(60)}}},
      // A display-none child has no box; a display-contents child gives its
      // children in its place.
      {"NoneAndContents",
       [](fakes::FakeTreeView& t) {
         const NodeKey r = t.add(std::nullopt, block());
         LayoutStyle none = block({}, 50), contents = block();
         none.display = 1;
         contents.display = 14;
         t.add(r, none);
         const NodeKey c = t.add(r, contents);
         t.add(c, block({}, 10));
         t.add(c, block({}, 20));
         return r;
       },
       pt(100),
       {},
       {0, 0, pt(100), pt(30)},
       {{0, 0, pt(100), pt(10)}, {0, pt(10), pt(100), pt(20)}}},
  };
}

class BlockFlow : public ::testing::TestWithParam<Case> {};

TEST_P(BlockFlow, PlacesTheChildren) {
  const Case& c = GetParam();
  Job job;
  const NodeKey root = c.build(job.tree);
  auto done = job.layout_root(root, c.width, c.height);
  ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
  ASSERT_EQ(done->kind, DoneAnswer::Kind::Fragment);
  const Fragment& f = job.store.fragment(done->fragment);
  EXPECT_EQ(f.width, c.root.width);
  EXPECT_EQ(f.height, c.root.height);
  const auto& children = job.store.children(done->fragment);
  ASSERT_EQ(children.size(), c.placed.size()) << job.describe(done->fragment);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Fragment& child = job.store.fragment(children[i].fragment);
    EXPECT_EQ(children[i].x, c.placed[i].x) << i << " " << job.describe(done->fragment);
    EXPECT_EQ(children[i].y, c.placed[i].y) << i << " " << job.describe(done->fragment);
    EXPECT_EQ(child.width, c.placed[i].width) << i;
    EXPECT_EQ(child.height, c.placed[i].height) << i;
  }
}

// One unit per call stops the solvers at every step; the fragments must be
// those of one call each.
TEST_P(BlockFlow, SteppedLayoutEqualsOneShot) {
  flex::testing::expect_stepped_equals_one_shot<Job>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockFlow, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing inside a cleared box starts above its top, however negative a
// margin: not its own children, nor those of the boxes inside it that
// share its context. Without floats to clear there is no such floor.
TEST(BlockSolver, NothingInsideAClearedBoxStartsAboveIt) {
  struct Row {
    const char* name;
    bool with_float;
    bool nested;
    const char* expected;  // the cleared box, in 1/64 pt
  };
  const std::vector<Row> rows = {
      // B at 10 - 30 = -20 is raised to the box's top.
      {"its own child", true, false, "6400x640[ @0,0 6400x640 @0,0 6400x640 ]"},
      // P sits at 10; inside it B at 5 - 30 = -25 is raised to -10, the
      // cleared box's top.
      {"a child of a box inside it", true, true,
       "6400x1600[ @0,0 6400x640 @0,640 6400x960[ @0,0 6400x320 @0,-640 6400x640 ] ]"},
      {"no float to clear", false, false, "6400x0[ @0,0 6400x640 @0,-1280 6400x640 ]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Job job;
    const NodeKey root = job.tree.add(std::nullopt, block());
    if (r.with_float) {
      LayoutStyle f = block(30, 20);
      f.float_side = 1;
      job.tree.add(root, f);
    }
    LayoutStyle cleared = block();
    cleared.clear = 1;
    const NodeKey c = job.tree.add(root, cleared);
    job.tree.add(c, block({}, 10));
    LayoutStyle b = block({}, 10);
    b.margin[0] = points(-30);
    if (r.nested) {
      const NodeKey p = job.tree.add(c, block({}, 15));
      job.tree.add(p, block({}, 5));
      job.tree.add(p, b);
    } else {
      job.tree.add(c, b);
    }
    auto done = job.layout_root(root, pt(100));
    ASSERT_TRUE(done.ok());
    const auto& children = job.store.children(done->fragment);
    ASSERT_EQ(children.size(), r.with_float ? 2u : 1u);
    EXPECT_EQ(children.back().y, r.with_float ? pt(20) : 0);
    EXPECT_EQ(job.describe(children.back().fragment), r.expected);
  }
}

// An absolute box belongs to its nearest positioned ancestor, a fixed one
// to the root; both travel up through the boxes between.
TEST(BlockSolver, PositionedBoxesTravelToTheirContainingBlocks) {
  Job job;
  const NodeKey root = job.tree.add(std::nullopt, block());
  job.tree.add(root, block({}, 10));
  LayoutStyle ps = block({}, 40);
  ps.position_type = 1;
  const NodeKey p = job.tree.add(root, ps);
  const NodeKey q = job.tree.add(p, block({}, 20));
  LayoutStyle a = block(5, 5), f = block(6, 6);
  a.position_type = 2;
  a.inset[0] = points(1);
  a.inset[3] = points(2);
  f.position_type = 3;
  f.inset[0] = points(3);
  f.inset[3] = points(3);
  job.tree.add(q, a);
  job.tree.add(q, f);
  auto done = job.layout_root(root, pt(100));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment),
            "6400x3200[ @0,0 6400x640 @0,640 6400x2560[ @0,0 6400x1280 @128,64 320x320 ] "
            "@192,192 384x384 ]");
}

// A vertical right-to-left child forced to 90 wide fills the box's definite
// height along its inline axis, and its content starts at the right edge; a
// horizontal box inside a vertical one takes the vertical box's width.
TEST(BlockSolver, OrthogonalChildrenLayOutInTheirOwnAxes) {
  {
    Job job;
    const NodeKey r = job.tree.add(std::nullopt, block({}, 200));
    LayoutStyle c = block();
    c.writing_mode = 1;
    c.inline_self_alignment = {0, 2};
    c.margin[1] = points(10);
    const NodeKey ck = job.tree.add(r, c);
    job.tree.add(ck, block(20, 30));
    auto done = job.layout_root(r, pt(100));
    ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
    EXPECT_EQ(job.describe(done->fragment), "6400x12800[ @0,0 5760x12800[ @4480,0 1280x1920 ] ]");
  }
  {
    // The horizontal child's width is the vertical box's block size, its
    // height its content's.
    Job job;
    LayoutStyle rs = block(50, 100);
    rs.writing_mode = 2;
    const NodeKey r = job.tree.add(std::nullopt, rs);
    const NodeKey h = job.tree.add(r, block());
    job.tree.add(h, block(30, 10));
    auto done = job.layout_root(r, pt(50), pt(100));
    ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
    EXPECT_EQ(job.describe(done->fragment), "3200x6400[ @0,0 3200x640[ @0,0 1920x640 ] ]");
  }
}

// A child's overflow counts where its overflow is visible: a child of 50
// holding one of 80 reaches past the 60 of the box, unless the child hides
// its inline overflow.
TEST(BlockSolver, OverflowGrowsByTheChildrensVisibleExtent) {
  struct OverflowCase {
    const char* name;
    std::uint8_t inline_overflow;
    LayoutRect expected;
  } cases[] = {
      {"visible", 0, {0, 0, pt(80), pt(10)}},
      {"hidden", 1, {0, 0, pt(60), pt(10)}},
  };
  for (const OverflowCase& c : cases) {
    Job job;
    const NodeKey r = job.tree.add(std::nullopt, block(60));
    LayoutStyle child = block(50, 10);
    child.overflow[0] = c.inline_overflow;
    const NodeKey ck = job.tree.add(r, child);
    job.tree.add(ck, block(80, 5));
    auto done = job.layout_root(r, pt(60));
    ASSERT_TRUE(done.ok()) << c.name;
    EXPECT_EQ(job.store.fragment(done->fragment).overflow, c.expected) << c.name;
  }
}

TEST(BlockSolver, IntrinsicSizesWithFloats) {
  // Two left floats of max-content 100 and 50 beside each other, and a
  // block child of 120: max-content 150, min-content 120.
  Job job;
  const NodeKey r = job.tree.add(std::nullopt, block());
  LayoutStyle a = block(100, 10), b = block(50, 10);
  a.float_side = 1;
  b.float_side = 1;
  job.tree.add(r, a);
  job.tree.add(r, b);
  job.tree.add(r, block(120, 10));
  SolverQuestion q;
  q.kind = QuestionKind::Intrinsic;
  q.node = r;
  auto done = job.solve(q);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->kind, DoneAnswer::Kind::Intrinsic);
  EXPECT_EQ(done->min_content, pt(120));
  EXPECT_EQ(done->max_content, pt(150));
}

TEST(BlockSolver, MaxContentWidthMeasuresItselfFirst) {
  Job job;
  LayoutStyle rs = block();
  rs.width = StyleLength{StyleLength::Tag::Keyword, SizeKeyword::MaxContent, {0, 0}, {0, 0, 0}};
  rs.padding[1] = points(4);
  const NodeKey r = job.tree.add(std::nullopt, rs);
  job.tree.add(r, block(30, 10));
  auto done = job.layout_root(r, pt(100));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.store.fragment(done->fragment).width, pt(34));
}

TEST(BlockSolver, Refusals) {
  struct RefusalCase {
    const char* name;
    std::function<void(LayoutStyle&)> child;
    LayoutRefusal expected;
  };
  const RefusalCase table[] = {
      {"inline-level child", [](LayoutStyle& s) { s.display = 4; },
       LayoutRefusal::unlinked_solver("inline")},
      {"NaN margin", [](LayoutStyle& s) { s.margin[0] = points(std::nanf("")); },
       LayoutRefusal::invalid_length(LengthFailure::NanInput)},
      {"inline self-alignment",
       [](LayoutStyle& s) {
         s.inline_self_alignment = {0, 6};
       },
       LayoutRefusal::unlinked_solver("block alignment")},
  };
  for (const RefusalCase& c : table) {
    Job job;
    const NodeKey r = job.tree.add(std::nullopt, block());
    LayoutStyle s = block({}, 10);
    c.child(s);
    job.tree.add(r, s);
    auto done = job.layout_root(r, pt(100));
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(layout_refusal_debug(done.error()), layout_refusal_debug(c.expected)) << c.name;
  }
  // A bounded fragmentainer is not served.
  Job job;
  SolverQuestion q;
  q.node = job.tree.add(std::nullopt, block());
  q.space.inline_range = SpacePair{pt(100), 1};
  auto done = job.solve(q);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().tag, LayoutRefusal::Tag::UnsupportedSpace);
}

TEST(BlockSolver, EmptyBudgetAnswersPendingAndChangesNothing) {
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverQuestion q;
  q.node = tree.add(std::nullopt, block(10, 10));
  q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(10)};
  BlockSolver solver(q);
  SolverContext context(tree, store, q.node);
  StepBudget empty{0, 5};
  EXPECT_EQ(solver.step(context, empty).tag, SolverAnswer::Tag::Pending);
  EXPECT_EQ(empty.used, 5u);
  EXPECT_EQ(store.commits, 0);
  StepBudget budget{100, 0};
  const SolverAnswer a = solver.step(context, budget);
  ASSERT_EQ(a.tag, SolverAnswer::Tag::Done);
  EXPECT_EQ(budget.used + budget.remaining, 100u);
  EXPECT_EQ(store.fragment(a.done.fragment).height, pt(10));
}

TEST(BlockSolver, ACallStopsAfterSixtyFourInternalSteps) {
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverQuestion q;
  q.node = tree.add(std::nullopt, block(10, 10));
  q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(10)};
  LayoutStyle none = block();
  none.display = 1;
  for (int i = 0; i < 100; ++i) tree.add(q.node, none);
  BlockSolver solver(q);
  SolverContext context(tree, store, q.node);
  StepBudget budget{1000, 0};
  EXPECT_EQ(solver.step(context, budget).tag, SolverAnswer::Tag::Pending);
  EXPECT_EQ(budget.used, 64u);
  EXPECT_EQ(solver.step(context, budget).tag, SolverAnswer::Tag::Done);
  EXPECT_EQ(budget.used, 103u);  // start, 100 children, the end of the list, the commit
}

TEST(BlockSolver, ProvisionalQuestionsAskProvisionally) {
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverQuestion q;
  q.kind = QuestionKind::Provisional;
  q.node = tree.add(std::nullopt, block(10));
  q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(10)};
  tree.add(q.node, block({}, 10));
  BlockSolver solver(q);
  SolverContext context(tree, store, q.node);
  StepBudget budget{1000, 0};
  const SolverAnswer a = solver.step(context, budget);
  EXPECT_EQ(a.tag, SolverAnswer::Tag::AskProvisional);
  EXPECT_EQ(a.question.kind, QuestionKind::Provisional);
  EXPECT_EQ(a.question.space.inline_available.value, pt(10));
}

// A fragment's reuse class: 0 when its block size is the style's or the
// space's and serves as a basis, else 1, or 2 when a child placed in it
// has class 2.
TEST(BlockSolver, FragmentsCarryTheirReuseClass) {
  const struct {
    const char* name;
    std::optional<float> height;       // the box's own
    std::optional<std::int32_t> room;  // the space's block size
    std::uint8_t child_class;
    std::uint8_t expected;
  } cases[] = {
      {"definite height", 40, {}, 0, 0},
      {"definite height over a class 2 child", 40, {}, 2, 0},
      {"auto height", {}, {}, 0, 1},
      {"auto height over a class 1 child", {}, {}, 1, 1},
      {"auto height over a class 2 child", {}, {}, 2, 2},
      {"percentage height of a definite room", {}, pt(80), 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeTreeView tree;
    fakes::FakeLayoutStore store;
    LayoutStyle style = block({}, c.height);
    if (c.room) style.height = StyleLength::fraction(0.5f);
    SolverQuestion q;
    q.node = tree.add(std::nullopt, style);
    q.space.inline_basis = pt(100);
    q.space.inline_available = {SpaceAvailable::Kind::Definite, pt(100)};
    if (c.room) {
      q.space.block_basis = *c.room;
      q.space.block_available = {SpaceAvailable::Kind::Definite, *c.room};
    }
    const NodeKey child = tree.add(q.node, block({}, 10));
    BlockSolver solver(q);
    SolverContext context(tree, store, q.node);
    StepBudget budget{1000, 0};
    SolverAnswer a = solver.step(context, budget);
    ASSERT_TRUE(a.is_ask());
    Fragment f;
    f.node = child;
    f.width = pt(100);
    f.height = pt(10);
    f.flow_flag = c.child_class;
    context.answer =
        AnswerSlot::of_fragment(store.commit_fragment(a.question.space, {}, std::move(f), {}));
    a = solver.step(context, budget);
    ASSERT_EQ(a.tag, SolverAnswer::Tag::Done);
    EXPECT_EQ(store.fragment(a.done.fragment).flow_flag, c.expected);
  }
}

// The scroll range: the scrollport is the border box less borders and
// gutters, and the content reaches the children's margin boxes plus the end
// padding; in a right-to-left box it reaches out towards the left.
TEST(BlockSolver, ScrollContainerReportsItsScrollRange) {
  struct ScrollCase {
    const char* name;
    std::function<void(LayoutStyle&)> box;
    LayoutStyle child;
    ScrollArea expected;
  };
  LayoutStyle tall = block(80, 120);
  tall.margin[1] = points(30);
  const ScrollCase cases[] = {
      // 80 + a right margin of 30 = 110 wide; 120 + the bottom padding of 4.
      {"content past the end",
       [](LayoutStyle& s) { s.padding[2] = points(4); },
       tall,
       {pt(110), pt(124), 0, 0, {0, 0, pt(100), pt(54)}}},
      // The border box is 100 + 2 borders + the gutter 10 = 112 by 52. Port:
      // x = border 1 + gutter 10, 112 - 12 = 100 by 52 - 2 = 50. The child
      // of 150 ends at the content's end 111 and starts at -39, 50 before
      // the port.
      {"right to left with a gutter",
       [](LayoutStyle& s) {
         s.direction = 1;
         s.border_widths = {pt(1), pt(1), pt(1), pt(1)};
         s.scrollbar_gutters = {0, 0, 0, pt(10)};
       },
       block(150, 10),
       {pt(150), pt(50), pt(-50), 0, {pt(11), pt(1), pt(100), pt(50)}}},
      {"content inside the port",
       [](LayoutStyle&) {},
       block(20, 10),
       {pt(100), pt(50), 0, 0, {0, 0, pt(100), pt(50)}}},
  };
  for (const ScrollCase& c : cases) {
    Job job;
    LayoutStyle rs = block(100, 50);
    rs.overflow = {3, 3};
    c.box(rs);
    const NodeKey r = job.tree.add(std::nullopt, rs);
    job.tree.add(r, c.child);
    auto done = job.layout_root(r, pt(100));
    ASSERT_TRUE(done.ok()) << c.name;
    const Fragment& f = job.store.fragment(done->fragment);
    ASSERT_NE(f.scroll_area, nullptr) << c.name;
    const ScrollArea& a = *f.scroll_area;
    EXPECT_EQ(a, c.expected) << c.name << ": " << a.width << "x" << a.height << " @" << a.x << ","
                             << a.y << " port " << a.scrollport.x << "," << a.scrollport.y << " "
                             << a.scrollport.width << "x" << a.scrollport.height;
  }
  {
    // Vertical right to left, 50 wide: the block axis runs from the right,
    // so a child 80 wide reaches 30 past the left edge.
    Job job;
    LayoutStyle rs = block(50, 100), child = block(80, 30);
    rs.writing_mode = 1;
    rs.overflow = {3, 3};
    child.writing_mode = 1;
    const NodeKey r = job.tree.add(std::nullopt, rs);
    job.tree.add(r, child);
    auto done = job.layout_root(r, pt(50), pt(100));
    ASSERT_TRUE(done.ok()) << layout_refusal_debug(done.error());
    const Fragment& f = job.store.fragment(done->fragment);
    ASSERT_NE(f.scroll_area, nullptr);
    EXPECT_EQ(*f.scroll_area, (ScrollArea{pt(80), pt(100), pt(-30), 0, {0, 0, pt(50), pt(100)}}));
  }
}

TEST(BlockSolver, DisplayNoneIsAnEmptyFragment) {
  Job job;
  LayoutStyle s = block(10, 10);
  s.display = 1;
  const NodeKey r = job.tree.add(std::nullopt, s);
  job.tree.add(r, block(5, 5));
  auto done = job.layout_root(r, pt(100));
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(job.describe(done->fragment), "0x0");
}

TEST(BlockSolver, LinksReplaceTheBlockRefusal) {
  Job job;
  SolverQuestion q;
  q.node = job.tree.add(std::nullopt, block());
  EXPECT_TRUE(job.links.make(q).ok());
  q.context = ContextKind::Grid;
  auto grid = job.links.make(q);
  ASSERT_FALSE(grid.ok());
  EXPECT_EQ(grid.error().text, "grid");
}

}  // namespace
}  // namespace telso::block
