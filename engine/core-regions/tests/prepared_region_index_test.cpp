// The template check's findings, the prepared index and the region entries
// that recover it.
#include "engine/core-regions/prepared_region_index.h"

#include <gtest/gtest.h>

#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core/style_ir/plan_style_parser.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

using Op = Opcode;

// Stands in for the caller's linker. The code under test gets its linker as an argument, which
// lets a later test pass one that refuses.
const BodyLinker kLinker = [](const Plan& plan, std::span<const std::uint8_t> body) {
  return link_body(plan, body);
};

Plan decoded(const testing::PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

// Node 0, then a chain of `depth` nodes each under the one before; the
// first region under node 0 is a list of texts keyed by the text.
testing::PlanBuilder chain_plan(std::uint32_t depth) {
  testing::PlanBuilder b;
  b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
  // The list body pushes the text "a" and gathers one value into a list. The key body returns the
  // item itself, so the single row is keyed by "a".
  const CodeRange list =
      b.body(Assembler().str(b.text("a")).emit(Op::List, {Operand::u32(1)}).ret());
  const CodeRange key = b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret());
  b.tables.arms.push_back({0});
  // The region hangs under node 0 and takes one arm, starting at arm row 0, which is the row
  // pushed just above.
  b.tables.regions.push_back({2, 0u, std::nullopt, 0, list, key, {0, 1}});
  for (std::uint32_t n = 1; n <= depth; ++n)
    b.node({1, n - 1, std::nullopt, 1, {0, 0}, {0, 0}, std::nullopt});
  return b;
}

TEST(TemplateCheck, FindingsInOrder) {
  {
    // 128 levels below the container pass, one more does not.
    Plan fits = decoded(chain_plan(128));
    EXPECT_EQ(check_region_templates(fits, build_region_templates(fits, kLinker).value()),
              std::nullopt);
    // chain_plan(129) has nodes 0 to 129, so its last node lies 129 levels below the container,
    // one past the limit.
    Plan deep = decoded(chain_plan(129));
    EXPECT_EQ(check_region_templates(deep, build_region_templates(deep, kLinker).value()),
              std::optional<std::string_view>("regions.depth"));
  }
  {
    Plan shaped = decoded(chain_plan(1));
    shaped.regions[0].arms.count = 2;  // a list with two arms
    // The widened range now covers arm rows 0 and 1, so the second row must exist for the range to
    // stay inside the table.
    shaped.arms.push_back({0});
    EXPECT_EQ(check_region_templates(shaped, build_region_templates(shaped, kLinker).value()),
              std::optional<std::string_view>("regions.arm-shape"));
  }
  // A plan without nodes has nothing that could contain a region, and the check reports that as a
  // finding of its own.
  Plan empty = decoded(testing::PlanBuilder());
  EXPECT_EQ(check_region_templates(empty, build_region_templates(empty, kLinker).value()),
            std::optional<std::string_view>("regions.container"));
}

