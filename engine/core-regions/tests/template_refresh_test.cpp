// Which list templates can refresh their kept rows in place.
#include "engine/core-regions/template_refresh.h"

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

constexpr std::uint16_t kValue = 17;  // a node property

// Node 0 holds list region 0 over two items; its arm holds what each case
// puts there.
struct RefreshPlan {
  // Left open to the cases: they add rows here after the constructor has run and before prepare()
  // encodes the tables.
  testing::PlanBuilder b;

  // Ids follow from the order of insertion into a fresh builder: this makes node 0, arm 0 and
  // region 0, so the first element a case adds is node 1 and the first region from when() is
  // region 1. Adding rows here would shift the literal ids the tests expect.
  RefreshPlan() {
    b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
    b.tables.arms.push_back({0});
    // The list body pushes 1 and 2 and Op::List gathers those two, so the items are the numbers 1
    // and 2. The last field, {0, 1}, gives the region one arm starting at arm 0.
    b.tables.regions.push_back(
        {2,
         0u,
         std::nullopt,
         0,
         b.body(Assembler().number(1).number(2).emit(Op::List, {Operand::u32(2)}).ret()),
         item(),
         {0, 1}});
  }

  CodeRange item() { return b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret()); }

  // An element in `arm` (or under `parent`) with the given bindings.
  std::uint32_t element(std::optional<std::uint32_t> arm, std::optional<std::uint32_t> parent,
                        std::initializer_list<BindingRow> bindings, std::uint32_t position = 0) {
    // Two elements in one arm need different positions; the default 0 suits the sole entry, and a
    // second sibling passes 1.
    return b.node({1, parent, arm, position, b.bindings(bindings), {0, 0}, std::nullopt});
  }

  // A When region inside `arm` with two arms of its own; answers its first arm.
  std::uint32_t when(std::uint32_t arm, CodeRange subject) {
    // Both ids are read before anything is pushed, because the arm rows must name a region that
    // does not exist yet and the region must name its arms. On a fresh RefreshPlan both are 1,
    // since arm 0 and region 0 are already taken.
    const auto first = static_cast<std::uint32_t>(b.tables.arms.size());
    const auto id = static_cast<std::uint32_t>(b.tables.regions.size());
    b.tables.arms.push_back({id});
    b.tables.arms.push_back({id});
    // Unlike the list region, which hangs from node 0, this one has no node and names the
    // enclosing arm instead. Its arm range is {first, 2}, so the two arms pushed above must stay
    // adjacent.
    b.tables.regions.push_back(
        {0, std::nullopt, arm, 0, subject, b.body(Assembler().emit(Op::Unit).ret()), {first, 2}});
    // The second arm is this value plus one, which callers rely on to place an element there.
    return first;
  }

  // The plan is held on the heap, so its address stays the same when a Prepared is moved.
  struct Prepared {
    std::unique_ptr<Plan> plan;
    RegionTemplates templates;
  };
  // Sends the tables through their encoded bytes and the decoder, then links each body with
  // link_body, so the tests run on a decoded plan and not on the builder's rows. Call it after the
  // last row is added.
  Prepared prepare() {
    auto decoded = decode_plan(b.bytes());
    if (!decoded.ok()) {
      // ADD_FAILURE marks the test as failed without leaving the function, and the ASSERT macros
      // cannot be used where a value is returned, so an empty plan is handed back.
      ADD_FAILURE() << to_string(decoded.error());
      return {std::make_unique<Plan>(), {}};
    }
    Prepared p{std::make_unique<Plan>(std::move(decoded).value()), {}};
    auto t = build_region_templates(
        *p.plan,
        [](const Plan& plan, std::span<const std::uint8_t> body) { return link_body(plan, body); });
    EXPECT_TRUE(t.ok());
    p.templates = std::move(t).value();
    return p;
  }
};

