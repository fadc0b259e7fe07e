/*
 * Tests the host that stands between a region's code and the host around it. With an id of its
 * own, a region answers scope level 0 from the parts it was built with and asks the outer host for
 * level n as level n - 1; without one, levels pass through unchanged. Slots and cached derives are
 * looked up in the region's scope chain before the outer host is asked. Fake outer hosts log the
 * calls that reach them, and an observer collects notes of reads. The tracked variant gives the
 * same answers and also remembers whether the code used anything beyond its own item and position.
 */
#include "engine/core-regions/region_host.h"

#include <gtest/gtest.h>

#include "engine/core-regions/tests/host_positions.h"
#include "engine/skeleton/fakes/fake_rendering_observer.h"

namespace telso {
namespace {

using namespace testing_hosts;
using fakes::FakeEvalHost;
using fakes::FakeRenderingObserver;

// The parts hold a pointer to this value, so it has to outlive the hosts built from them; a
// namespace constant does.
const Value kItem = Value::text("item");

// Chains are built by nesting: the scope passed as `parent` is the one further out, and an empty
// one ends the chain.
Rc<Scope> scope_with_slot(std::uint32_t slot, Value value, Rc<Scope> parent = {}) {
  Scope s;
  s.slots.emplace(slot, std::move(value));
  s.parent = std::move(parent);
  return Rc<Scope>::make(std::move(s));
}

// Parts of a list item at position 4. Having both an index and a value makes level 0 answer as an
// item, not as a bound value.
RegionHostParts item_parts(std::uint32_t own_id = 12) {
  RegionHostParts parts;
  parts.index = 4;
  parts.own_id = own_id;
  parts.value = &kItem;
  return parts;
}

TEST(RegionHost, AnswersItsOwnPositionsAndForwardsTheRest) {
  const HostMaker make = [](FakeEvalHost& outer) {
    return std::make_unique<RegionHost>(outer, item_parts());
  };
  // The flag says whether the outer host is asked as well. A scope depth goes out and comes back
  // one higher, while index and item are answered here and do not reach the outer host.
  const std::vector<PositionRow> rows = scope_host_rows({
      {Op::ScopeDepth, true, "live 4"},  // the outer answer, one scope further out
      {Op::ReadIndex, false, "4"},
      {Op::ReadItem, false, "\"item\""},
  });
  expect_positions(make, rows, outer_three_deep);
}

TEST(RegionHost, RefusedWritesSendsAndCommandsReachNothing) {
  FakeEvalHost outer;
  RegionHost host(outer, item_parts());
  // The refusal is the false result; nothing is thrown and no error value is returned. The outer
  // records checked below stay empty, so the calls were not passed on.
  EXPECT_FALSE(host.write_slot(9, Value::text("x"), 1));
  EXPECT_FALSE(host.send(1, 2, {Value::text("x")}, 1));
  EXPECT_FALSE(host.command(1, {Value::text("x")}, 1));
  EXPECT_TRUE(outer.slots.empty());
  EXPECT_TRUE(outer.sends.empty());
  EXPECT_TRUE(outer.commands.empty());
}

// Level 0 is the host's own scope; what it binds decides which reads answer.
TEST(RegionHost, OwnScopeAnswersWhatItBinds) {
  const Value bound = Value::text("bound");
  // An index is answered whenever one is set. It also decides which read sees the value: with
  // index 2 the value answers read_item and read_bound fails, without an index it is the other way
  // round.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> index;
    const Value* value;
    std::string index_answer, bound_answer, item_answer;
  } cases[] = {
      {"item", 2, &kItem, "2", "error BadScope { pc: 1, depth: 0 }", "\"item\""},
      {"bound value", std::nullopt, &bound, "error BadScope { pc: 1, depth: 0 }", "\"bound\"",
       "error BadScope { pc: 1, depth: 0 }"},
      {"position only", 3, nullptr, "3", "error BadScope { pc: 1, depth: 0 }",
       "error BadScope { pc: 1, depth: 0 }"},
      {"nothing", std::nullopt, nullptr, "error BadScope { pc: 1, depth: 0 }",
       "error BadScope { pc: 1, depth: 0 }", "error BadScope { pc: 1, depth: 0 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEvalHost outer;
    RegionHostParts parts;
    parts.index = c.index;
    // The id alone gives the host a scope of its own. That is why the last case, which binds
    // nothing, ends in BadScope at level 0 and does not ask the outer host.
    parts.own_id = 1;
    parts.value = c.value;
    RegionHost host(outer, std::move(parts));
    EXPECT_EQ(describe(host.read_index(0, 1)), c.index_answer);
    EXPECT_EQ(describe(host.read_bound(0, 1)), c.bound_answer);
    EXPECT_EQ(describe(host.read_item(0, 1)), c.item_answer);
    // Failed reads are settled here too: level 0 belongs to this host even where it has no answer.
    EXPECT_TRUE(outer.log.empty());
  }
}

TEST(RegionHost, OuterLevelsAreTheEnclosingRegionsScopes) {
  FakeEvalHost session;
  session.items[0] = Value::text("session level 0");
  const Value outer_item = Value::text("outer item");
  RegionHostParts outer_parts;
  outer_parts.index = 0;
  outer_parts.own_id = 1;
  outer_parts.value = &outer_item;
  RegionHost outer(session, std::move(outer_parts));
  // Declared after the host it wraps, which is declared after the session, so each host outlives
  // the one that calls it.
  RegionHost inner(outer, item_parts(2));

  EXPECT_EQ(describe(inner.read_item(0, 1)), "\"item\"");
  EXPECT_EQ(describe(inner.read_item(1, 1)), "\"outer item\"");
  // Each region takes one level off: 2 at the inner host is 1 at the outer one and 0 at the
  // session.
  EXPECT_EQ(describe(inner.read_item(2, 1)), "\"session level 0\"");
  EXPECT_EQ(describe(inner.read_index(1, 1)), "0");
}

TEST(RegionHost, ScopeDepthCountsRegionsOutwards) {
  FakeEvalHost session;
  session.depth_answer = ScopeDepth{false, 0};
  RegionHost outer(session, item_parts(1));
  RegionHost inner(outer, item_parts(2));
  // Two regions lie between the caller and the session, so a live answer of 5 becomes 7. An answer
  // that is not live keeps its depth of 0. From 65534 the two steps would give 65536, which 16
  // bits cannot hold, so the result is not live and its depth stays at 65535.
  struct Case {
    bool has_id;
    std::uint32_t id;
    ScopeDepth outer_answer;
    bool live;
    std::uint16_t depth;
  } cases[] = {
      {true, 2, {false, 0}, true, 0},           // the region's own id
      {true, 1, {false, 0}, true, 1},           // the region one level out
      {true, 9, {false, 0}, false, 0},          // nobody's: the session's answer unchanged
      {true, 9, {true, 5}, true, 7},            // live further out: one more per region
      {false, 0, {true, 65534}, false, 65535},  // a depth that no longer fits
  };
  for (const Case& c : cases) {
    session.depth_answer = c.outer_answer;
    const ScopeDepth d = inner.scope_depth(c.has_id, c.id);
    EXPECT_EQ(d.live, c.live) << c.id;
    EXPECT_EQ(d.depth, c.depth) << c.id;
  }
}

TEST(RegionHost, WithoutOwnScopeReadsAndDepthsPassThroughAndAreNoted) {
  FakeEvalHost outer;
  outer.items[1] = Value::text("outer");
  outer.depth_answer = ScopeDepth{true, 3};
  FakeRenderingObserver observer;
  // No id is set, so the host adds no level: read_item(1) reaches the outer host as level 1, and a
  // depth of 3 stays 3.
  RegionHostParts parts;
  parts.observer = &observer;
  RegionHost host(outer, std::move(parts));

  EXPECT_EQ(describe(host.read_item(1, 1)), "\"outer\"");
  EXPECT_EQ(describe(host.read_index(0, 2)), "error Malformed { pc: 2 }");
  const ScopeDepth d = host.scope_depth(true, 4);
  EXPECT_TRUE(d.live);
  EXPECT_EQ(d.depth, 3);
  // A note holds the level that was read and is made even if the read fails, as the index read at
  // level 0 does. Asking for the scope depth leaves no note.
  const std::vector<std::pair<RenderingObserver::Note, std::uint64_t>> notes = {
      {RenderingObserver::Note::ScopeRead, 1}, {RenderingObserver::Note::ScopeRead, 0}};
  EXPECT_EQ(observer.notes, notes);
  const std::vector<FakeEvalHost::Call> calls = {
      {Op::ReadItem, {1, 1}}, {Op::ReadIndex, {0, 2}}, {Op::ScopeDepth, {1, 4}}};
  EXPECT_EQ(outer.log, calls);
}

TEST(RegionHost, SlotsShadowOutwardsAndOnlyChainHitsAreRecorded) {
  // A slot is looked for among the host's own, then along the chain from the inside out, then in
  // the outer host. Only a hit in the chain is recorded by this host, and only if recording is on
  // and the outer host keeps a set to record into.
  struct Case {
    const char* name;
    bool record_reads;
    bool outer_keeps_reads;
    std::uint32_t slot;
    std::string answer;
    std::set<std::uint32_t> reads;
  } cases[] = {
      {"own slot first", true, true, 1, "\"own\"", {}},
      {"enclosing scope over the session", true, true, 2, "\"inner scope\"", {2}},
      {"further scope", true, true, 3, "\"outer scope\"", {3}},
      {"not recording", false, true, 2, "\"inner scope\"", {}},
      {"caller keeps no set", true, false, 2, "\"inner scope\"", {}},
      {"session slot", true, true, 4, "\"session\"", {4}},  // recorded by the session itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEvalHost outer;
    outer.keeps_reads = c.outer_keeps_reads;
    // The outer host also holds slots 1 to 3, so any answer other than "session" proves that a
    // nearer scope hid its value.
    for (std::uint32_t s : {1u, 2u, 3u}) outer.slots[s] = Value::text("session");
    outer.slots[4] = Value::text("session");
    RegionHostParts parts;
    parts.slots.emplace(1, Value::text("own"));
    parts.chain = scope_with_slot(2, Value::text("inner scope"),
                                  scope_with_slot(3, Value::text("outer scope")));
    parts.record_reads = c.record_reads;
    RegionHost host(outer, std::move(parts));
    EXPECT_EQ(describe(host.read_slot(c.slot, 1)), c.answer);
    EXPECT_EQ(outer.reads, c.reads);
  }
}

TEST(RegionHost, DerivesComeFromTheFirstCoveringBlockAndAreNoted) {
  Scope parent;
  // A block is a first derive number and the values from there on. This one covers 10 and 11, the
  // inner one only 11, so 11 is found in both and 12 in neither.
  parent.derives = DeriveBlock{
      10, Rc<std::vector<Value>>::make(std::vector<Value>{Value::text("d10"), Value::text("d11")})};
  Scope inner;
  inner.derives =
      DeriveBlock{11, Rc<std::vector<Value>>::make(std::vector<Value>{Value::text("i11")})};
  inner.parent = Rc<Scope>::make(std::move(parent));
  const Plan plan;
  struct Case {
    std::uint32_t derive;
    std::string answer;
    bool noted;
    bool forwarded;
  } cases[] = {
      {11, "\"i11\"", true, false},  // the innermost block wins
      {10, "\"d10\"", true, false},
      {12, "\"session\"", true, true},
      {13, "absent", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.derive);
    FakeEvalHost outer;
    outer.derives[12] = Value::text("session");
    FakeRenderingObserver observer;
    RegionHostParts parts;
    parts.chain = Rc<Scope>::make(inner);
    parts.observer = &observer;
    RegionHost host(outer, std::move(parts));
    // The result has two layers: it can be an error, and if it is not, the pointer inside is null
    // when no host has the derive cached. Derive 13 is such a case; it is asked for outside but
    // gives no note, as nothing was read.
    auto r = host.cached_derive(plan, c.derive, 1, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value() ? describe(*r.value()) : "absent", c.answer);
    EXPECT_EQ(!observer.notes.empty(), c.noted);
    if (c.noted) {
      const std::pair<RenderingObserver::Note, std::uint64_t> note = {
          RenderingObserver::Note::DeriveRead, c.derive};
      EXPECT_EQ(observer.notes.front(), note);
    }
    EXPECT_EQ(!outer.log.empty(), c.forwarded);
  }
}

TEST(TrackedRegionHost, TouchedByEverythingButItsOwnItemPositionAndInertCalls) {
  // Calls that leave the flag alone. The two reads are here only for the region's own level; the
  // second loop repeats them one level further out, where they do count.
  const std::set<Op> untouched = {Op::DeriveBody, Op::ResetNotice, Op::Geometry,
                                  Op::Command,    Op::ReadItem,    Op::ReadIndex};
  for (Op op : every_position()) {
    SCOPED_TRACE(static_cast<int>(op));
    FakeEvalHost outer;
    // The flag is not cleared between calls, so each position gets a new host.
    TrackedRegionHost host(outer, item_parts());
    EXPECT_FALSE(host.touched());
    call_position(host, op);
    EXPECT_EQ(host.touched(), untouched.count(op) == 0);
  }
  for (Op op : {Op::ReadItem, Op::ReadIndex, Op::ReadBound}) {
    FakeEvalHost outer;
    TrackedRegionHost host(outer, item_parts());
    call_position(host, op, 1);
    EXPECT_TRUE(host.touched()) << "an enclosing scope's " << static_cast<int>(op);
  }
}

TEST(TrackedRegionHost, AnswersAsARegionHost) {
  const HostMaker make = [](FakeEvalHost& outer) {
    return std::make_unique<TrackedRegionHost>(outer, item_parts());
  };
  // The expected rows are not written out but taken from a plain host, so this test holds the two
  // hosts to each other whatever the plain answers are.
  std::vector<PositionRow> rows;
  for (Op op : every_position()) rows.push_back({op, false, ""});
  // The same table as the plain host's, answered again through the tracked one.
  for (PositionRow& row : rows) {
    FakeEvalHost outer;
    outer_three_deep(outer);
    RegionHost plain(outer, item_parts());
    row.answer = call_position(plain, row.op);
    // A position counts as forwarded when the first call in the outer log is the same operation.
    // The log is new for each row, so earlier rows cannot show up in it.
    row.forwarded = !outer.log.empty() && outer.log.front().op == row.op;
  }
  expect_positions(make, rows, outer_three_deep);
}

}  // namespace
}  // namespace telso
