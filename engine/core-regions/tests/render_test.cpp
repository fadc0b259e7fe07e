// Rendering small plans: list and conditional regions, component uses with
// their outlets, kept slots across renders, refusals and scope release.
#include "engine/core-regions/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/skeleton/fakes/fake_rendering_observer.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;
using fakes::FakeEvalHost;
using testing::PlanBuilder;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

Plan decoded(const PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

RegionTemplates linked(const Plan& plan) {
  auto t = build_region_templates(
      plan, [](const Plan& p, std::span<const std::uint8_t> body) { return link_body(p, body); });
  EXPECT_TRUE(t.ok());
  return std::move(t).value();
}

// A plan whose root node 0 holds, in order: a list region over a subject
// body, a conditional region on a Bool subject, and optionally more.
struct Fixture {
  PlanBuilder b;
  std::uint32_t number_type = 0;

  Fixture() {
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
    b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
  }

  CodeRange code(Assembler a) { return b.body(std::move(a)); }

  // A region at `position` under node 0, with `arms` arms of its own.
  std::uint32_t region(RegionKind kind, std::uint32_t position, CodeRange subject, CodeRange key,
                       std::uint32_t arms) {
    const auto first = static_cast<std::uint32_t>(b.tables.arms.size());
    const auto id = static_cast<std::uint32_t>(b.tables.regions.size());
    for (std::uint32_t i = 0; i < arms; ++i) b.tables.arms.push_back({id});
    b.tables.regions.push_back(
        {static_cast<std::uint8_t>(kind), 0u, std::nullopt, position, subject, key, {first, arms}});
    return first;
  }

  // A top-level list region over an empty list, with one arm (the body of
  // a component's definition or of a fill); answers the arm.
  std::uint32_t top_level_region() {
    const auto arm = static_cast<std::uint32_t>(b.tables.arms.size());
    b.tables.arms.push_back({static_cast<std::uint32_t>(b.tables.regions.size())});
    b.tables.regions.push_back({static_cast<std::uint8_t>(RegionKind::Each),
                                std::nullopt,
                                std::nullopt,
                                0,
                                code(Assembler().emit(Op::List, {Operand::u32(0)}).ret()),
                                code(Assembler().emit(Op::Unit).ret()),
                                {arm, 1}});
    return arm;
  }

  // A number parameter of component definition 0, unsettled until a use
  // gives its argument.
  void parameter(std::string_view name) {
    DeriveRow prop{};
    prop.name = b.text(name);
    prop.ty = number_type;
    prop.body = code(Assembler().emit(Op::Unit).ret());
    prop.owner = 0u;
    prop.unsettled = true;
    b.tables.derives.push_back(prop);
  }

  // An element in `arm` with one text binding.
  std::uint32_t text_element(std::optional<std::uint32_t> arm, std::optional<std::uint32_t> parent,
                             CodeRange text, std::uint32_t position = 0) {
    RowRange bindings = b.bindings({{0, 0, text, false}});
    return b.node({1, parent, arm, position, bindings, {0, 0}, std::nullopt});
  }
};

CodeRange item_text(Fixture& f) {
  return f.code(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret());
}

CodeRange list_of_texts(Fixture& f, std::initializer_list<std::string_view> texts) {
  Assembler a;
  for (std::string_view t : texts) a.str(f.b.text(t));
  a.emit(Op::List, {Operand::u32(static_cast<std::uint32_t>(texts.size()))});
  return f.code(std::move(a.ret()));
}

std::vector<std::pair<std::string, std::string>> names_and_texts(
    const std::vector<InstanceNode>& nodes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const InstanceNode& n : nodes)
    out.emplace_back(n.name, n.text ? std::string(n.text->as_text()) : std::string("-"));
  return out;
}

struct Rendered {
  Plan plan;
  RegionTemplates templates;
};

Rendered prepare(Fixture& f) {
  Rendered r{decoded(f.b), {}};
  r.templates = linked(r.plan);
  return r;
}

// A prepared plan and a rendering of node 0's template over the machine and
// a fake host, with an observer of the paths it asks for.
struct ObservedRendering {
  explicit ObservedRendering(Fixture& f) : r(prepare(f)), rendering(r.plan, r.templates, runner) {
    rendering.observer = &observer;
  }
  support::Result<std::vector<InstanceNode>, EvalError> render() {
    return render_template(rendering, TemplateKey{false, 0}, host);
  }

