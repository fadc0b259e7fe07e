// Whole flushes over small mounted trees with the real layout tree and
// solvers: the published records, publishing only what changed, the
// synchronous and asynchronous flush compared, an edited tree compared with
// a fresh one, the inset pass limit and the refusal table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core-layout/flush/flush_job.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

// Mounts small trees in a real CoreLayoutDriver, flushes them into a sink that keeps the records,
// and checks those records, the result bytes and the poll counts. Work happens inside a session:
// open it, mount or edit, flush, then close it or roll it back by calling until the answer is
// true. Tree opens its first session in its constructor and ends it in its flush, so a test that
// flushes twice opens the second session itself. The comparison tests flush a second driver and
// match records by node index. Lengths are integers in 1/64 pt, so 20 pt is 1280.
constexpr std::int32_t kPt = 64;

CoreId id(std::uint32_t i) {
  return {i, 1};
}

// Sent keeps each report in order, repeats included, while latest keeps the last record of each
// node, which may come from an earlier flush. The record is stored before the answer is given, so
// a refused record is counted too.
struct RecordingSink final : LayoutSink {
  CoreStatus report(const NodeLayoutRecord& r) override {
    sent.push_back(r);
    latest[r.index] = r;
    return answer;
  }
  std::vector<NodeLayoutRecord> sent;
  std::map<std::uint32_t, NodeLayoutRecord> latest;
  CoreStatus answer = CoreStatus::Success;
};

// Keys 1 and 2 are width and height. The product is truncated to whole 1/64 pt: 30 gives 1920,
// 1.51 gives 96. It goes through a signed integer first because converting a negative float
// straight to unsigned is undefined.
ComputedStyle sized(float width, float height) {
  ComputedStyle s = default_computed_style();
  for (auto [key, v] : {std::pair<StyleKey, float>{1, width}, {2, height}}) {
    const StyleValue value{static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
                           static_cast<std::uint32_t>(static_cast<std::int32_t>(v * kPt)), 0};
    EXPECT_EQ(set_computed_property(s, key, value, 16.0f), CoreStatus::Success);
  }
  return s;
}

// A root of 400 x 300 pt with children of the given heights.
struct Tree {
  // Children get the ids 2, 3 and so on in the order of the heights. The session is left open, so
  // a test can mount more nodes before its first flush.
  explicit Tree(std::vector<float> heights) {
    d.open_session();
    EXPECT_FALSE(d.create_mount(id(1), std::nullopt, 0, default_computed_style(), "",
                                LayoutDriver::RootSize{400 * kPt, 300 * kPt})
                     .failed);
    for (std::uint32_t i = 0; i < heights.size(); ++i)
      EXPECT_FALSE(
          d.create_mount(id(2 + i), id(1), 0, sized(100, heights[i]), "", std::nullopt).failed);
  }
  FlushResult flush() {
    // The result is kept before the session is closed. Closing may take several calls, and the
    // next open_session must wait until one has answered true.
    FlushResult r = d.flush(*typography, sink);
    while (!d.close_session()) {
    }
    return r;
  }
  // Adds to both counters, so the caller starts them at zero. The session is closed only after the
  // poll that gives a result; the loop has no limit, so a task that never finishes hangs the test.
  FlushResult flush_async(std::size_t* polls, std::size_t* wakes) {
    struct CountingWaker final : FlushWaker {
      void wake() override { ++*count; }
      std::size_t* count;
    } waker;
    waker.count = wakes;
    auto task = d.flush_async(*typography, sink);
    for (;;) {
      ++*polls;
      if (auto r = task->poll(waker)) {
        while (!d.close_session()) {
        }
        return *r;
      }
    }
  }
  CoreLayoutDriver d;
  RecordingSink sink;
  std::shared_ptr<TypographyCell> typography = std::make_shared<TypographyCell>();
};

bool same(const NodeLayoutRecord& a, const NodeLayoutRecord& b) {
  return a == b;
}

