// The template check's node kinds, binding classification and template set.
#include "engine/core-regions/template_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core-eval/link_body.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/element_kind.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;

// A binding's first field decides how its key is read: key 0 is the text under kProperty but a
// layout style under kStyle.
constexpr std::uint8_t kProperty = 0;
constexpr std::uint8_t kStyle = 1;

// Node 0, of `container` kind, holds node 1 of `element` kind with the
// given bindings; node 1 is the one template node reached.
struct CheckPlan {
  testing::PlanBuilder b;
  std::uint8_t container = static_cast<std::uint8_t>(ElementKind::View);
  std::uint8_t element = static_cast<std::uint8_t>(ElementKind::Text);
  std::vector<BindingRow> bindings;
  // The surface the plan names, set after decoding (this host is no
  // terminal, so decoding refuses a terminal plan).
  std::optional<std::string> surface;

  // Reads a parameter, for which the plan states no value, so the check cannot tell what a style
  // would receive.
  CodeRange computed() { return b.body(Assembler().emit(Op::LoadParam, {Operand::u16(0)}).ret()); }
  // Call this once, on empty tables: the type row becomes type 0, which slot.ty keeps by default,
  // and the body reads slot 0. The slot starts at 4, which makes its values known to be numbers.
  CodeRange slot_of_numbers() {
    b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
    SlotRow slot{};
    slot.name = b.text("n");
    slot.init = b.constant_body(4);
    b.tables.slots.push_back(slot);
    return b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret());
  }

  // Call this once per fixture, since another call would append both nodes again. Code bodies and
  // bindings must be in place beforehand.
  support::Result<TemplateSet, std::string_view> check(const TemplateCheckInputs& inputs = {}) {
    b.node({container, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
    // Starting at 0 is right only while the builder's own binding table is still empty.
    const RowRange range{0, static_cast<std::uint32_t>(bindings.size())};
    for (const BindingRow& row : bindings) b.tables.bindings.push_back(row);
    b.node({element, 0u, std::nullopt, 0, range, {0, 0}, std::nullopt});
    auto decoded = decode_plan(b.bytes());
    if (!decoded.ok()) {
      ADD_FAILURE() << to_string(decoded.error());
      // The failure is already recorded; returning here keeps the missing plan from being used
      // below.
      return support::Err{std::string_view("undecoded")};
    }
    plan = std::make_unique<Plan>(std::move(decoded).value());
    // This has to precede the template check: an Image container passes on a terminal and is
    // refused without a surface.
    if (surface) plan->surface = *surface;
    auto templates = build_region_templates(
        *plan,
        [](const Plan& p, std::span<const std::uint8_t> body) { return link_body(p, body); });
    EXPECT_TRUE(templates.ok());
    return region_template_set(*plan, templates.value(), inputs);
  }

  std::unique_ptr<Plan> plan;
};

// Classes unknown node property 18 as class 3 and gives every class-3
// binding the code 0x306.
class Classifier final : public PropertyClassifier {
 public:
  std::optional<std::uint8_t> classify(std::uint16_t key) const override {
    if (key == 18) return 3;
    return std::nullopt;
  }
  // The answer ignores the binding, so a 0x306 among the recorded codes can be traced to this
  // call.
  std::optional<std::uint32_t> literal_code(const Plan&, const BindingRow&) const override {
    return 0x306;
  }
};

// Accepts numbers for every slot.
const StyleKeywordParser kNumbersOnly = [](std::uint16_t, const StyleInput& input, const void*) {
  StyleValue v;
  // Input that is not a number leaves v as constructed. The slot body used in the cases yields 4,
  // so it gets kind 1.
  if (input.is_number) v.kind = 1;
  return v;
};

// A capability hook that carries only style key 47.
const TemplateHookRecord kAcceptsKey47 = {
    {nullptr, [](const Plan&, const BindingRow& binding) { return binding.key == 47; }}};

TEST(TemplateCheck, ContainerKindsAndNodeKinds) {
  // The argument is a node kind, not an ElementKind tag: the Image tag becomes kind 12, or kind 0
  // on a terminal.
  EXPECT_TRUE(is_container_kind(0));
  EXPECT_TRUE(is_container_kind(24));
  EXPECT_FALSE(is_container_kind(12));
  EXPECT_FALSE(is_container_kind(1));
  struct Case {
    const char* what;
    std::uint8_t container;
    std::optional<std::string> surface;
    std::optional<std::string_view> finding;
  } cases[] = {
      {"a view", static_cast<std::uint8_t>(ElementKind::View), std::nullopt, std::nullopt},
      {"an image is kind 12", static_cast<std::uint8_t>(ElementKind::Image), std::nullopt,
       "regions.container"},
      {"an image is kind 0 on a terminal", static_cast<std::uint8_t>(ElementKind::Image),
       "terminal", std::nullopt},
      {"a text is kind 1", static_cast<std::uint8_t>(ElementKind::Text), std::nullopt,
       "regions.container"},
  };
  for (const Case& c : cases) {
    CheckPlan p;
    p.container = c.container;
    p.surface = c.surface;
    auto set = p.check();
    // An accepted plan maps to nullopt, so one comparison covers both outcomes and prints an
    // unexpected finding.
    EXPECT_EQ(set.ok() ? std::nullopt : std::optional<std::string_view>(set.error()), c.finding)
        << c.what;
  }
  CheckPlan p;
  // The container keeps its default View, so the refusal comes from the element.
  p.element = 38;  // a tag the keyword map does not know
  auto unknown = p.check();
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "regions.arm-shape");
}