  Rendered r;
  MachineCodeRunner runner;
  FakeEvalHost host;
  fakes::FakeRenderingObserver observer;
  Rendering rendering;
};

TEST(Render, ListAndConditionalRegionsInstantiateTheirArms) {
  Fixture f;
  const auto unit = f.code(Assembler().emit(Op::Unit).ret());
  const std::uint32_t list_arm =
      f.region(RegionKind::Each, 0, list_of_texts(f, {"a", "b", "a"}), item_text(f), 1);
  const std::uint32_t when_arm = f.region(
      RegionKind::When, 1, f.code(Assembler().emit(Op::Bool, {Operand::u8(1)}).ret()), unit, 2);
  f.text_element(list_arm, std::nullopt, item_text(f));
  f.text_element(when_arm, std::nullopt, f.b.text_body("yes"));
  f.text_element(when_arm + 1, std::nullopt, f.b.text_body("no"));

  ObservedRendering o(f);
  auto out = o.render();
  ASSERT_TRUE(out.ok());
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/0:3:s:a/0", "a"}, {"/0:3:s:b/0", "b"}, {"/0:6:d1:s:a/0", "a"}, {"/1:1:0/0", "yes"}};
  EXPECT_EQ(names_and_texts(*out), want);
  // Three one-byte keys of 24 + 1 bytes, four arm paths, four element paths
  // and four one- or three-byte texts.
  EXPECT_EQ(o.rendering.budget, 3 * 25 + (8 + 8 + 11 + 6) + (10 + 10 + 13 + 8) + (1 + 1 + 1 + 3));
  EXPECT_EQ(o.observer.asked_paths,
            (std::vector<std::string>{"/0:3:s:a", "/0:3:s:b", "/0:6:d1:s:a", "/1:1:0"}));
  EXPECT_TRUE(o.rendering.scopes.empty());  // no arm keeps slots of its own
}

TEST(Render, ConditionalChoicesAndOptionalContent) {
  struct Case {
    const char* name;
    RegionKind kind;
    Assembler subject;
    std::uint32_t arms;
    std::vector<std::pair<std::string, std::string>> want;
    std::optional<EvalErrorKind> error;
  };
  std::vector<Case> cases;
  cases.push_back({"false shows arm 1",
                   RegionKind::When,
                   std::move(Assembler().emit(Op::Bool, {Operand::u8(0)}).ret()),
                   2,
                   {{"/0:1:1/0", "empty"}},
                   {}});
  cases.push_back({"a number is no Bool",
                   RegionKind::When,
                   std::move(Assembler().number(1).ret()),
                   2,
                   {},
                   EvalErrorKind::TypeMismatch});
  cases.push_back({"present optional binds its content",
                   RegionKind::Match,
                   std::move(Assembler().number(7).emit(Op::Some).ret()),
                   2,
                   {{"/0:1:0/0", "bound"}},
                   {}});
  cases.push_back({"empty optional shows arm 1",
                   RegionKind::Match,
                   std::move(Assembler().emit(Op::None).ret()),
                   2,
                   {{"/0:1:1/0", "empty"}},
                   {}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const auto unit = f.code(Assembler().emit(Op::Unit).ret());
    const std::uint32_t arm = f.region(c.kind, 0, f.code(std::move(c.subject)), unit, c.arms);
    // Arm 0's element shows "bound" when the content reads back as 7.
    const auto bound_text = f.code(Assembler()
                                       .emit(Op::LoadBound, {Operand::u16(0)})
                                       .number(7)
                                       .emit(Op::Eq)
                                       .emit(Op::Pop)
                                       .str(f.b.text("bound"))
                                       .ret());
    f.text_element(arm, std::nullopt,
                   c.kind == RegionKind::Match ? bound_text : f.b.text_body("zero"));
    if (c.arms > 1) f.text_element(arm + 1, std::nullopt, f.b.text_body("empty"));
    Rendered r = prepare(f);
    MachineCodeRunner runner;
    FakeEvalHost host;
    Rendering rendering(r.plan, r.templates, runner);
    auto out = render_template(rendering, TemplateKey{false, 0}, host);
    if (c.error) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error().kind, EvalErrorKind::Reader);
      ASSERT_TRUE(out.error().cause);
      EXPECT_EQ(out.error().cause->kind, *c.error);
      EXPECT_EQ(out.error().cause->detail, 40u);  // the Return op
      continue;
    }
    ASSERT_TRUE(out.ok()) << static_cast<int>(out.error().kind);
    EXPECT_EQ(names_and_texts(*out), c.want);
  }
}

