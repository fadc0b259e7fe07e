// List rows instantiated from their prepared templates: values handed to the
// sink, neighbours of one body evaluated once, the sink's status and errors.
#include "engine/core-regions/template_rows.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core-regions/prepared_region_index.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;

constexpr std::uint16_t kText = 0;     // handled as code 0x2
constexpr std::uint16_t kValue = 17;   // handled as code 0x506
constexpr std::uint16_t kTestId = 11;  // handled as code 0x6

const BodyLinker kLinker = [](const Plan& plan, std::span<const std::uint8_t> body) {
  return link_body(plan, body);
};

// Counts the runs of the machine.
struct CountingRunner final : CodeRunner {
  support::Result<Value, EvalError> run(const LinkedCode& code, const Plan& plan, EvalHost& host,
                                        std::uint64_t depth) override {
    // Counted before the run, so a body that fails is counted as well.
    ++runs;
    return machine.run(code, plan, host, depth);
  }
  MachineCodeRunner machine;
  int runs = 0;
};

// The default comparison covers all four fields, which lets a test compare the whole recorded
// sequence, order included.
struct Put {
  std::uint32_t target;
  std::uint32_t first;
  std::uint32_t second;
  std::string value;
  friend bool operator==(const Put&, const Put&) = default;
};

struct RecordingSink final : RowSink {
  std::uint8_t put(std::uint32_t target, std::uint32_t a, std::uint32_t b,
                   const Value& value) override {
    // Only texts are kept as they are; a value of another type is recorded as "?", which keeps the
    // put visible without failing in the sink.
    puts.push_back({target, a, b, value.is_text() ? std::string(value.as_text()) : "?"});
    // The size is taken after the push, so the refused put is itself recorded: refuse_after = 1
    // refuses the very first. The default 0 never matches, because the size is at least 1 by now.
    // 255 lets the values go on, and 9 is the status the refusal test expects to find in the sink.
    return puts.size() == refuse_after ? 9 : 255;
  }
  std::vector<Put> puts;
  std::size_t refuse_after = 0;
};

// A list region over two texts whose arm holds element 1: the item as its
// text and value (one body, neighbours), then a fixed test id.
struct RowsPlan {
  testing::PlanBuilder b;
  std::unique_ptr<Plan> plan;
  std::shared_ptr<const Typed> index;

  // With failing_value only the second binding gets another body, item followed by Op::Not, which
  // cannot work on a text. The text before it and the test id after it stay the same.
  explicit RowsPlan(bool failing_value = false) {
    b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
    // Kept in one variable so the text and value bindings carry the same code range; that sameness
    // is what lets the two neighbours share a run.
    const CodeRange item = b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret());
    const CodeRange list = b.body(
        Assembler().str(b.text("a")).str(b.text("b")).emit(Op::List, {Operand::u32(2)}).ret());
    b.tables.arms.push_back({0});
    b.tables.regions.push_back({2, 0u, std::nullopt, 0, list, item, {0, 1}});
    const CodeRange value =
        failing_value
            ? b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).emit(Op::Not).ret())
            : item;
    // This becomes node 1, the key under which the tests find the template. The order of its
    // bindings matters: 0 is the text, 1 the value and 2 the test id, and both the expected puts
    // and the error site follow it.
    b.node({1,
            std::nullopt,
            0u,
            0,
            b.bindings({{0, kText, item, false},
                        {0, kValue, value, false},
                        {0, kTestId, b.text_body("row"), false}}),
            {0, 0},
            std::nullopt});
    auto decoded = decode_plan(b.bytes());
    EXPECT_TRUE(decoded.ok());
    plan = std::make_unique<Plan>(std::move(decoded).value());
    auto prepared = prepare_region_index(*plan, kLinker);
    EXPECT_TRUE(prepared.ok()) << prepared.error();
    index = std::move(prepared).value();
  }

  // The downcast holds because the constructor fills `index` from prepare_region_index alone. The
  // map belongs to that index, so the reference must not outlive this RowsPlan.
  const std::map<std::uint32_t, PreparedTemplate>& templates() const {
    return downcast<PreparedRegionIndex>(index.get())->prepared_templates;
  }
};