TEST(TemplateCheck, KeywordFallbacks) {
  struct Case {
    bool flag;
    std::uint64_t bits;
    std::string_view name;
    std::uint64_t code;
  };
  // The inputs that matter differ by name. For "node.Head" the flag turns 255 into a code, while
  // "layout.image-paint-order" gives 0 with bit 12 set and the flag off, and 255 with the flag on
  // and no bits. "style.opacity" stays at 255 even with every bit set.
  const Case cases[] = {
      {true, 0, "node.Head", 0xa00000006},
      {false, 0, "node.Head", 255},
      {false, 0, "node.Image", 0xc00000006},
      {true, 0, "style.mode", 0},
      {true, 0, "style.widows", 0},
      {false, 0, "style.orphans", 255},
      {false, 0, "prop.imageSource", 0x0a060002},
      {false, 1u << 12, "layout.image-paint-order", 0},
      {true, 0, "layout.image-paint-order", 255},
      {true, ~0ull, "style.opacity", 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyword_fallback(c.flag, c.bits, c.name), c.code) << c.name << " " << c.flag;
}

// A check given by the caller runs in place of the built-in one.
class RefuseAll final : public RegionTemplateCheck {
 public:
  // The built-in check finds nothing in the plan this is used on, so seeing this text proves that
  // the replacement ran.
  std::optional<std::string_view> check(const Plan&, const RegionTemplates&) const override {
    return "regions.arm-bindings";
  }
};

// Shows nothing; keys nothing.
class NoItems final : public ListItemsHost {
 public:
  // The host offers no key, so the key text the test sees has to come from the region's own key
  // body.
  std::optional<std::string> key_for_item(std::uint64_t, const Value&) override {
    return std::nullopt;
  }
  std::optional<std::uint64_t> measure_item(std::uint64_t, const Value&) override {
    return std::nullopt;
  }
  std::string key_text_at(std::uint64_t) override { return ""; }
  std::optional<std::uint64_t> known_count(const Value&) override { return std::nullopt; }
  bool knows_key(std::string_view) override { return false; }
};

// A record that is present but has no hook set. The case table below needs it apart from a null
// pointer, which means no record at all.
const TemplateHookRecord kNoHooks{};

class Other final : public Typed {
 public:
  TypeTag type_tag() const override { return TypeTag::of<Other>(); }
};

TEST(PreparedRegionIndex, EntriesRecoverTheIndexByItsType) {
  Plan plan = decoded(chain_plan(1));
  MachineCodeRunner runner;
  RegionLinks links;
  link_region_entries(links, runner);
  // An empty answer means that the templates passed, not that the check was skipped.
  EXPECT_EQ(links.region_templates(plan, nullptr), std::nullopt);
  EXPECT_EQ(links.region_container(plan), std::optional<std::uint32_t>(0));

  // The last argument is the caller's template check; null leaves the built-in one in charge.
  auto index = links.prepare_region_index(plan, kLinker, nullptr, nullptr);
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_TRUE(links.region_root_keyed(**index));
  fakes::FakeEvalHost state;
  NoItems host;
  auto items = links.region_list_items(**index, plan, 0, state, host);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->new_items.size(), 1u);
  // The key body returns the text "a", and the key text puts "s:" in front of it.
  EXPECT_EQ(items->new_items[0].key_text, "s:a");

  const Other other;
  // An object of another type is an ordinary answer here and does not end the process: the keyed
  // question says false, and listing the items fails as Malformed at pc 0.
  EXPECT_FALSE(links.region_root_keyed(other));
  auto refused = links.region_list_items(other, plan, 0, state, host);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, EvalErrorKind::Malformed);
  EXPECT_EQ(refused.error().pc, std::optional<std::uint64_t>(0));

  const RefuseAll check;
  auto replaced = links.prepare_region_index(plan, kLinker, nullptr, &check);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "regions.arm-bindings");

  // A body the linker refuses ends preparation with the linker's text.
  const BodyLinker refusing =
      [](const Plan&, std::span<const std::uint8_t>) -> support::Result<LinkedCode, std::string> {
    return support::Err{std::string("no")};
  };
  // The linker's text must come back unchanged, not turned into one of the "regions." findings.
  auto unlinked = prepare_region_index(plan, refusing);
  ASSERT_FALSE(unlinked.ok());
  EXPECT_EQ(unlinked.error(), "no");
}

// The list's row template is one node whose width (or style `key`) is read
// from slot 0, which starts as `width` and is written nowhere else.
testing::PlanBuilder styled_row_plan(std::string_view width, std::uint16_t key = 0) {
  // With depth 0 the chain has node 0 and the region but no row node, so the node added at the end
  // becomes row 1 and serves as the list's row template.
  testing::PlanBuilder b = chain_plan(0);
  b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("String")});
  SlotRow slot{};
  slot.name = b.text("width");
  slot.init = b.text_body(width);
  b.tables.slots.push_back(slot);
  const CodeRange read = b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret());
  // This is the first binding in the tables, so it is row 0, the one that the range {0, 1} of the
  // node below refers to.
  b.tables.bindings.push_back({1, key, read, false});
  b.node({1, 0u, std::nullopt, 1, {0, 1}, {0, 0}, std::nullopt});
  return b;
}

