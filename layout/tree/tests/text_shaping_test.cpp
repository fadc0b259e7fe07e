// The layout pass's shaping step: what a box's solver asks the text shaper,
// which runs are taken, and how an unshaped box is marked and kept out of
// the cache.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/skeleton/fakes/fake_text_shaper.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/session_drains.h"

namespace telso {
namespace {

using Fault = fakes::FakeTextShaper::Fault;

// Asks for its runs to be shaped once, then commits a fragment as wide as
// the shaped glyphs' advances (1/64 pt), noting what it was given.
class ShapingSolver final : public Solver {
 public:
  ShapingSolver(SolverQuestion q, std::vector<ShapeRequest> requests,
                std::vector<std::vector<bool>>& seen)
      : question_(std::move(q)), requests_(std::move(requests)), seen_(seen) {}
  SolverAnswer step(SolverContext& context, StepBudget& budget) override {
    budget.charge();
    if (!asked_) {
      asked_ = true;
      return SolverAnswer::shape(requests_);
    }
    std::vector<bool> shaped;
    float advance = 0;
    for (const FrameRun& r : context.runs) {
      shaped.push_back(r.shaped());
      if (r.shaped())
        for (const GlyphRecord& g : r.run->glyphs) advance += g.advance;
    }
    seen_.push_back(shaped);
    Fragment f;
    f.node = question_.node;
    f.width = static_cast<std::int32_t>(advance * 64);
    const FragmentId id = context.store.commit_fragment(
        question_.space, context.tree.node_subtree_summary(question_.node), std::move(f), {});
    return SolverAnswer::done_fragment(id);
  }

 private:
  SolverQuestion question_;
  std::vector<ShapeRequest> requests_;
  std::vector<std::vector<bool>>& seen_;
  bool asked_ = false;
};

// Asks each child once, in the box's own space, and places them at 0, 0.
class ParentSolver final : public Solver {
 public:
  explicit ParentSolver(SolverQuestion q) : question_(std::move(q)) {}
  SolverAnswer step(SolverContext& context, StepBudget& budget) override {
    budget.charge();
    if (next_ > 0) placements_.push_back({0, 0, context.answer.fragment()});
    const auto children = context.tree.node_children(question_.node);
    if (next_ < children.size()) {
      SolverQuestion q;
      q.node = children[next_++];
      q.space = question_.space;
      q.space.root_marker = 0;
      return SolverAnswer::ask(q);
    }
    Fragment f;
    f.node = question_.node;
    const FragmentId id = context.store.commit_fragment(
        question_.space, context.tree.node_subtree_summary(question_.node), std::move(f),
        placements_);
    return SolverAnswer::done_fragment(id);
  }

 private:
  SolverQuestion question_;
  std::vector<ChildEntry> placements_;
  std::size_t next_ = 0;
};

struct Shaping {
  LayoutStore store;
  std::shared_ptr<fakes::FakeTextShaper> shaper = std::make_shared<fakes::FakeTextShaper>();
  std::vector<ShapeRequest> requests;
  std::vector<std::vector<bool>> seen;
  NodeKey root;