TEST(Render, BadKeysInstantiateNoItem) {
  struct Case {
    const char* name;
    Assembler key;
    EvalErrorKind kind;
  };
  std::vector<Case> cases;
  cases.push_back({"a list key", std::move(Assembler().emit(Op::List, {Operand::u32(0)}).ret()),
                   EvalErrorKind::TypeMismatch});
  cases.push_back({"a NaN key", std::move(Assembler().number(0).number(0).emit(Op::Div).ret()),
                   EvalErrorKind::NonFiniteKey});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::uint32_t arm =
        f.region(RegionKind::Each, 0, list_of_texts(f, {"a", "b"}), f.code(std::move(c.key)), 1);
    f.text_element(arm, std::nullopt, item_text(f));
    ObservedRendering o(f);
    auto out = o.render();
    ASSERT_FALSE(out.ok());
    ASSERT_TRUE(out.error().cause);
    EXPECT_EQ(out.error().cause->kind, c.kind);
    EXPECT_TRUE(o.observer.asked_paths.empty());  // no arm was instantiated
  }
}

// Item arms with a slot of their own: values survive a re-render by key,
// pending writes replace them by path, and a NaN initializer is refused.
struct SlotFixture : Fixture {
  std::uint32_t arm = 0;
  explicit SlotFixture(CodeRange subject, Assembler init = std::move(Assembler().number(0).ret())) {
    arm = region(RegionKind::Each, 0, subject, item_text(*this), 1);
    SlotRow slot{};
    slot.name = b.text("count");
    slot.ty = number_type;
    slot.init = code(std::move(init));
    slot.owner = arm;
    b.tables.slots.push_back(slot);
    // The element shows the item as its text and the slot as a property.
    const CodeRange text = item_text(*this);
    const CodeRange read = code(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret());
    RowRange bindings = b.bindings({{0, 0, text, false}, {0, 5, read, false}});
    b.node({1, std::nullopt, arm, 0, bindings, {0, 0}, std::nullopt});
  }
};

TEST(Render, ItemSlotsSurviveReordersAndTakePendingWrites) {
  SlotFixture f(CodeRange{});
  f.b.tables.regions[0].subject = list_of_texts(f, {"a", "b"});
  Rendered r = prepare(f);
  MachineCodeRunner runner;
  FakeEvalHost host;
  Rendering one(r.plan, r.templates, runner);
  auto out = render_template(one, TemplateKey{false, 0}, host);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(one.scopes.size(), 2u);
  EXPECT_EQ(one.scopes.at("/0:3:s:a")->slots.at(0).as_number(), 0);

  // The previous rendering's slots are taken by path; the write pending for
  // "/0:3:s:b" replaces that instance's value only.
  ScopeDirectory previous = one.scopes;
  previous.at("/0:3:s:a") = Rc<Scope>::make(Scope{});
  previous.at("/0:3:s:a")->slots.emplace(0, Value::number(41));
  PendingSlotWrites pending;
  pending["/0:3:s:b"].emplace(0, Value::number(9));
  Rendering two(r.plan, r.templates, runner);
  two.previous = &previous;
  two.pending = &pending;
  auto again = render_template(two, TemplateKey{false, 0}, host);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again->size(), 2u);
  ASSERT_EQ((*again)[0].bindings.size(), 1u);
  EXPECT_EQ((*again)[0].bindings[0].value->as_number(), 41);
  EXPECT_EQ((*again)[1].bindings[0].value->as_number(), 9);
}

TEST(Render, SlotInitializerThatIsNotFiniteIsRefused) {
  SlotFixture f(CodeRange{}, std::move(Assembler().number(0).number(0).emit(Op::Div).ret()));
  f.b.tables.regions[0].subject = list_of_texts(f, {"a"});
  Rendered r = prepare(f);
  MachineCodeRunner runner;
  FakeEvalHost host;
  Rendering rendering(r.plan, r.templates, runner);
  auto out = render_template(rendering, TemplateKey{false, 0}, host);
  ASSERT_FALSE(out.ok());
  // A slot value names its own slot, so no region wraps it.
  EXPECT_EQ(out.error().kind, EvalErrorKind::SlotValue);
  EXPECT_TRUE(out.error().flag);
  EXPECT_EQ(out.error().detail, 0u);
}