// A computed style binding of the row template passes both checks (the
// links' and the one the links pick for translation) when the style parser
// takes its value (width) or the capability hook accepts it (style 47, a
// paint property); the prepared index then keeps it as a style handling.
TEST(PreparedRegionIndex, ComputedStyleBindingsAreJudgedByTheParserOrTheCapabilityHook) {
  int asked = 0;
  TemplateHookRecord accepting;
  // Slot 1 of the hooks is the capability hook. It captures the counter by reference and accepts
  // key 47 alone.
  accepting.hooks[1] = [&asked](const Plan&, const BindingRow& binding) {
    ++asked;
    return binding.key == 47;
  };
  // Where the parser judged the style, just the low byte of the code is compared, with 5. For the
  // hook the whole code must equal 47 << 16, which leaves its low 16 bits zero.
  constexpr std::uint64_t kStyleByte = 0xFF;
  constexpr std::uint64_t kWhole = ~std::uint64_t{0};
  struct Case {
    const char* what;
    std::string_view width;
    std::uint16_t key;
    bool with_parser;
    const TemplateHookRecord* hooks;
    std::optional<std::string_view> finding;
    std::uint64_t code_mask;  // of the kept handling's code
    std::uint64_t code;
  } cases[] = {
      {"a length", "10px", 0, true, nullptr, std::nullopt, kStyleByte, 5},
      {"a keyword of the width", "auto", 0, true, nullptr, std::nullopt, kStyleByte, 5},
      {"a text the width does not take", "banana", 0, true, nullptr,
       "regions.style-binding.computed", 0, 0},
      {"no parser refuses what it cannot judge", "10px", 0, false, nullptr,
       "regions.style-binding.computed", 0, 0},
      {"a paint style without a hook record", "10px", 47, false, nullptr,
       "regions.style-binding.computed", 0, 0},
      {"a record without the capability hook", "10px", 47, false, &kNoHooks,
       "regions.style-binding.computed", 0, 0},
      {"the capability hook accepts the paint style", "10px", 47, false, &accepting, std::nullopt,
       kWhole, 47u << 16},
  };
  MachineCodeRunner runner;
  const StyleKeywordParser parser = plan_style_keyword_parser();
  for (const Case& c : cases) {
    const Plan plan = decoded(styled_row_plan(c.width, c.key));
    RegionLinks links;
    // An empty parser and an empty record stand for "not given" on this side, while
    // pick_template_check below takes null pointers for the same. Both forms must lead to the same
    // finding.
    link_region_entries(links, runner, c.with_parser ? parser : StyleKeywordParser{},
                        c.hooks ? *c.hooks : TemplateHookRecord{});
    EXPECT_EQ(links.region_templates(plan, nullptr), c.finding) << c.what;
    ContractLinks picked;
    // pick_template_check returns no check when this entry is missing, so it is copied over from
    // the links under test.
    picked.region_links.region_templates = links.region_templates;
    const auto check =
        pick_template_check(picked, plan, c.with_parser ? &parser : nullptr, c.hooks);
    ASSERT_TRUE(check.has_value()) << c.what;
    EXPECT_EQ((*check)(plan, nullptr), c.finding) << c.what;
    auto index = links.prepare_region_index(plan, kLinker, nullptr, nullptr);
    // A finding of the check also ends the preparation, with the same text as its error, so there
    // is no index to look into.
    if (c.finding) {
      ASSERT_FALSE(index.ok()) << c.what;
      EXPECT_EQ(index.error(), *c.finding) << c.what;
      continue;
    }
    ASSERT_TRUE(index.ok()) << c.what << ": " << index.error();
    // The links return the index as a Typed object; the downcast gives access to its template set,
    // which is keyed by node row, here row 1.
    const auto* prepared = downcast<PreparedRegionIndex>(index->get());
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(prepared->template_set.count(1), 1u) << c.what;
    ASSERT_EQ(prepared->template_set.at(1).handling.size(), 1u) << c.what;
    EXPECT_EQ(prepared->template_set.at(1).handling[0].code & c.code_mask, c.code) << c.what;
    EXPECT_EQ(prepared->prepared_templates.count(1), 1u) << c.what;
  }
  // Just the last case passes this record, and there the hook is asked by region_templates, by the
  // picked check and by prepare_region_index.
  EXPECT_EQ(asked, 3);  // once by each check of the accepting case
}