TEST(Flush, ChildrenArePublishedOnceAndNotAgainWhenNothingChanged) {
  Tree t({20, 30});
  const FlushResult r = t.flush();
  // Success is failed 0 together with status 255. On failure, status holds the refusal's byte or a
  // CoreStatus value instead.
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.status, 255);
  // Node 3 is the second child, since child i has the id 2 + i. The test stops here if the record
  // is absent, because operator[] below would insert an empty one.
  ASSERT_TRUE(t.sink.latest.contains(3));
  const NodeLayoutRecord& second = t.sink.latest[3];
  EXPECT_EQ(second.placed, 1);
  EXPECT_EQ(second.width, 100 * kPt);
  EXPECT_EQ(second.height, 30 * kPt);
  EXPECT_EQ(second.y, 20 * kPt);  // below the first child
  EXPECT_EQ(second.side_tag, 2u);
  for (const auto& [index, rec] : t.sink.latest) EXPECT_EQ(rec.generation, 1u) << index;

  // The count of sent is compared because latest would look the same if equal records were
  // published again.
  const std::size_t sent = t.sink.sent.size();
  t.d.open_session();
  EXPECT_EQ(t.flush().status, 255);
  EXPECT_EQ(t.sink.sent.size(), sent);
}

TEST(Flush, TheAsynchronousFlushGivesTheSameResultOnePollPerUnit) {
  Tree sync({20, 30, 40}), async({20, 30, 40});
  const FlushResult a = sync.flush();
  std::size_t polls = 0, wakes = 0;
  const FlushResult b = async.flush_async(&polls, &wakes);
  EXPECT_EQ(a.failed, b.failed);
  EXPECT_EQ(a.status, b.status);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.counters[i], b.counters[i]) << i;
  // With a single poll and no wake the next check would hold as well, so this one makes sure that
  // the work really was split.
  EXPECT_GT(polls, 1u);
  EXPECT_EQ(wakes, polls - 1);  // every pending poll wakes the waker once
  // The sizes must agree before the loop, which indexes both vectors with one counter.
  ASSERT_EQ(sync.sink.sent.size(), async.sink.sent.size());
  for (std::size_t i = 0; i < sync.sink.sent.size(); ++i)
    EXPECT_TRUE(same(sync.sink.sent[i], async.sink.sent[i])) << i;
}

// The flush takes the session's measurement object into the driver's own
// cell before it measures: with one, texts are measured through it; with an
// empty cell the driver's earlier object goes and texts are estimated.
TEST(Flush, TheSessionsTypographyCellMeasuresTheTexts) {
  for (const bool session_object : {true, false}) {
    SCOPED_TRACE(session_object);
    Tree t({});
    auto object = std::make_shared<fakes::FixedAdvanceMeasurer>();
    auto driver_object = std::make_shared<fakes::FixedAdvanceMeasurer>();
    // The driver starts with an object of its own in both cases, so its zero calls below show that
    // the flush replaced it before measuring.
    t.d.set_typography(driver_object);
    // Without this line the cell stays empty, which is the case where the texts are estimated.
    if (session_object) *t.typography->borrow_mut() = object;
    ASSERT_FALSE(t.d.create_mount(id(2), id(1), 1, default_computed_style(), "ten letters",
                                  std::nullopt)
                     .failed);
    ASSERT_EQ(t.flush().status, 255);
    EXPECT_EQ(t.d.typography(), session_object ? object : nullptr);
    EXPECT_EQ(object->calls > 0, session_object);
    EXPECT_EQ(driver_object->calls, 0u);
    ASSERT_TRUE(t.sink.latest.contains(2));
    // Holds in both cases: an estimated text still gets a width.
    EXPECT_GT(t.sink.latest[2].width, 0);
  }
}