// Every scope a rendering made is released with the last holder: after the
// directories and instances are dropped only the test's copies hold them,
// on success and after a refusal midway through the items.
TEST(Render, ScopesAreReleasedExactlyOnce) {
  for (bool fail_midway : {false, true}) {
    SCOPED_TRACE(fail_midway);
    SlotFixture f(CodeRange{});
    // A third item that is a number fails its element's text binding.
    Assembler subject;
    subject.str(f.b.text("a")).str(f.b.text("b"));
    if (fail_midway)
      subject.number(3);
    else
      subject.str(f.b.text("c"));
    subject.emit(Op::List, {Operand::u32(3)}).ret();
    f.b.tables.regions[0].subject = f.code(std::move(subject));
    Rendered r = prepare(f);
    MachineCodeRunner runner;
    FakeEvalHost host;
    std::vector<Rc<Scope>> kept;
    {
      Rendering rendering(r.plan, r.templates, runner);
      auto out = render_template(rendering, TemplateKey{false, 0}, host);
      EXPECT_EQ(out.ok(), !fail_midway);
      for (const auto& [path, scope] : rendering.scopes) kept.push_back(scope);
      EXPECT_EQ(kept.size(), 3u);
    }
    for (const Rc<Scope>& scope : kept) EXPECT_EQ(scope.holders(), 1u);
  }
}

// Region code reads state but never changes it: each refused operation
// fails the binding with its own error and leaves the outer host untouched.
TEST(Render, RegionCodeIsReadOnly) {
  struct Case {
    const char* name;
    std::function<Assembler(Fixture&)> body;
    EvalErrorKind kind;
    std::uint64_t detail;
  };
  const std::vector<Case> cases = {
      {"slot write",
       [](Fixture&) {
         return std::move(
             Assembler().number(1).emit(Op::StoreSlot, {Operand::idx(0)}).emit(Op::Unit).ret());
       },
       EvalErrorKind::WriteNotDeclared, 0},
      {"command",
       [](Fixture& f) {
         return std::move(Assembler()
                              .emit(Op::Command, {Operand::str(f.b.text("go")), Operand::u16(0)})
                              .emit(Op::Unit)
                              .ret());
       },
       EvalErrorKind::Malformed, 0},
      {"parameter read",
       [](Fixture&) { return std::move(Assembler().emit(Op::LoadParam, {Operand::u16(0)}).ret()); },
       EvalErrorKind::BadParam, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    SlotRow slot{};
    slot.name = f.b.text("global");
    slot.ty = f.number_type;
    slot.init = f.b.constant_body(0);
    f.b.tables.slots.push_back(slot);
    const std::uint32_t arm =
        f.region(RegionKind::Each, 0, list_of_texts(f, {"a"}), item_text(f), 1);
    RowRange bindings = f.b.bindings({{0, 5, f.code(c.body(f)), false}});
    f.b.node({1, std::nullopt, arm, 0, bindings, {0, 0}, std::nullopt});
    Rendered r = prepare(f);
    MachineCodeRunner runner;
    FakeEvalHost host;
    host.items.clear();
    Rendering rendering(r.plan, r.templates, runner);
    auto out = render_template(rendering, TemplateKey{false, 0}, host);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, EvalErrorKind::Reader);
    EXPECT_EQ(out.error().reader.tag, ReaderSite::Tag::Binding);
    ASSERT_TRUE(out.error().cause);
    EXPECT_EQ(out.error().cause->kind, c.kind);
    EXPECT_EQ(out.error().cause->detail, c.detail);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_TRUE(host.sends.empty());
  }
}