TEST(PreparedRegionIndex, TheTemplateCheckIsPickedByTheFeatureBits) {
  testing::PlanBuilder b = chain_plan(1);
  const Plan plain = decoded(b);
  // Added after plain was decoded, so plain stays without a List and listed differs from it by
  // this one node.
  b.node({4, 0u, std::nullopt, 2, {0, 0}, {0, 0}, std::nullopt});  // a List
  const Plan listed = decoded(b);
  // Gives an answer the engine's check does not give for these plans, so the result shows which of
  // the two was picked.
  const auto linked = [](const Plan&,
                         const PropertyClassifier*) -> std::optional<std::string_view> {
    return "linked";
  };
  struct Case {
    const char* what;
    bool entry;
    std::uint32_t features;
    const Plan* plan;
    // An empty answer has two meanings, told apart by picked: either no check was returned, or the
    // engine's check ran and found nothing.
    std::optional<std::string_view> answer;  // "linked" names the links' own check
    bool picked;
  } cases[] = {
      {"no entry", false, 1u << 17, &plain, std::nullopt, false},
      {"bit 17: the links' own", true, 1u << 17, &plain, "linked", true},
      {"no bit 17: the engine's", true, 0, &plain, std::nullopt, true},
      {"bit 8 without a List", true, (1u << 17) | (1u << 8), &plain, "linked", true},
      {"bit 8 with a List: the engine's", true, (1u << 17) | (1u << 8), &listed, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    ContractLinks links;
    links.features = c.features;
    if (c.entry) links.region_links.region_templates = linked;
    // Bit 8 does not matter by itself. With bits 17 and 8 set, plain still gets the links' own
    // check, and the List node in listed is what switches to the engine's.
    const auto check = pick_template_check(links, *c.plan);
    ASSERT_EQ(check.has_value(), c.picked) << c.what;
    if (check) {
      EXPECT_EQ((*check)(*c.plan, nullptr), c.answer) << c.what;
    }
  }
}

TEST(PreparedRegionIndex, ASubjectIsUnwrappedUnlessReadStraightFromState) {
  testing::PlanBuilder b;
  b.tables.types.push_back({0, std::nullopt, {0, 0}, b.text("Number")});
  SlotRow slot{};
  slot.name = b.text("s");
  slot.init = b.constant_body(0);
  b.tables.slots.push_back(slot);
  // The order fixes the rows: derive 0 is settled and derive 1 is not, and the cases below load
  // them by these indexes.
  for (bool unsettled : {false, true}) {
    DeriveRow derive{};
    derive.name = b.text(unsettled ? "late" : "settled");
    derive.body = b.constant_body(1);
    derive.unsettled = unsettled;
    b.tables.derives.push_back(derive);
  }
  struct Case {
    const char* what;
    CodeRange subject;
    // 1 asks for the subject to be unwrapped, 0 marks one read straight from state. Loading a
    // derive can give either, depending on its unsettled mark.
    std::uint8_t flag;
  } cases[] = {
      {"a slot read", b.body(Assembler().emit(Op::LoadSlot, {Operand::idx(0)}).ret()), 0},
      {"a settled derive", b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(0)}).ret()), 0},
      {"an unsettled derive", b.body(Assembler().emit(Op::LoadDerive, {Operand::idx(1)}).ret()), 1},
      {"a computed list", b.body(Assembler().emit(Op::List, {Operand::u32(0)}).ret()), 1},
  };
  // Decoded after the case table, because building the cases adds their bodies to b and the ranges
  // must exist in the decoded plan.
  const Plan plan = decoded(b);
  for (const Case& c : cases) EXPECT_EQ(region_read_flag(plan, c.subject), c.flag) << c.what;
}

}  // namespace
}  // namespace telso