TEST(Flush, AnEditedTreePublishesWhatAFreshOneDoes) {
  Tree edited({20, 30, 40});
  ASSERT_EQ(edited.flush().status, 255);
  // The first child grows, the second goes.
  edited.d.open_session();
  // Mounting an existing node gives it a whole new style; its id and place in the tree stay.
  ASSERT_FALSE(edited.d.mount(id(2), sized(100, 50), nullptr));
  while (!edited.d.unmount(id(3)).done) {
  }
  ASSERT_EQ(edited.flush().status, 255);

  Tree fresh({50});
  // The Tree constructor would number a second child 3, so this one is mounted by hand as 4 to
  // carry the same id as its counterpart in the edited tree.
  ASSERT_FALSE(fresh.d.create_mount(id(4), id(1), 0, sized(100, 40), "", std::nullopt).failed);
  ASSERT_EQ(fresh.flush().status, 255);
  for (std::uint32_t n : {2u, 4u}) {
    ASSERT_TRUE(edited.sink.latest.contains(n) && fresh.sink.latest.contains(n)) << n;
    EXPECT_TRUE(same(edited.sink.latest[n], fresh.sink.latest[n])) << n;
  }
  // Node 4 lies at 50 pt both before the edit (20 + 30) and after it (50 alone), so latest may
  // still hold its record from the first flush.
  EXPECT_EQ(edited.sink.latest[4].y, 50 * kPt);
}

// A nested tree as a list of nodes: the root, block boxes, flex rows and
// text leaves, each with the style it is mounted with.
struct NodeSpec {
  std::uint32_t parent = 0;  // 0: the root itself
  // Handed to create_mount as it is: 0 for the root, boxes and rows, 1 for text leaves.
  std::uint32_t kind = 0;
  bool row = false;
  float font = 16;
  float width = 0;  // 0: auto
  std::string text;
};
using TreeSpec = std::map<std::uint32_t, NodeSpec>;

// Builds the complete style from the spec each time, so clearing row or width in a spec brings the
// default back on the next mount.
ComputedStyle style_of(const NodeSpec& n) {
  ComputedStyle s = default_computed_style();
  if (n.row) {
    const StyleValue flex{static_cast<std::uint8_t>(StyleKind::DisplayKeyword), 1, 0, 0, 0};
    EXPECT_EQ(set_computed_property(s, 6, flex, 16.0f), CoreStatus::Success);
  }
  if (n.width > 0) {
    const StyleValue w{static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
                       static_cast<std::uint32_t>(static_cast<std::int32_t>(n.width * kPt)), 0};
    EXPECT_EQ(set_computed_property(s, 1, w, 16.0f), CoreStatus::Success);
  }
  EXPECT_EQ(set_font_size_points(s, n.font, false), CoreStatus::Success);
  return s;
}

// The root size is given only to the node without a parent. Mounting may take several steps, so
// the same call is repeated until it answers done. A failed assertion leaves only this helper; the
// calling test runs on with the failure recorded.
void mount_spec(CoreLayoutDriver& d, std::uint32_t node, const NodeSpec& n) {
  const std::optional<CoreId> parent = n.parent ? std::optional(id(n.parent)) : std::nullopt;
  const std::optional<LayoutDriver::RootSize> root =
      n.parent ? std::nullopt : std::optional(LayoutDriver::RootSize{400 * kPt, 300 * kPt});
  for (;;) {
    const StepAnswer a = d.create_mount(id(node), parent, n.kind, style_of(n), n.text, root);
    ASSERT_FALSE(a.failed);
    if (a.done) return;
  }
}

// Root 1; boxes 2-4; rows 14-19, two under each box (10 + 2b, 11 + 2b);
// leaves 142-159, three under each row (100 + 3r ... 102 + 3r).
TreeSpec nested_spec() {
  TreeSpec t;
  t[1] = {0, 0, false, 16, 0, ""};
  // Box 2 gets rows 14 and 15, and row 14 gets leaves 142 to 144; the last leaf, under row 19, is
  // 159. Parents always have smaller numbers than their children, so walking the map in key order
  // mounts each parent first.
  for (std::uint32_t b = 2; b <= 4; ++b) {
    t[b] = {1, 0, false, 16, 0, ""};
    for (std::uint32_t r = 10 + 2 * b; r <= 11 + 2 * b; ++r) {
      t[r] = {b, 0, true, 16, 0, ""};
      for (std::uint32_t l = 100 + 3 * r; l <= 102 + 3 * r; ++l)
        t[l] = {r, 1, false, 16, 0, "word"};
    }
  }
  return t;
}

