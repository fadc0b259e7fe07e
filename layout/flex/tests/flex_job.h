// A layout job over the fake tree for the solvers' tests: every Ask is
// answered by laying the child out first, leaves with a measurer by the
// measured-leaf answer, everything else by the linked block and flex
// solvers; `per_call` units are given to each step call. The stepping and
// the stepped-against-whole check serve the block solver's own job too.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/skeleton/fakes/fake_layout_store.h"
#include "engine/skeleton/fakes/fake_tree_view.h"
#include "layout/block/block_solver.h"
#include "layout/block/measured_leaf.h"
#include "layout/flex/flex_solver.h"

namespace telso::flex::testing {

constexpr std::int32_t pt(double v) {
  return static_cast<std::int32_t>(v * 64);
}

inline StyleLength points(float v) {
  return StyleLength::points(v);
}

// `s` changed by `edit`.
inline LayoutStyle with(LayoutStyle s, auto&& edit) {
  edit(s);
  return s;
}

inline LayoutStyle box(std::optional<float> width = {}, std::optional<float> height = {}) {
  LayoutStyle s = default_layout_style(0, 0);
  if (width) s.width = points(*width);
  if (height) s.height = points(*height);
  return s;
}

inline LayoutStyle flex_box(std::uint8_t direction = 0, std::optional<float> width = {},
                            std::optional<float> height = {}) {
  LayoutStyle s = box(width, height);
  s.display = 5;
  s.flex_direction = direction;
  return s;
}

// Steps `solver` to its answer, `per_call` units to each step call (counted
// in `calls`); `ask` answers every question it asks.
template <typename Ask>
support::Result<DoneAnswer, LayoutRefusal> step_to_answer(Solver& solver, SolverContext& context,
                                                          std::uint32_t per_call, int& calls,
                                                          Ask&& ask) {
  for (;;) {
    StepBudget budget{per_call, 0};
    ++calls;
    SolverAnswer a = solver.step(context, budget);
    if (a.is_ask()) {
      auto child = ask(a.question);
      if (!child.ok()) return child;
      context.answer = child->kind == DoneAnswer::Kind::Fragment
                           ? AnswerSlot::of_fragment(child->fragment)
                           : AnswerSlot::of_intrinsic(child->min_content, child->max_content);
      continue;
    }
    if (a.tag == SolverAnswer::Tag::Pending) continue;
    if (a.tag == SolverAnswer::Tag::Refused) return support::Err{a.refusal};
    EXPECT_EQ(a.tag, SolverAnswer::Tag::Done);
    return a.done;
  }
}

// One budget unit per call stops the solvers after every step and they go
// on where they stopped: the fragments are those of one call each, and it
// took more calls. `LayoutCase` builds a tree and gives the root's space.
template <typename LayoutJob, typename LayoutCase>
void expect_stepped_equals_one_shot(const LayoutCase& c) {
  LayoutJob whole, stepped;
  stepped.per_call = 1;
  auto a = whole.layout_root(c.build(whole.tree), c.width, c.height);
  auto b = stepped.layout_root(c.build(stepped.tree), c.width, c.height);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(stepped.describe(b->fragment), whole.describe(a->fragment));
  EXPECT_GT(stepped.calls, whole.calls);
}

struct Job {
  fakes::FakeTreeView tree;
  fakes::FakeLayoutStore store;
  SolverLinks links = flex_solver_links(&block::BlockSolver::construct);
  std::uint32_t per_call = 1'000'000;
  int calls = 0;
  int asks = 0;
  std::vector<std::pair<NodeKey, QuestionKind>> asked;  // every question, in order
  std::vector<SolverQuestion> questions;                // the same, whole

  support::Result<DoneAnswer, LayoutRefusal> solve(const SolverQuestion& q) {
    if (tree.node_has_measurer(q.node) && tree.node_children(q.node).empty())
      return block::measured_leaf_answer(q, tree, store);
    auto made = links.make(q);
    if (!made.ok()) return support::Err{made.error()};
    return run(*made.value(), q);
  }

  // Steps `solver`, made for `q`, to its answer.
  support::Result<DoneAnswer, LayoutRefusal> run(Solver& solver, const SolverQuestion& q) {
    SolverContext context(tree, store, q.node);
    return step_to_answer(solver, context, per_call, calls, [this](const SolverQuestion& child) {
      ++asks;
      asked.emplace_back(child.node, child.kind);
      questions.push_back(child);
      return solve(child);
    });
  }

  static SolverQuestion root_question(NodeKey root, std::int32_t width,
                                      std::optional<std::int32_t> height = {}) {
    SolverQuestion q;
    q.node = root;
    q.context = ContextKind::Flex;
    q.space.inline_basis = width;
    q.space.inline_available = {SpaceAvailable::Kind::Definite, width};
    if (height) {
      q.space.block_basis = *height;
      q.space.fixed_block = {*height, 1};
      q.space.block_available = {SpaceAvailable::Kind::Definite, *height};
    }
    return q;
  }

  support::Result<DoneAnswer, LayoutRefusal> layout_root(NodeKey root, std::int32_t width,
                                                         std::optional<std::int32_t> height = {}) {
    return solve(root_question(root, width, height));
  }

  // "w x h" and each child as "@x,y child", recursively, in points (a value
  // that is not whole points in 1/64 pt with a "u").
  static std::string len(std::int32_t v) {
    return v % 64 == 0 ? std::to_string(v / 64) : std::to_string(v) + "u";
  }
  std::string describe(FragmentId id) {
    const Fragment& f = store.fragment(id);
    std::string out = len(f.width) + "x" + len(f.height);
    const auto& children = store.children(id);
    if (children.empty()) return out;
    out += " [";
    for (const ChildEntry& c : children)
      out += " @" + len(c.x) + "," + len(c.y) + " " + describe(c.fragment);
    return out + " ]";
  }
};

}  // namespace telso::flex::testing