TEST(Render, ComponentUseRendersItsDefinitionAndFill) {
  Fixture f;
  // Definition 0: region 0 (top level) with arm 0; its template is an
  // element showing parameter derive 0, then the outlet.
  ASSERT_EQ(f.top_level_region(), 0u);
  f.parameter("size");
  f.b.tables.component_defs.push_back({f.b.text("Card"), 0, {0, 1}});
  RowRange shown = f.b.bindings(
      {{0, 5, f.code(Assembler().emit(Op::LoadDerive, {Operand::idx(0)}).ret()), false}});
  f.b.node({1, std::nullopt, 0u, 0, shown, {0, 0}, std::nullopt});
  f.b.tables.component_slots.push_back({0, std::nullopt, 0u, 1});
  // The fill: arm 1 of a top-level region 1, whose element shows "filled".
  ASSERT_EQ(f.top_level_region(), 1u);
  f.text_element(1u, std::nullopt, f.b.text_body("filled"));
  // The use under node 0, with the argument 5.
  f.b.tables.args.push_back({f.b.constant_body(5)});
  f.b.tables.component_uses.push_back({0, 0u, std::nullopt, 0, {0, 1}});
  f.b.tables.component_use_frames.push_back({0, {0, 0}, 1u});
  ObservedRendering o(f);
  auto out = o.render();
  ASSERT_TRUE(out.ok()) << static_cast<int>(out.error().kind);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].name, "/0/0");
  ASSERT_EQ((*out)[0].bindings.size(), 1u);
  EXPECT_EQ((*out)[0].bindings[0].value->as_number(), 5);
  EXPECT_EQ((*out)[1].name, "/0/1:2:s0/0");
  EXPECT_EQ((*out)[1].text->as_text(), "filled");
  EXPECT_EQ(o.observer.fills, (std::vector<std::uint32_t>{0}));  // the outlet it filled

  // An argument of the wrong type is refused before the definition renders.
  f.b.tables.args[0].expr = f.b.text_body("five");
  Rendered bad = prepare(f);
  Rendering again(bad.plan, bad.templates, o.runner);
  auto refused = render_template(again, TemplateKey{false, 0}, o.host);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, EvalErrorKind::SlotValue);
  EXPECT_FALSE(refused.error().flag);
}

TEST(Render, DecimalsAndDedupedKeys) {
  std::string s = "x";
  append_decimal(s, 0);
  append_decimal(s, 18446744073709551615ull);
  EXPECT_EQ(s, "x018446744073709551615");
  std::map<std::string, std::uint64_t> seen;
  EXPECT_EQ(dedupe_instance_key("s:a", seen), "s:a");
  EXPECT_EQ(dedupe_instance_key("s:a", seen), "d1:s:a");
  EXPECT_EQ(dedupe_instance_key("s:a", seen), "d2:s:a");
  EXPECT_EQ(dedupe_instance_key("n:1", seen), "n:1");
  EXPECT_EQ(dedupe_instance_key("s:1", seen), "s:1");
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(Render, MemberBodiesConstantAndCurrent) {
  Fixture f;
  ASSERT_EQ(f.top_level_region(), 0u);
  f.parameter("a");
  f.parameter("b");
  f.b.tables.component_defs.push_back({f.b.text("Card"), 0, {0, 2}});
  SlotRow slot{};
  slot.name = f.b.text("count");
  slot.ty = f.number_type;
  slot.init = f.b.constant_body(0);
  f.b.tables.slots.push_back(slot);
  const CodeRange reads_slot = f.code(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret());
  f.b.tables.args.push_back({f.b.constant_body(5)});
  f.b.tables.args.push_back({reads_slot});
  f.b.tables.component_uses.push_back({0, 0u, std::nullopt, 0, {0, 2}});
  Rendered r = prepare(f);

  EXPECT_TRUE(member_body_is_constant(1, 0, r.plan, 0));
  EXPECT_FALSE(member_body_is_constant(1, 0, r.plan, 1));  // reads a slot
  EXPECT_FALSE(member_body_is_constant(1, 0, r.plan, 2));  // past the arguments
  EXPECT_FALSE(member_body_is_constant(0, 0, r.plan, 0));  // not a parameter

  // A member that read slot 0 from its scope stays current while the slot
  // keeps its value.
  Scope scope;
  scope.slots.emplace(0, Value::number(3));
  StoredMember member{
      &r.templates.arguments.at(1), Rc<Scope>::make(std::move(scope)), {0}, Value::number(3)};
  MachineCodeRunner runner;
  FakeEvalHost outer;
  outer.reads = {7};
  EXPECT_TRUE(member_still_current(member, r.plan, runner, outer));
  EXPECT_EQ(outer.reads, (std::set<std::uint32_t>{7}));  // the caller's set is given back
  member.value = Value::number(4);
  EXPECT_FALSE(member_still_current(member, r.plan, runner, outer));
  member.value = Value::number(3);
  member.reads = {};
  EXPECT_FALSE(member_still_current(member, r.plan, runner, outer));
}

}  // namespace
}  // namespace telso