// Each turn's edit applied to the laid-out tree and its list; after each,
// every node's latest record equals a flush of a freshly mounted copy.
// Edits deep in one box leave the other boxes' fragments standing, so the
// flush answers them without laying them out again; a turn rolled back
// leaves the records it had.
TEST(Flush, EditsDeepInATreePublishWhatAFreshlyMountedCopyDoes) {
  TreeSpec spec = nested_spec();
  CoreLayoutDriver d;
  RecordingSink sink;
  TypographyCell typography;
  auto close = [&d] {
    while (!d.close_session()) {
    }
  };
  d.open_session();
  for (const auto& [node, n] : spec) mount_spec(d, node, n);
  ASSERT_EQ(d.flush(typography, sink).status, 255);
  close();

  // Changes the list and the driver together. An edit made to only one of them would make the
  // fresh copy, which is mounted from the list, differ from the edited tree.
  auto restyle = [&](std::uint32_t node, auto change) {
    change(spec[node]);
    ASSERT_FALSE(d.mount(id(node), style_of(spec[node]), nullptr));
  };
  struct Edit {
    const char* name;
    std::function<void()> apply;
    bool rolled_back = false;
  };
  // The edits run in this order and build on each other: the last one, for example, undoes the
  // font set by the first. Only the rolled back turn leaves nothing for the turns after it.
  const std::vector<Edit> edits = {
      {"a leaf's font grows", [&] { restyle(143, [](NodeSpec& n) { n.font = 30; }); }},
      {"a leaf's text gets longer",
       [&] {
         spec[144].text = "a much longer text than before";
         while (!d.set_text(id(144), spec[144].text).done) {
         }
         restyle(144, [](NodeSpec&) {});
       }},
      {"another box's leaf shrinks", [&] { restyle(155, [](NodeSpec& n) { n.font = 8; }); }},
      {"a rolled back turn", [&] { restyle(149, [](NodeSpec& n) { n.font = 40; }); }, true},
      {"a row becomes a block", [&] { restyle(17, [](NodeSpec& n) { n.row = false; }); }},
      {"a box gets a width", [&] { restyle(3, [](NodeSpec& n) { n.width = 150; }); }},
      {"a leaf goes",
       [&] {
         spec.erase(145);
         while (!d.unmount(id(145)).done) {
         }
       }},
      {"a leaf comes",
       [&] {
         // Leaf 200 is mounted last under row 19. Its number is also above 157 to 159, so the
         // fresh copy, mounted in key order, puts it in the same place among its siblings.
         spec[200] = {19, 1, false, 20, 0, "new leaf"};
         mount_spec(d, 200, spec[200]);
       }},
      {"a leaf keeps its row's size while a later box changes",
       [&] {
         restyle(142, [](NodeSpec& n) { n.font = 20; });
         restyle(4, [](NodeSpec& n) { n.width = 120; });
       }},
      {"the first leaf's font shrinks back",
       [&] { restyle(143, [](NodeSpec& n) { n.font = 16; }); }},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    // Both copies are taken before the edit runs, since the edit changes the list and the flush
    // overwrites the latest records.
    const TreeSpec before_spec = spec;
    const auto before_records = sink.latest;
    d.open_session();
    edit.apply();
    // The turn to be rolled back is flushed as well, so the rollback has to undo a finished layout
    // and not just a changed style.
    ASSERT_EQ(d.flush(typography, sink).status, 255);
    if (edit.rolled_back) {
      while (!d.rollback_session()) {
      }
      spec = before_spec;
      sink.latest = before_records;  // the engine's seam is rolled back with it
    } else {
      close();
    }

    CoreLayoutDriver fresh;
    RecordingSink fresh_sink;
    fresh.open_session();
    for (const auto& [node, n] : spec) mount_spec(fresh, node, n);
    ASSERT_EQ(fresh.flush(typography, fresh_sink).status, 255);
    while (!fresh.close_session()) {
    }
    // Walks the list and not the sink's map, because latest still holds the record of leaf 145
    // after it is unmounted.
    for (const auto& [node, n] : spec) {
      ASSERT_TRUE(sink.latest.contains(node) && fresh_sink.latest.contains(node)) << node;
      EXPECT_EQ(sink.latest[node], fresh_sink.latest[node]) << node;
    }
  }
  // The deep edits moved the later boxes.
  EXPECT_NE(sink.latest[3].y, 0);
}