  Shaping() {
    auto make =
        [this](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
      if (store.table.live(q.node).children.empty())
        return std::unique_ptr<Solver>(std::make_unique<ShapingSolver>(q, requests, seen));
      return std::unique_ptr<Solver>(std::make_unique<ParentSolver>(q));
    };
    store.links = SolverLinks::with(make, make);
    store.shaper = shaper;
    store.shaping_stamp = 7;
    open_session(store);
    root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  }
  JobResult run() {
    Space space;
    space.inline_available = {SpaceAvailable::Kind::Definite, 64 * 100};
    const LayoutRoot roots[] = {{space, root, 0}};
    StepBudget budget{1'000'000, 0};
    LayoutJob job(store, roots, budget);
    JobResult r = std::move(*job.poll());
    while (!close_session_step(store)) {
    }
    return r;
  }
};

ShapeRequest request(const std::string& text, std::uint64_t start, std::uint64_t end,
                     float size = 10) {
  ShapeRequest r;
  r.text = std::make_shared<const std::string>(text);
  r.context_end = text.size();
  r.start = start;
  r.end = end;
  r.font_size = size;
  return r;
}

// "héllo" is six bytes: the é takes bytes 1 and 2.
TEST(TextShaping, RunsAreShapedOnlyWhenTheirRequestAndAnswerHold) {
  const std::string text = "h\xc3\xa9llo";
  const struct {
    const char* what;
    ShapeRequest run;
    Fault fault;
    bool shaped;
    int calls;  // the shaper is not asked about a request that cannot hold
  } cases[] = {
      {"a good run", request(text, 3, 6), Fault::None, true, 1},
      {"a right-to-left run",
       [&] {
         ShapeRequest r = request(text, 0, 6);
         r.right_to_left = true;
         return r;
       }(),
       Fault::None, true, 1},
      {"inside a character", request(text, 2, 6), Fault::None, false, 0},
      {"past the text", request(text, 3, 9), Fault::None, false, 0},
      {"ending before it starts", request(text, 4, 3), Fault::None, false, 0},
      {"a NaN font size", request(text, 0, 6, std::numeric_limits<float>::quiet_NaN()), Fault::None,
       false, 0},
      {"a negative font size", request(text, 0, 6, -1), Fault::None, false, 0},
      {"another font size answered", request(text, 0, 6), Fault::FontSize, false, 1},
      {"a cluster outside the run", request(text, 0, 6), Fault::ClusterOutside, false, 1},
      {"clusters going backwards", request(text, 0, 6), Fault::Backwards, false, 1},
      {"a NaN advance", request(text, 0, 6), Fault::NanAdvance, false, 1},
      {"the shaper refusing", request(text, 0, 6), Fault::Refuse, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shaping s;
    s.requests = {c.run};
    s.shaper->fault = c.fault;
    ASSERT_TRUE(s.run().ok());
    ASSERT_EQ(s.seen.size(), 1u);
    EXPECT_EQ(s.seen[0], std::vector<bool>{c.shaped});
    EXPECT_EQ(s.shaper->calls, c.calls);
    const auto f = fragment_read(*s.store.pages, *s.store.root_fragment);
    if (c.shaped) {
      EXPECT_EQ(f->unshaped.flag, 0);
    } else {
      // Marked with the store's shaping stamp.
      EXPECT_EQ(f->unshaped.flag, 1);
      EXPECT_EQ(f->unshaped.stamp, 7u);
    }
  }
}

// A box whose text could not be shaped is not answered from the cache: when
// its parent asks the same question again it is shaped again, and its mark
// travels up to the parent's fragment.
TEST(TextShaping, AnUnshapedBoxIsLaidOutAgainNextTime) {
  for (const Fault fault : {Fault::None, Fault::Refuse}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Shaping s;
    insert_node_with_style(s.store, s.root, LayoutStyle{});
    s.requests = {request("ab", 0, 2)};
    s.shaper->fault = fault;
    ASSERT_TRUE(s.run().ok());
    EXPECT_EQ(fragment_read(*s.store.pages, *s.store.root_fragment)->unshaped.flag,
              fault == Fault::None ? 0 : 1);
    open_session(s.store);
    LayoutStyle changed;
    changed.order = 1;
    set_node_style(s.store, s.root, std::make_shared<const LayoutStyle>(changed));
    ASSERT_TRUE(s.run().ok());
    EXPECT_EQ(s.seen.size(), fault == Fault::None ? 1u : 2u);
  }
}

TEST(TextShaping, WithoutAShaperTheBoxIsRefused) {
  Shaping s;
  s.store.shaper = nullptr;
  s.requests = {request("ab", 0, 2)};
  JobResult r = s.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), LayoutRefusal::unlinked_solver("shaping"));
}

}  // namespace
}  // namespace telso