// The contexts 4 and 5 set on the sink come back in every put, beside the handled code of the
// property. Three bindings need two runs: one for the item body shared by text and value, one for
// the fixed "row".
TEST(TemplateRows, ARowsBindingsReachTheSinkAndNeighboursRunOnce) {
  RowsPlan p;
  ASSERT_EQ(p.templates().count(1), 1u);
  const PreparedTemplate& t = p.templates().at(1);
  EXPECT_EQ(t.kind, 1u);
  ASSERT_EQ(t.bindings.size(), 3u);
  fakes::FakeEvalHost outer;
  CountingRunner runner;
  RecordingSink sink;
  sink.first_context = 4;
  sink.second_context = 5;
  const Value item = Value::text("b");
  ASSERT_TRUE(
      instantiate_row_template(p.templates(), 1, 0, 1, item, *p.plan, outer, sink, runner).ok());
  EXPECT_EQ(sink.puts,
            (std::vector<Put>{{0x2, 4, 5, "b"}, {0x506, 4, 5, "b"}, {0x6, 4, 5, "row"}}));
  EXPECT_EQ(runner.runs, 2) << "the text and the value share one body";
}

// A refusal is not an error: the call still succeeds, and the refusing code is left in
// sink.status. The first put is recorded and refused, the other two never reach the sink, yet both
// bodies run.
TEST(TemplateRows, ARefusingSinkStopsTakingValues) {
  RowsPlan p;
  fakes::FakeEvalHost outer;
  CountingRunner runner;
  RecordingSink sink;
  sink.refuse_after = 1;
  const Value item = Value::text("a");
  ASSERT_TRUE(
      instantiate_row_template(p.templates(), 1, 0, 0, item, *p.plan, outer, sink, runner).ok());
  EXPECT_EQ(sink.puts.size(), 1u);
  EXPECT_EQ(sink.status, 9);
  EXPECT_EQ(runner.runs, 2) << "values are still computed";
}

// Bindings go out one at a time, so a failure does not take back what was already sent. The site
// carries index 1, the value binding, and the type mismatch from Op::Not sits underneath as the
// cause.
TEST(TemplateRows, ErrorsNameTheBindingRow) {
  RowsPlan p(true);
  fakes::FakeEvalHost outer;
  CountingRunner runner;
  RecordingSink sink;
  const Value item = Value::text("a");
  auto failed =
      instantiate_row_template(p.templates(), 1, 0, 0, item, *p.plan, outer, sink, runner);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, EvalErrorKind::Reader);
  EXPECT_EQ(failed.error().reader, (ReaderSite{ReaderSite::Tag::Binding, 1}));
  EXPECT_EQ(failed.error().cause->kind, EvalErrorKind::TypeMismatch);
  EXPECT_EQ(sink.puts.size(), 1u) << "the text before it went out";
}

// The second argument picks bindings by index: {2} lets only the test id through. The two ids in
// the first argument do not make two rows, since a single put comes out. Its contexts are 0
// because this test leaves them unset on the sink.
TEST(TemplateRows, ScopeFramesWrapTheEnclosingHost) {
  RowsPlan p;
  const PreparedTemplate& t = p.templates().at(1);
  fakes::FakeEvalHost outer;
  CountingRunner runner;
  RecordingSink sink;
  const std::uint32_t ids[] = {3, 4};
  const std::uint32_t only_test_id[] = {2};
  ASSERT_TRUE(
      instantiate_template_rows(ids, only_test_id, t.bindings, *p.plan, outer, sink, runner).ok());
  EXPECT_EQ(sink.puts, (std::vector<Put>{{0x6, 0, 0, "row"}}));
  // An empty selection is allowed and succeeds.
  EXPECT_TRUE(instantiate_template_rows(ids, {}, t.bindings, *p.plan, outer, sink, runner).ok());
}

}  // namespace
}  // namespace telso
