// A small plan and the steps that assemble, link and run one body against
// the fake host, answering the result as one comparable text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/value_measure.h"
#include "engine/core-eval/vm.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/plan.h"

namespace telso::machine_testing {

// Texts: 0 "a", 1 "b", 2 "Z", 3 a 20-byte text, 4 a shape of lists, 5 "title",
// 6 U+FFFF, 7 U+10000.
// Slots 0-2 (slot 2 owned by arm 4); derives 0 (with a body), 1 (without),
// 2 (with a body, owned by arm 4); resources 0-1; mutations 0; record
// type 0 with two fields.
inline std::unique_ptr<Plan> machine_plan() {
  auto plan = std::make_unique<Plan>();
  plan->strings = StringPool::from_texts(
      {"a", "b", "Z", "twenty bytes of text", "{\"l\":0}", "title", "\uFFFF", "\U00010000"});
  plan->code = {0x03, 0x28};
  for (int i = 0; i < 3; ++i) plan->slots.push_back(SlotRow{});
  plan->slots[2].owner = 4;
  DeriveRow with_body;
  with_body.body = CodeRange{0, 2};
  plan->derives = {with_body, DeriveRow{}, with_body};
  plan->derives[2].owner = 4;
  plan->resources.resize(2);
  plan->mutations.resize(1);
  TypeRow pair;
  pair.fields = RowRange{0, 2};
  plan->types.push_back(pair);
  return plan;
}

using Body = std::function<void(Assembler&)>;

inline std::shared_ptr<const LinkedCode> link(const Plan& plan, const Body& body) {
  Assembler a;
  body(a);
  const std::vector<std::uint8_t> bytes = a.finish();
  auto linked = link_body(plan, bytes);
  if (!linked.ok()) {
    ADD_FAILURE() << "link: " << linked.error();
    return std::make_shared<LinkedCode>();
  }
  return std::make_shared<LinkedCode>(std::move(linked).value());
}

// "= <json>" for a returned value, the error's debug text otherwise.
inline std::string outcome_text(const RunResult& result) {
  if (!result.ok()) return eval_error_debug(result.error());
  std::string out = "= ";
  value_to_json(result.value(), out);
  return out;
}

inline std::string run(const Plan& plan, const Body& body, fakes::FakeEvalHost& host) {
  auto code = link(plan, body);
  return outcome_text(make_vm(code->instructions.data(), code->instructions.size(), plan, host));
}

inline std::string run(const Plan& plan, const Body& body) {
  fakes::FakeEvalHost host;
  return run(plan, body, host);
}

}  // namespace telso::machine_testing
