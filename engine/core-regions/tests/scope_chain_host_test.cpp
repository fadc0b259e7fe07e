/*
 * Checks how ScopeChainHost answers reads from a linked chain of scopes and hands what the chain
 * does not hold to an outer host. Levels count outwards from the innermost scope, which is level
 * 0. A FakeEvalHost stands outside as a witness: an empty log shows that a read stayed in the
 * chain, and its read set shows which slots were noted. The host refers to the caller's chain
 * variable, so that variable must outlive it.
 */
#include "engine/core-regions/scope_chain_host.h"

#include <gtest/gtest.h>

#include "engine/core-regions/tests/host_positions.h"

namespace telso {
namespace {

using namespace testing_hosts;
using fakes::FakeEvalHost;

// An index together with a value makes a list item; a value without an index is a bound value. The
// read tests depend on that difference.
Rc<Scope> make_scope(std::optional<std::uint32_t> own_id, std::optional<std::uint64_t> index,
                     std::optional<Value> value, Rc<Scope> parent = {}) {
  Scope s;
  s.own_id = own_id;
  s.index = index;
  s.value = std::move(value);
  s.parent = std::move(parent);
  return Rc<Scope>::make(std::move(s));
}

// Innermost first: an item of region 3 at position 0, a bound value of
// region 2, an item of region 1 at position 5.
Rc<Scope> three_scopes() {
  return make_scope(3, 0, Value::text("inner item"),
                    make_scope(2, std::nullopt, Value::text("bound"),
                               make_scope(1, 5, Value::text("outer item"))));
}

// Long chains are let go from the outside in, so the test's own teardown
// does not recurse once per scope.
void release_outwards(Rc<Scope>& chain) {
  while (chain && chain.unique()) {
    // Taking the parent out first empties the head's link, so the assignment frees one scope
    // without descending into the next. A scope with another holder ends the loop.
    Rc<Scope> next = std::move(chain->parent);
    chain = std::move(next);
  }
  chain.reset();
}

TEST(ScopeChainHost, AnswersItsOwnPositionsAndForwardsTheRest) {
  const Rc<Scope> empty;
  const HostMaker make = [&empty](FakeEvalHost& outer) {
    return std::make_unique<ScopeChainHost>(empty, outer, true);
  };
  const std::vector<PositionRow> rows = scope_host_rows({
      {Op::ScopeDepth, false, "not live 0"},  // the chain alone answers
  });
  expect_positions(make, rows, outer_three_deep);
}

TEST(ScopeChainHost, ScopeReadsStepUpTheChainByLevel) {
  const Rc<Scope> chain = three_scopes();
  FakeEvalHost outer;
  ScopeChainHost host(chain, outer, false);
  // Level 1 has a value but no index, so only ReadBound answers there; level 0 has both, so
  // ReadBound is refused. The error repeats the level that was asked for.
  struct Case {
    Op op;
    std::uint16_t level;
    std::string answer;
  } cases[] = {
      {Op::ReadItem, 0, "\"inner item\""},
      {Op::ReadIndex, 0, "0"},
      {Op::ReadBound, 0, "error BadScope { pc: 113, depth: 0 }"},
      {Op::ReadBound, 1, "\"bound\""},
      {Op::ReadItem, 1, "error BadScope { pc: 114, depth: 1 }"},
      {Op::ReadIndex, 1, "error BadScope { pc: 112, depth: 1 }"},
      {Op::ReadItem, 2, "\"outer item\""},
      {Op::ReadIndex, 2, "5"},
      {Op::ReadItem, 3, "error BadScope { pc: 114, depth: 3 }"},  // past the chain
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_position(host, c.op, c.level), c.answer)
        << static_cast<int>(c.op) << " at " << c.level;
  }
  EXPECT_TRUE(outer.log.empty()) << "scope reads never reach the outlet's host";
}

TEST(ScopeChainHost, AScopeWithoutValueBindsNothing) {
  // The index 4 is present, but without a value even read_index is refused.
  const Rc<Scope> chain = make_scope(1, 4, std::nullopt);
  FakeEvalHost outer;
  ScopeChainHost host(chain, outer, false);
  EXPECT_EQ(describe(host.read_index(0, 1)), "error BadScope { pc: 1, depth: 0 }");
}

TEST(ScopeChainHost, ScopeDepthWalksTheChainOnly) {
  const Rc<Scope> chain = three_scopes();
  const Rc<Scope> empty;
  FakeEvalHost outer;
  // Depth 9 fits none of the chains below, so a forwarded query would show in the results.
  outer.depth_answer = ScopeDepth{true, 9};
  // An id's depth is its distance from the innermost scope: id 1 is two steps up. Id 8 passes all
  // three scopes and ends at depth 3, not live. Without an id the chain's length is the answer.
  struct Case {
    const Rc<Scope>* chain;
    bool has_id;
    std::uint32_t id;
    bool live;
    std::uint16_t depth;
  } cases[] = {
      {&chain, true, 3, true, 0},  {&chain, true, 2, true, 1},  {&chain, true, 1, true, 2},
      {&chain, true, 8, false, 3}, {&chain, false, 3, true, 3}, {&empty, false, 0, true, 0},
      {&empty, true, 0, false, 0},
  };
  for (const Case& c : cases) {
    ScopeChainHost host(*c.chain, outer, false);
    const ScopeDepth d = host.scope_depth(c.has_id, c.id);
    EXPECT_EQ(d.live, c.live) << c.id;
    EXPECT_EQ(d.depth, c.depth) << c.id;
  }
  EXPECT_TRUE(outer.log.empty());
}

TEST(ScopeChainHost, ScopeDepthStopsAtTheDeepestDepth) {
  Rc<Scope> chain;
  // The length exceeds what a 16-bit depth can hold; a wrapped count of 65537 would read as 1.
  for (int i = 0; i < 65537; ++i)
    chain = make_scope(std::nullopt, std::nullopt, std::nullopt, chain);
  FakeEvalHost outer;
  ScopeChainHost host(chain, outer, false);
  const ScopeDepth missing = host.scope_depth(true, 1);
  EXPECT_FALSE(missing.live);
  EXPECT_EQ(missing.depth, 65535);
  // No id is sought here, yet the answer is not live, because the true length cannot be expressed.
  const ScopeDepth any = host.scope_depth(false, 0);
  EXPECT_FALSE(any.live);
  EXPECT_EQ(any.depth, 65535);
  release_outwards(chain);
}

TEST(ScopeChainHost, FollowsTheOwnersChainAsItMoves) {
  Rc<Scope> chain = make_scope(1, 0, Value::text("first"));
  FakeEvalHost outer;
  ScopeChainHost host(chain, outer, false);
  EXPECT_EQ(describe(host.read_item(0, 1)), "\"first\"");
  chain = make_scope(2, 0, Value::text("second"));
  EXPECT_EQ(describe(host.read_item(0, 1)), "\"second\"");
}

TEST(ScopeChainHost, SlotsAndDerivesOfTheFillsScopes) {
  Scope scope;
  scope.slots.emplace(4, Value::text("fill's slot"));
  // The block starts at derive 30 and holds one value, so 31 lies past its end.
  scope.derives =
      DeriveBlock{30, Rc<std::vector<Value>>::make(std::vector<Value>{Value::text("d30")})};
  const Rc<Scope> chain = Rc<Scope>::make(std::move(scope));
  FakeEvalHost outer;
  // Slot 4 exists in both places and the chain's value wins; slot 5 is only outside.
  outer.slots[4] = Value::text("outlet's slot");
  outer.slots[5] = Value::text("session");
  ScopeChainHost host(chain, outer, true);
  const Plan plan;

  EXPECT_EQ(describe(host.read_slot(4, 1)), "\"fill's slot\"");
  EXPECT_EQ(describe(host.read_slot(5, 1)), "\"session\"");
  // Slot 4 is noted in the outer read set although the chain supplied its value.
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{4, 5}));
  auto own = host.cached_derive(plan, 30, 1, 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(describe(*own.value()), "\"d30\"");
  auto past = host.cached_derive(plan, 31, 1, 0);
  ASSERT_TRUE(past);
  // A derive outside the block is a successful lookup with no value, not an error.
  EXPECT_FALSE(past.value());
}

}  // namespace
}  // namespace telso
