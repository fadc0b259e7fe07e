// Every evaluation-host position called with fixed arguments, and its answer
// written as a short text, so that one table per host can say which
// positions it answers and which it hands to the outer host unchanged.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core-eval/eval_host.h"
#include "plan/plan.h"

namespace telso::testing_hosts {

using Op = EvalHost::Op;

// Fixed arguments for the calls below. They differ within each call, so swapped arguments show up
// in the log; kKind and kDepth share the value 2 but are not passed to the same position.
constexpr std::uint32_t kDerive = 7;
constexpr std::uint32_t kSlot = 9;
constexpr std::uint32_t kResource = 3;
constexpr std::uint32_t kMutation = 4;
constexpr std::uint8_t kKind = 2;
constexpr std::uint16_t kParam = 5;
constexpr std::uint32_t kScopeId = 77;
constexpr std::uint32_t kTarget = 6;
constexpr std::uint32_t kCommand = 8;
constexpr std::uint32_t kBuiltin = 31;
constexpr std::uint32_t kDepth = 2;

// Gives each position its own pc, so an error text shows which call it came from: Geometry is
// position 5 and reports pc 105. The expected texts in scope_host_rows have these numbers written
// out and must change along with the base.
inline std::uint64_t pc_of(Op op) {
  return 100 + static_cast<std::uint64_t>(op);
}

// Numbers and texts are written with their value. Kinds without a branch of their own show only
// the kind number, so two different values of such a kind give the same text.
inline std::string describe(const Value& v) {
  std::ostringstream out;
  if (v.is_number())
    out << v.as_number();
  else if (v.is_text())
    out << '"' << v.as_text() << '"';
  else if (v.is_unit())
    out << "unit";
  else
    out << "kind " << static_cast<int>(v.kind());
  return out.str();
}

inline std::string describe(const EvalResult& r) {
  return r ? describe(r.value()) : "error " + eval_error_debug(r.error());
}

inline std::string describe(const EvalStatus& r) {
  return r ? "ok" : "error " + eval_error_debug(r.error());
}

// Calls `op` on `host`; scope reads ask for `level`.
inline std::string call_position(EvalHost& host, Op op, std::uint16_t level = 0) {
  // One default-built plan serves all calls, because the positions are compared by their answers
  // and logs and not by plan contents.
  static const Plan plan;
  const std::uint64_t pc = pc_of(op);
  switch (op) {
    case Op::CachedDerive: {
      auto r = host.cached_derive(plan, kDerive, pc, kDepth);
      // There are three outcomes to keep apart: an error, a success with a null pointer (written
      // "absent") and a success with a value.
      if (!r) return "error " + eval_error_debug(r.error());
      return r.value() ? describe(*r.value()) : "absent";
    }
    case Op::ReadRouter:
      return describe(host.read_router());
    case Op::ResetNotice:
      host.reset_notice();
      // The call returns nothing, so the text only says that it came back; whether it was
      // forwarded is decided from the outer host's log.
      return "done";
    case Op::Now: {
      auto now = host.now();
      return now ? std::to_string(*now) : "none";
    }
    case Op::Geometry:
      return describe(host.geometry(kBuiltin, true, Value::text("a"), pc));
    case Op::ReadSlot:
      return describe(host.read_slot(kSlot, pc));
    case Op::DeriveValue:
      return describe(host.derive_value(kDerive, pc));
    case Op::QueryResource:
      return describe(host.query_resource(kResource, kKind, pc));
    case Op::DeriveBody:
      // Positions that answer with something held by the host are reduced to present or not. An
      // address would differ between the outer host and the separate reference host it is compared
      // with.
      return host.derive_body(kDerive) ? "code" : "no code";
    case Op::ScopeDepth: {
      ScopeDepth d = host.scope_depth(true, kScopeId);
      return (d.live ? "live " : "not live ") + std::to_string(d.depth);
    }
    case Op::ReadParam:
      return describe(host.read_param(kParam, pc));
    case Op::ReadIndex:
      return describe(host.read_index(level, pc));
    case Op::ReadBound:
      return describe(host.read_bound(level, pc));
    case Op::ReadItem:
      return describe(host.read_item(level, pc));
    case Op::WriteSlot:
      return describe(host.write_slot(kSlot, Value::text("written"), pc));
    case Op::ResourceCommand:
      return describe(host.resource_command(kResource, kKind, pc));
    case Op::QueryMutation:
      return describe(host.query_mutation(kMutation, kKind, pc));
    case Op::ResourceFailure:
      return describe(host.resource_failure(kResource, pc));
    case Op::MutationFailure:
      return describe(host.mutation_failure(kMutation, pc));
    case Op::Send:
      return describe(host.send(kMutation, kTarget, {Value::text("sent")}, pc));
    case Op::Command:
      return describe(host.command(kCommand, {Value::text("run")}, pc));
    case Op::WriteRouter:
      return describe(host.write_router(Value::text("route")));
    case Op::SlotReads:
      return host.slot_reads() != nullptr ? "a set" : "no set";
    case Op::RouteTable:
      return host.route_table() != nullptr ? "a table" : "no table";
    case Op::RouterError:
      host.router_error("push", "no route matches /x");
      return "done";
  }
  // Reached only by a number that is not among the cases above.
  return "?";
}

// What the fake outer host records for `op` forwarded unchanged (scope reads
// at `level`).
inline std::vector<std::uint64_t> forwarded_args(Op op, std::uint16_t level = 0) {
  // Must be the pc that call_position passes for the same position, or a correctly forwarded call
  // would not match.
  const std::uint64_t pc = pc_of(op);
  switch (op) {
    case Op::CachedDerive:
      return {kDerive, pc, kDepth};
    case Op::Geometry:
      // The flag `true` is recorded as 1; the text argument is not part of the record.
      return {kBuiltin, 1, pc};
    case Op::ReadSlot:
      return {kSlot, pc};
    case Op::DeriveValue:
      return {kDerive, pc};
    case Op::QueryResource:
      return {kResource, kKind, pc};
    case Op::DeriveBody:
      return {kDerive};
    case Op::ScopeDepth:
      return {1, kScopeId};
    case Op::ReadParam:
      return {kParam, pc};
    case Op::ReadIndex:
    case Op::ReadBound:
    case Op::ReadItem:
      // The same level as in the call means unchanged. A host that shifts levels for outer scopes
      // needs expectations of its own.
      return {level, pc};
    case Op::WriteSlot:
      return {kSlot, pc};
    case Op::ResourceCommand:
      return {kResource, kKind, pc};
    case Op::QueryMutation:
      return {kMutation, kKind, pc};
    case Op::ResourceFailure:
      return {kResource, pc};
    case Op::MutationFailure:
      return {kMutation, pc};
    case Op::Send:
      // Holds the two ids and the pc; the list of sent values is not recorded.
      return {kMutation, kTarget, pc};
    case Op::Command:
      return {kCommand, pc};
    default:
      // The remaining positions, such as Now, SlotReads and RouterError, are recorded without
      // arguments.
      return {};
  }
}

inline std::vector<Op> every_position() {
  std::vector<Op> ops;
  // Positions are numbered from 1, so the loop includes kOperationCount itself.
  for (int i = 1; i <= EvalHost::kOperationCount; ++i) ops.push_back(static_cast<Op>(i));
  return ops;
}

}  // namespace telso::testing_hosts

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/skeleton/fakes/fake_eval_host.h"
#include "support/check.h"