TEST(TemplateCheck, BindingsAreClassifiedAndHandled) {
  // The cases hold pointers to the classifier, so it must outlive them.
  const Classifier classifier;
  struct Case {
    const char* what;
    // A function rather than a finished row, because a body's code range belongs to the builder
    // that wrote it and each case gets a fresh CheckPlan.
    std::function<BindingRow(CheckPlan&)> binding;
    TemplateCheckInputs inputs;
    std::optional<std::string_view> finding;
    std::vector<std::uint32_t> codes;
    std::uint64_t counted;
  };
  const std::vector<Case> cases = {
      {"text is the text binding, which does not count",
       [](CheckPlan& p) {
         return BindingRow{kProperty, 0, p.b.text_body("x"), false};
       },
       {},
       std::nullopt,
       {0x2},
       0},
      {"imageSource",
       [](CheckPlan& p) {
         return BindingRow{kProperty, 1, p.b.text_body("a.png"), false};
       },
       {},
       std::nullopt,
       {0xa06},
       1},
      {"virtualized is read by the list itself",
       [](CheckPlan& p) {
         return BindingRow{kProperty, 37, p.b.bool_body(true), false};
       },
       {},
       std::nullopt,
       {},
       0},
      {"a property without a name",
       [](CheckPlan& p) {
         return BindingRow{kProperty, 18, p.b.text_body("x"), false};
       },
       {},
       "regions.arm-bindings",
       {},
       0},
      {"the classifier's class 3",
       [](CheckPlan& p) {
         // The same row was refused without a classifier. Its code carries the key in the upper
         // half, 18 << 16 being 0x120000, and the low half 0x307 is not the classifier's literal
         // answer.
         return BindingRow{kProperty, 18, p.b.text_body("x"), false};
       },
       {&classifier, nullptr},
       std::nullopt,
       {0x120307},
       1},
      {"type is class 3, answered from its literal",
       [](CheckPlan& p) {
         // The classifier returns no class for key 15, so the class comes from the check itself
         // and only the code 0x306 from the classifier.
         return BindingRow{kProperty, 15, p.b.text_body("button"), false};
       },
       {&classifier, nullptr},
       std::nullopt,
       {0x306},
       1},
      {"a literal layout style",
       [](CheckPlan& p) {
         return BindingRow{kStyle, 0, p.b.constant_body(10), false};
       },
       {},
       std::nullopt,
       {0x10105},
       1},
      {"a computed layout style cannot be checked without the style code",
       [](CheckPlan& p) {
         return BindingRow{kStyle, 0, p.slot_of_numbers(), false};
       },
       {},
       "regions.style-binding.computed",
       {},
       0},
      {"a computed layout style whose values the style code accepts",
       [](CheckPlan& p) {
         // Differs from the case before only in having the parser. The slot's number is accepted
         // and gives the same code and count as the literal 10.
         return BindingRow{kStyle, 0, p.slot_of_numbers(), false};
       },
       {nullptr, &kNumbersOnly},
       std::nullopt,
       {0x10105},
       1},
      {"a computed layout style whose values are unknown",
       [](CheckPlan& p) {
         // A parameter offers no values to try, so supplying the parser does not help.
         return BindingRow{kStyle, 0, p.computed(), false};
       },
       {nullptr, &kNumbersOnly},
       "regions.style-binding.computed",
       {},
       0},
      {"a computed paint style needs the capability hook",
       [](CheckPlan& p) {
         return BindingRow{kStyle, 47, p.computed(), false};
       },
       {},
       "regions.style-binding.computed",
       {},
       0},
      {"a computed paint style the capability hook accepts records its key",
       [](CheckPlan& p) {
         // The code is the key alone in the upper half, 0x2f0000. The unknown parameter value is
         // no obstacle here, since the hook judges the binding.
         return BindingRow{kStyle, 47, p.computed(), false};
       },
       {nullptr, nullptr, &kAcceptsKey47},
       std::nullopt,
       {47u << 16},
       1},
      {"a computed paint style the capability hook refuses",
       [](CheckPlan& p) {
         return BindingRow{kStyle, 48, p.computed(), false};
       },
       {nullptr, nullptr, &kAcceptsKey47},
       "regions.style-binding.computed",
       {},
       0},
      {"a literal paint style",
       [](CheckPlan& p) {
         // The computed form of key 47 needs the hook, but the literal passes without one, leaving
         // no code and no count.
         return BindingRow{kStyle, 47, p.b.text_body("red"), false};
       },
       {},
       std::nullopt,
       {},
       0},
  };
  for (const Case& c : cases) {
    CheckPlan p;
    // The binding is made before check() so that its body is in the builder when the bytes are
    // taken.
    p.bindings = {c.binding(p)};
    auto set = p.check(c.inputs);
    if (c.finding) {
      ASSERT_FALSE(set.ok()) << c.what;
      EXPECT_EQ(set.error(), *c.finding) << c.what;
      continue;
    }
    ASSERT_TRUE(set.ok()) << c.what << ": " << set.error();
    // The set is keyed by node id, and node 1 has to be present before at() is used.
    ASSERT_EQ(set->count(1), 1u) << c.what;
    const TemplateRecord& record = set->at(1);
    std::vector<std::uint32_t> codes;
    for (const HandlingEntry& e : record.handling) codes.push_back(e.code);
    // Compared as a sequence, so an extra entry or a changed order fails as well.
    EXPECT_EQ(codes, c.codes) << c.what;
    EXPECT_EQ(record.counted, c.counted) << c.what;
    EXPECT_EQ(record.kind, 1u) << c.what;
  }
}

}  // namespace
}  // namespace telso