TEST(Flush, ASinkRefusalEndsTheFlushWithItsStatus) {
  Tree t({20});
  t.sink.answer = CoreStatus::OutOfBounds;
  // The first report is refused and no second one follows, although root and child both have a
  // record to publish. The status is the sink's own CoreStatus, not a byte from the refusal table.
  const FlushResult r = t.flush();
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.status, static_cast<std::uint8_t>(CoreStatus::OutOfBounds));
  EXPECT_EQ(t.sink.sent.size(), 1u);
}

TEST(Flush, TheInsetPassRunsTheJobAtMostEightTimes) {
  for (int settles_after : {1, 7, 8, 100}) {
    SCOPED_TRACE(settles_after);
    Tree t({20});
    int passes = 0;
    FlushOperations ops = default_flush_operations();
    // The last field of the answer asks for another run of the job. With settles_after 7, passes 1
    // to 7 ask and pass 8 does not, so the flush succeeds after 8 passes. With 8, pass 8 still
    // asks, the limit is reached and the flush fails.
    ops.inset_pass = [&](CoreLayoutDriver&, LayoutBudget&, InsetPassMemory&) {
      ++passes;
      return InsetPassAnswer{true, CoreStatus::Success, passes <= settles_after};
    };
    t.d.set_flush_operations(ops);
    const FlushResult r = t.flush();
    if (settles_after < 8) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(passes, settles_after + 1);
    } else {
      EXPECT_EQ(r.status, static_cast<std::uint8_t>(CoreStatus::InvalidPlan));
      EXPECT_EQ(passes, 8);
      // Records go out only after the passes settle, so a flush that hits the limit has published
      // nothing.
      EXPECT_TRUE(t.sink.sent.empty());
    }
  }
}

TEST(Flush, RefusalsMapToTheirReasonBytes) {
  using T = LayoutRefusal::Tag;
  // Solver names are compared whole: "flex " with a space and "block alignments" with an s fall to
  // 7, the byte for other names. Several refusals may share a byte, as inline and shaping share 5.
  const std::pair<LayoutRefusal, int> cases[] = {
      {LayoutRefusal::unlinked_solver("flex"), 3},
      {LayoutRefusal::unlinked_solver("grid"), 4},
      {LayoutRefusal::unlinked_solver("inline"), 5},
      {LayoutRefusal::unlinked_solver("shaping"), 5},
      {LayoutRefusal::unlinked_solver("columns"), 6},
      {LayoutRefusal::unlinked_solver("block alignment"), 2},
      {LayoutRefusal::unlinked_solver("positioned block alignment"), 2},
      {LayoutRefusal::unlinked_solver("block alignments"), 7},
      {LayoutRefusal::unlinked_solver("flex "), 7},
      {LayoutRefusal::of(T::UnsupportedSpace), 8},
      {LayoutRefusal::of(T::Busy), 8},
      {LayoutRefusal::unsupported_fragmentation("x"), 9},
      {LayoutRefusal::of(T::UnknownNode), 12},
      {LayoutRefusal::of(T::UnsupportedWritingMode), 1},
      {LayoutRefusal::grid_track_limit(10), 0},
      {LayoutRefusal::leaf_failure(LeafFailure::InvalidReply), 11},
      {LayoutRefusal::of(T::MisplacedFlexItemKeywords), 10},
      {LayoutRefusal::invalid_length(LengthFailure::NanInput), 10},
  };
  for (const auto& [refusal, byte] : cases)
    EXPECT_EQ(flush_refusal_byte(refusal), byte) << layout_refusal_debug(refusal);
}