namespace telso::testing_hosts {

// One position of a host's table: answered by the host itself, or handed to
// the outer host with the same arguments. An empty answer means the outer
// host's own answer to the same call.
struct PositionRow {
  Op op;
  // True demands that the outer host's log is exactly this one call. False demands only that this
  // position is missing from the log.
  bool forwarded;
  std::string answer;
};

using OuterSetup = std::function<void(fakes::FakeEvalHost&)>;
using HostMaker = std::function<std::unique_ptr<EvalHost>(fakes::FakeEvalHost&)>;

// The outer host three scopes deep, so that a host's own scope shows in the
// depth it answers.
inline void outer_three_deep(fakes::FakeEvalHost& outer) {
  outer.depth_answer = ScopeDepth{true, 3};
}

// The table of a scope host of a region's code: the data reads go to the
// outer host; writes, sends, commands, parameters and the scope reads of its
// own level are refused. `own` holds the rows where a host differs, and
// replaces the rows of their positions.
inline std::vector<PositionRow> scope_host_rows(const std::vector<PositionRow>& own) {
  // The order must follow the numbering of Op, since expect_positions checks each row against its
  // index. The pcs in the texts come from pc_of and the ids from the constants above, for example
  // pc 115 and slot 9 for WriteSlot.
  std::vector<PositionRow> rows = {
      {Op::CachedDerive, true, ""},
      {Op::ReadRouter, true, ""},
      {Op::ResetNotice, false, "done"},
      {Op::Now, true, ""},
      {Op::Geometry, false, "error MissingCapability { pc: 105, capability: \"geometry\" }"},
      {Op::ReadSlot, true, ""},
      {Op::DeriveValue, true, ""},
      {Op::QueryResource, true, ""},
      {Op::DeriveBody, true, ""},
      {Op::ScopeDepth, true, ""},
      {Op::ReadParam, false, "error BadParam { pc: 111, index: 5 }"},
      {Op::ReadIndex, false, "error BadScope { pc: 112, depth: 0 }"},
      {Op::ReadBound, false, "error BadScope { pc: 113, depth: 0 }"},
      {Op::ReadItem, false, "error BadScope { pc: 114, depth: 0 }"},
      {Op::WriteSlot, false, "error WriteNotDeclared { pc: 115, slot: 9 }"},
      {Op::ResourceCommand, false, "error Malformed { pc: 116 }"},
      {Op::QueryMutation, true, ""},
      {Op::ResourceFailure, true, ""},
      {Op::MutationFailure, true, ""},
      {Op::Send, false, "error Malformed { pc: 120 }"},
      {Op::Command, false, "error Malformed { pc: 121 }"},
      {Op::WriteRouter, true, ""},
      {Op::SlotReads, true, ""},
      {Op::RouteTable, true, ""},
      {Op::RouterError, true, ""},
  };
  // Rows are replaced where they stand, which keeps the order and the count. If `own` names a
  // position twice, the later row wins.
  for (const PositionRow& row : own) {
    const auto at = std::find_if(rows.begin(), rows.end(),
                                 [&](const PositionRow& r) { return r.op == row.op; });
    support::expect(at != rows.end(), "a row of a host position");
    *at = row;
  }
  return rows;
}

inline void expect_positions(const HostMaker& make, const std::vector<PositionRow>& rows,
                             const OuterSetup& setup = {}) {
  // A fatal assertion leaves only this function, and the calling test goes on after it. Together
  // with the order check below, the size check proves that each position is tested exactly once.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(EvalHost::kOperationCount));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PositionRow& row = rows[i];
    ASSERT_EQ(static_cast<std::size_t>(row.op), i + 1) << "rows in position order";
    SCOPED_TRACE(static_cast<int>(row.op));
    // A new outer host for each row keeps logged calls and changed state from leaking into the
    // next one. It is declared before the host built over it and so outlives it.
    fakes::FakeEvalHost outer;
    // Setup is optional, and calling an empty std::function would throw.
    if (setup) setup(outer);
    std::unique_ptr<EvalHost> host = make(outer);
    const std::string answer = call_position(*host, row.op);
    std::string expected = row.answer;
    if (expected.empty()) {
      // The expected answer comes from a second fake with the same setup, called directly. Asking
      // `outer` itself would add a call to the log checked below.
      fakes::FakeEvalHost reference;
      if (setup) setup(reference);
      expected = call_position(reference, row.op);
    }
    EXPECT_EQ(answer, expected);
    if (row.forwarded) {
      // Comparing the whole log also catches a repeated call or an extra read of another position.
      const std::vector<fakes::FakeEvalHost::Call> once = {{row.op, forwarded_args(row.op)}};
      EXPECT_EQ(outer.log, once);
    } else {
      // The host may consult other positions to form its answer, so only a call of the same
      // position counts as forwarding.
      for (const auto& call : outer.log) EXPECT_NE(call.op, row.op);
    }
  }
}

}  // namespace telso::testing_hosts
