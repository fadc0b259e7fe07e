// Events on nodes of mounted regions: argument values gathered outwards
// through the templates around the node, and the bounded dispatch.
#include "engine/core-regions/mounted_region.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;

class Mounted : public ::testing::Test {
 protected:
  Mounted() {
    ActionRow action{};
    action.name = b_.text("save");
    b_.tables.types.push_back({0, std::nullopt, {0, 0}, b_.text("Number")});
    b_.tables.params = {{b_.text("x"), 0}, {b_.text("y"), 0}};
    action.params = {0, 2};
    action.body = b_.constant_body(0);
    b_.tables.actions.push_back(action);
    inner_ = b_.text_body("inner");
    outer_ = b_.text_body("outer");
    unit_ = b_.body(Assembler().emit(Op::Unit).ret());
    Assembler self;
    Assembler::Label here = self.new_label();
    self.place(here);
    self.jump(Op::Jump, here);
    loop_ = b_.body(self.ret());
    auto plan = decode_plan(b_.bytes());
    EXPECT_TRUE(plan.ok()) << to_string(plan.error());
    plan_ = std::make_unique<Plan>(std::move(plan).value());
    links_.evaluator = evaluate_linked;

    state_.plan = plan_.get();
    state_.has_application = true;
    state_.links = &links_;
    state_.host = &host_;
    state_.argument_bodies.push_back(
        link_body(*plan_, Assembler().number(1).ret().finish()).value());
    state_.nodes[{5, 2}] = MountedNode{100, 0, 1, false, 0};
    // Template 7 (inner) owns handler 100, template 8 (outer) handler 200.
    tables_.ranges = {{100, 1, 7}, {200, 1, 8}};
    tables_.runs = {{7, {0, 1}}, {8, {1, 1}}};
    tables_.entries = {{0, 1, 200}, {1, 1, 0}};
    tables_.bodies = {inner_, outer_};
    state_.handlers = &tables_;
    auto outer = std::make_shared<MountedInstance>(MountedInstance{nullptr, 8, 1, true});
    state_.instances[5] = std::make_shared<MountedInstance>(MountedInstance{outer, 7, 2, true});
  }

  testing::PlanBuilder b_;
  CodeRange inner_, outer_, unit_, loop_;
  std::unique_ptr<Plan> plan_;
  ContractLinks links_;
  fakes::FakeEvalHost host_;
  TemplateHandlers tables_;
  MountedRegionState state_;
};

std::vector<std::string> shown(const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (const Value& v : values)
    out.push_back(v.is_text() ? std::string(v.as_text()) : std::to_string(v.as_number()));
  return out;
}

TEST_F(Mounted, OuterTemplatesValuesComeFirst) {
  MountedOutcome out = run_mounted_region(state_, 5, 2, 1, Value::text("ev"));
  auto* handled = std::get_if<MountedHandled>(&out);
  ASSERT_NE(handled, nullptr);
  EXPECT_EQ(handled->handler, 0u);
  EXPECT_EQ(shown(handled->arguments),
            (std::vector<std::string>{"outer", "inner", "1.000000", "ev"}));
  EXPECT_EQ(handled->instance, nullptr);  // the outer instance has no enclosing one

  // A body without a value adds nothing; a Navigate value needs room: the
  // plain handler takes two parameters and already has them.
  tables_.bodies[0] = unit_;
  out = run_mounted_region(state_, 5, 2, 13, Value::text("ev"));
  handled = std::get_if<MountedHandled>(&out);
  ASSERT_NE(handled, nullptr);
  EXPECT_EQ(shown(handled->arguments), (std::vector<std::string>{"outer", "1.000000"}));
}

TEST_F(Mounted, FailuresAndBounds) {
  {
    MountedRegionState none = state_;
    none.has_application = false;
    auto out = run_mounted_region(none, 5, 2, 1, std::nullopt);
    auto* failed = std::get_if<MountedNoApplication>(&out);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->node, 5u);
    EXPECT_EQ(failed->generation, 2u);
  }
  {
    MountedRegionState no_evaluator = state_;
    ContractLinks empty;
    no_evaluator.links = &empty;
    auto out = run_mounted_region(no_evaluator, 5, 2, 1, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EvalError>(out));
    EXPECT_EQ(std::get<EvalError>(out).kind, EvalErrorKind::Malformed);
  }
  {
    // A body that jumps to itself does not link.
    tables_.bodies[1] = loop_;
    auto out = run_mounted_region(state_, 5, 2, 1, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EvalError>(out));
    EXPECT_EQ(std::get<EvalError>(out).kind, EvalErrorKind::Malformed);
    EXPECT_EQ(std::get<EvalError>(out).pc, std::optional<std::uint64_t>(0));
    tables_.bodies[1] = outer_;
  }
  {
    // Instances of template 7 that each hand the event on to handler 100
    // again: sixteen steps run, the 17th is refused.
    tables_.entries[0].next = 100;
    std::shared_ptr<const MountedInstance> chain;
    for (int i = 0; i < 17; ++i)
      chain = std::make_shared<MountedInstance>(MountedInstance{chain, 7, 0, true});
    state_.instances[5] = chain;
    auto out = run_mounted_region(state_, 5, 2, 1, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<EvalError>(out));
    EXPECT_EQ(std::get<EvalError>(out).kind, EvalErrorKind::CallDepth);
    // With fifteen the chain runs out of instances at the 16th step.
    state_.instances[5] = chain->enclosing->enclosing;
    out = run_mounted_region(state_, 5, 2, 1, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<MountedNoHandler>(out));
  }
  {
    state_.nodes[{5, 2}].text_flag = true;
    state_.nodes[{5, 2}].text = b_.text("inner");
    auto out = run_mounted_region(state_, 5, 2, 1, Value::text("x"));
    ASSERT_TRUE(std::holds_alternative<MountedNodeText>(out));
    EXPECT_EQ(std::get<MountedNodeText>(out).text, "inner");
  }
}

}  // namespace
}  // namespace telso
