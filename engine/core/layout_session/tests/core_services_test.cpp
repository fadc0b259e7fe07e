/*
 * Checks the record dispatcher and the step that guards contract calls. The dispatcher runs byte
 * records against a small handler table, and each case compares the outcome as well as the number
 * of handlers that ran. The guard is tested by moving the phase word and the mutation permit
 * around one core state.
 */
#include "engine/core/layout_session/core_services.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// Shared by the three handlers below and set back to 0 before each case, so a count belongs to a
// single run.
int g_calls = 0;

CoreStatus push_operand(RecordMachine& m, std::uint32_t operand) {
  ++g_calls;
  m.values.push_back(Value::number(operand));
  return CoreStatus::Success;
}
// Nothing in the table closes the frame, so a run that calls this ends with one open.
CoreStatus open_frame(RecordMachine& m, std::uint32_t) {
  ++g_calls;
  m.frames.push_back(Value::number(0));
  return CoreStatus::Success;
}
// The operand is the status to answer, so a case picks its failure in the record itself: 29 comes
// back as MalformedStyle.
CoreStatus refuse(RecordMachine&, std::uint32_t operand) {
  ++g_calls;
  return static_cast<CoreStatus>(operand);
}

// Encodes each record in 5 bytes, the handler index and then the operand with its low byte first:
// {0, 7} becomes 0, 7, 0, 0, 0.
std::vector<std::uint8_t> records(
    std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> rs) {
  std::vector<std::uint8_t> bytes;
  for (auto [index, operand] : rs) {
    bytes.push_back(index);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(operand >> (8 * k)));
  }
  return bytes;
}

TEST(RecordRun, Outcomes) {
  // Ten slots with only the first three filled, so index 3 finds an empty slot and index 255 lies
  // outside the table; both must answer UnsupportedOpcode.
  const std::vector<RecordHandler> handlers = {push_operand, open_frame, refuse,  nullptr, nullptr,
                                               nullptr,      nullptr,    nullptr, nullptr, nullptr};
  // Two records take 10 bytes. After the cut only the first is whole, so the run ends normally
  // with 7 on top.
  auto nine = records({{0, 7}, {0, 8}});
  nine.resize(9);  // the second record cut to 4 bytes
  struct Case {
    const char* name;
    std::vector<std::uint8_t> source;
    std::uint32_t budget;
    std::optional<double> top;  // when answered
    std::optional<CoreStatus> error;
    int calls;
  };
  const Case cases[] = {
      {"9 bytes run one record", nine, 10, 7.0, std::nullopt, 1},
      {"the top of two values", records({{0, 1}, {0, 2}}), 10, 2.0, std::nullopt, 2},
      {"nothing left", {}, 10, std::nullopt, std::nullopt, 0},
      {"budget 2 of 3", records({{0, 1}, {0, 2}, {0, 3}}), 2, std::nullopt,
       CoreStatus::StepBudgetExceeded, 2},
      {"index 255 of 10", records({{255, 0}}), 10, std::nullopt, CoreStatus::UnsupportedOpcode, 0},
      {"an empty handler slot", records({{3, 0}}), 10, std::nullopt, CoreStatus::UnsupportedOpcode,
       0},
      {"an open frame", records({{1, 0}, {0, 5}}), 10, std::nullopt, CoreStatus::OutOfBounds, 2},
      {"a handler's failure stops", records({{2, 29}, {0, 1}}), 10, std::nullopt,
       CoreStatus::MalformedStyle, 1},
  };
  for (const Case& c : cases) {
    g_calls = 0;
    const auto r = vm_dispatch_records(c.source, handlers, {1, 2, 3}, c.budget);
    // Checked before the outcome, so failing cases also show how far the run got: budget 2 of 3
    // must stop after two calls.
    EXPECT_EQ(g_calls, c.calls) << c.name;
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name;
    // A run may succeed without a value, as the empty source does, so presence is compared before
    // the number.
    ASSERT_EQ(r.value().has_value(), c.top.has_value()) << c.name;
    if (c.top) {
      EXPECT_EQ(r.value()->as_number(), *c.top) << c.name;
    }
  }
}

TEST(ContractStatusStep, StickyStatusAndPhaseRule) {
  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  CoreCallContext ctx{core, {}};
  core.demand.phase_word = 1;
  EXPECT_EQ(contract_status_step(ctx, 3, {0, 0, 0, 0}), CoreStatus::InvalidPhase);
  // The phase is allowed again, so the second InvalidPhase can come only from the status kept in
  // the context.
  core.demand.phase_word = 0;
  // Sticky: answered without running the step.
  EXPECT_EQ(contract_status_step(ctx, 3, {0, 0, 0, 0}), CoreStatus::InvalidPhase);
  EXPECT_TRUE(core.store->pending.empty());

  // A new context is needed because the first one keeps its failure. With the permit set, phase
  // word 1 no longer blocks the step; what the step itself answers is left open.
  CoreCallContext permitted{core, {}};
  core.demand.phase_word = 1;
  core.store->mutation_permit = true;
  EXPECT_NE(contract_status_step(permitted, 3, {0, 0, 0, 0}), CoreStatus::InvalidPhase);
}

}  // namespace
}  // namespace telso