// Binding 0 returns a constant and binding 1 loads the item. Only a body that can give a new value
// for a kept row counts as live, so the list of live bindings is {1} and not {0, 1}.
TEST(TemplateRefresh, AnElementWithPropertyBindingsRefreshesThem) {
  RefreshPlan r;
  const std::uint32_t t =
      r.element(0u, std::nullopt,
                {{0, kValue, r.b.constant_body(1), false}, {0, kValue + 1, r.item(), false}});
  auto p = r.prepare();
  TemplateRefreshMemo memo;
  EXPECT_TRUE(template_refresh_plan(*p.plan, p.templates, 0, t, false, memo));
  ASSERT_TRUE(memo.at(t).has_value());
  EXPECT_EQ(memo.at(t)->live_bindings, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(memo.at(t)->live_regions.empty());
  // Remembered: a later rebuild flag does not change the answer.
  EXPECT_TRUE(template_refresh_plan(*p.plan, p.templates, 0, t, true, memo));
}

// Each case adds its rows to a fresh RefreshPlan and answers the node to ask about; `rebuild` is
// passed on as the flag of the call.
TEST(TemplateRefresh, TemplatesThatMustRebuild) {
  struct Case {
    const char* what;
    std::function<std::uint32_t(RefreshPlan&)> build;
    bool rebuild;
  };
  const std::vector<Case> cases = {
      {"a computed text",
       [](RefreshPlan& r) {
         // The same item body is refreshable under kValue in the test above; only the property
         // code 0 differs here, so that alone rules the template out.
         return r.element(0u, std::nullopt, {{0, 0, r.item(), false}});
       },
       false},
      {"a computed style",
       [](RefreshPlan& r) {
         // Here the first field of the binding is 1 instead of 0, again with a body that would be
         // refreshable on its own.
         return r.element(0u, std::nullopt, {{1, 0, r.item(), false}});
       },
       false},
      {"the context asks for a rebuild",
       [](RefreshPlan& r) { return r.element(0u, std::nullopt, {}); }, true},
      {"two entries in the arm",
       [](RefreshPlan& r) {
         // The element asked about is plain; it is the sibling at position 1 in the same arm that
         // makes the row more than one entry.
         const std::uint32_t t = r.element(0u, std::nullopt, {});
         r.element(0u, std::nullopt, {}, 1);
         return t;
       },
       false},
      {"an element with children of its own",
       [](RefreshPlan& r) {
         // The child names t as its parent as well as arm 0, so the arm's root is no longer a
         // leaf.
         const std::uint32_t t = r.element(0u, std::nullopt, {});
         r.element(0u, t, {});
         return t;
       },
       false},
      {"another element than the row's root",
       [](RefreshPlan& r) {
         // Node 1 is the row's root. The node asked about is node 2, which sits under node 0 and
         // in no arm, so the list does not own it.
         r.element(0u, std::nullopt, {});
         return r.element(std::nullopt, 0u, {}, 1);
       },
       false},
      {"a conditional on state",
       [](RefreshPlan& r) {
         r.b.tables.types.push_back({1, std::nullopt, {0, 0}, r.b.text("Bool")});
         SlotRow slot{};
         slot.name = r.b.text("open");
         slot.init = r.b.bool_body(true);
         r.b.tables.slots.push_back(slot);
         // The subject loads slot 0, the one pushed just above, so the arm taken may change while
         // the row is kept. A constant subject is accepted, as ASettledConditionalOnTheWayIsLive
         // shows.
         const std::uint32_t arm =
             r.when(0, r.b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret()));
         return r.element(arm, std::nullopt, {});
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RefreshPlan r;
    const std::uint32_t t = c.build(r);
    auto p = r.prepare();
    // A fresh memo for each case matters because answers are remembered by node id, and node 1 is
    // asked about in several cases.
    TemplateRefreshMemo memo;
    EXPECT_FALSE(template_refresh_plan(*p.plan, p.templates, 0, t, c.rebuild, memo)) << c.what;
    // A refusal is remembered too: the memo gets an entry for t even though the answer is no.
    EXPECT_EQ(memo.count(t), 1u) << c.what;
  }
}

// The When has the constant subject false, and the element sits in its second arm. With first = 1
// that is arm 2, and the When itself is region 1, after the list's region 0.
TEST(TemplateRefresh, ASettledConditionalOnTheWayIsLive) {
  RefreshPlan r;
  const std::uint32_t first = r.when(0, r.b.bool_body(false));
  const std::uint32_t t = r.element(first + 1, std::nullopt, {{0, kValue, r.item(), false}});
  auto p = r.prepare();
  TemplateRefreshMemo memo;
  ASSERT_TRUE(template_refresh_plan(*p.plan, p.templates, 0, t, false, memo));
  // The conditional on the path from the list to the element is reported by its region id, 1; the
  // list region is not part of the answer.
  EXPECT_EQ(memo.at(t)->live_regions, std::vector<std::uint32_t>{1});
  EXPECT_EQ(memo.at(t)->live_bindings, std::vector<std::uint32_t>{0});
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// Each kept row carries one stored leaf per binding. Row 0 has item 1 and shows 1, so nothing
// changes. Row 1 has item 2 but shows 7 for binding 1, which gives the single change {position 1,
// binding 1, value 2}. The constant of binding 0 yields no change in either row.
TEST(TemplateRefresh, KeptRowsGetTheChangedValuesOfTheirLiveBindings) {
  RefreshPlan r;
  const std::uint32_t t =
      r.element(0u, std::nullopt,
                {{0, kValue, r.b.constant_body(1), false}, {0, kValue + 1, r.item(), false}});
  auto p = r.prepare();
  TemplateRefreshMemo memo;
  fakes::FakeEvalHost outer;
  MachineCodeRunner runner;
  // Row 0 already shows its item, row 1 shows an old one.
  const std::vector<KeptLeafRow> rows = {
      {0, 0, Value::number(1), {Value::number(1), Value::number(1)}, true},
      {1, 1, Value::number(2), {Value::number(1), Value::number(7)}, true},
  };
  // The memo is still empty here, so the refresh has to work out the template's answer itself; no
  // earlier call to template_refresh_plan is needed.
  auto refreshed =
      refresh_template_leaves(*p.plan, p.templates, 0, t, false, memo, rows, outer, runner);
  const auto* changes = std::get_if<std::vector<LeafChange>>(&refreshed);
  ASSERT_NE(changes, nullptr);
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].position, 1u);
  EXPECT_EQ((*changes)[0].binding, 1u);
  EXPECT_EQ((*changes)[0].value.as_number(), 2);

  std::vector<KeptLeafRow> short_rows = rows;
  // Row 1 now has one stored leaf for two bindings, so its leaves cannot be paired with them and
  // the whole refresh is declined, row 0 included.
  short_rows[1].leaves.pop_back();
  EXPECT_TRUE(std::holds_alternative<LeavesNotApplicable>(
      refresh_template_leaves(*p.plan, p.templates, 0, t, false, memo, short_rows, outer, runner)))
      << "stored leaves that do not match the bindings";
}

// Op::Not on the number 1 cannot be evaluated. The result then holds the error instead of a list
// of changes, and the error is of kind Reader, with a site that says it came from a binding.
TEST(TemplateRefresh, AFailingBindingEndsTheRefreshWithItsSite) {
  RefreshPlan r;
  const std::uint32_t t = r.element(
      0u, std::nullopt,
      {{0, kValue, r.b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).emit(Op::Not).ret()),
        false}});
  auto p = r.prepare();
  TemplateRefreshMemo memo;
  fakes::FakeEvalHost outer;
  MachineCodeRunner runner;
  const std::vector<KeptLeafRow> rows = {{0, 0, Value::number(1), {Value::boolean(false)}, true}};
  auto refreshed =
      refresh_template_leaves(*p.plan, p.templates, 0, t, false, memo, rows, outer, runner);
  const auto* error = std::get_if<EvalError>(&refreshed);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, EvalErrorKind::Reader);
  EXPECT_EQ(error->reader.tag, ReaderSite::Tag::Binding);
}

}  // namespace
}  // namespace telso