// No table solver is linked: the table grid is refused by name.
TEST(Flush, ATableGridIsRefusedAsAnUnlinkedSolver) {
  Tree t({});
  ASSERT_FALSE(
      t.d.create_mount(id(5), id(1), 15, default_computed_style(), "", std::nullopt).failed);
  ASSERT_FALSE(
      t.d.create_mount(id(6), id(5), 20, default_computed_style(), "", std::nullopt).failed);
  const FlushResult r = t.flush();
  EXPECT_EQ(r.failed, 1);
  // The table solver's name is not among those with a byte of their own, so it gets the general 7.
  EXPECT_EQ(r.status, 7);
}

// A button holding a 60 x 20 pt label, with paddings of 4, 7, 6 and 5 pt
// under the 400 pt root: measuring, it is as wide as its
// label and paddings; without the measuring flag it fills the root's width.
TEST(Flush, AMeasuringButtonIsAsWideAsItsLabelAndItsPaddings) {
  for (bool measuring : {true, false}) {
    Tree t({});
    ComputedStyle button = default_computed_style();
    // The four values differ so that a mixed-up side shows. Keys 28 and 30 add to the height, 4 +
    // 6 = 10, and keys 29 and 31 to the width, 7 + 5 = 12.
    const float paddings[4] = {4, 7, 6, 5};
    for (StyleKey key = 28; key <= 31; ++key) {
      const StyleValue value{
          static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
          static_cast<std::uint32_t>(static_cast<std::int32_t>(paddings[key - 28] * kPt)), 0};
      ASSERT_EQ(set_computed_property(button, key, value, 16.0f), CoreStatus::Success);
    }
    ASSERT_FALSE(t.d.create_mount(id(5), id(1), 7, button, "", std::nullopt).failed);
    ASSERT_FALSE(t.d.create_mount(id(6), id(5), 0, sized(60, 20), "", std::nullopt).failed);
    // Solver choices are stored by the layout tree's key, which is looked up through the mount
    // record, not by CoreId.
    const NodeKey layout = *t.d.find_mount(id(5))->layout;
    const SolverChoice entry = t.d.solver_choices().at(layout);
    EXPECT_TRUE(entry.measuring);  // an auto width
    // Copies only the compound and context kind, which leaves measuring at its default. It has to
    // happen after the mount, which makes the choice, and before the flush, which reads it.
    if (!measuring) t.d.set_solver_choice(layout, SolverChoice{entry.compound, entry.context_kind});
    const FlushResult r = t.flush();
    ASSERT_EQ(r.failed, 0) << measuring;
    ASSERT_TRUE(t.sink.latest.contains(5));
    const NodeLayoutRecord& b = t.sink.latest[5];
    // Measuring gives 60 + 12 = 72 pt, otherwise the root's 400 pt. The height is 30 pt both ways,
    // since the flag affects only the auto width here.
    EXPECT_EQ(b.width, (measuring ? 60 + 7 + 5 : 400) * kPt) << measuring;
    EXPECT_EQ(b.height, (20 + 4 + 6) * kPt) << measuring;
    const NodeLayoutRecord& label = t.sink.latest[6];
    EXPECT_EQ(label.width, 60 * kPt) << measuring;
    EXPECT_EQ(label.height, 20 * kPt) << measuring;
  }
}

}  // namespace
}  // namespace telso
