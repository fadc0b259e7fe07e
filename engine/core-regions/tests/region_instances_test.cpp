// The instantiating region entries through the links: the root template's
// whole tree, one region's arms under a scope, and their refusals.
#include "engine/core-regions/region_instances.h"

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

const BodyLinker kLinker = [](const Plan& plan, std::span<const std::uint8_t> body) {
  return link_body(plan, body);
};

// Node 0 holds a list region over `subject`, keyed by the item, whose arm
// shows one element with the item as its text; an element "tail" follows
// the region.
Plan list_plan(const std::vector<std::string_view>& items, bool number_subject = false) {
  // With `number_subject` the subject body returns the number 1 and `items` is ignored; this gives
  // a region whose plan decodes but whose subject is no list.
  testing::PlanBuilder b;
  b.node({0, std::nullopt, std::nullopt, 0, {0, 0}, {0, 0}, std::nullopt});
  Assembler subject;
  if (number_subject) {
    subject.number(1);
  } else {
    for (std::string_view item : items) subject.str(b.text(item));
    // The operand tells List how many of the texts pushed before it to collect, so it must equal
    // the number of pushes.
    subject.emit(Op::List, {Operand::u32(static_cast<std::uint32_t>(items.size()))});
  }
  const CodeRange list = b.body(std::move(subject.ret()));
  // One body serves twice, as the region's key and as the text of the arm's element, so key and
  // text of an instance both follow from the item.
  const CodeRange item = b.body(Assembler().emit(Op::LoadItem, {Operand::u16(0)}).ret());
  b.tables.arms.push_back({0});
  b.tables.regions.push_back({2, 0u, std::nullopt, 0, list, item, {0, 1}});
  // The arm's element has no parent node. It is rendered once per item under the region's path,
  // not once at a fixed place in the tree.
  b.node({1, std::nullopt, 0u, 0, b.bindings({{0, 0, item, false}}), {0, 0}, std::nullopt});
  b.node({1,
          0u,
          std::nullopt,
          1,
          b.bindings({{0, 0, b.text_body("tail"), false}}),
          {0, 0},
          std::nullopt});
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

// Reduces the instances to name and text in their order. A "-" marks a node without text, which
// keeps it apart from one with an empty text.
std::vector<std::pair<std::string, std::string>> names_and_texts(const RegionInstances& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const InstanceNode& n : r.instances)
    out.emplace_back(n.name, n.text ? std::string(n.text->as_text()) : std::string("-"));
  return out;
}

// A typed object that is not a prepared region index. Its own tag lets the entries tell the two
// apart.
class Other final : public Typed {
 public:
  TypeTag type_tag() const override { return TypeTag::of<Other>(); }
};

class RegionInstancesTest : public ::testing::Test {
 protected:
  void prepare(const Plan& plan) {
    // The entries must be linked first, since preparing the index already goes through the links.
    // The index comes back as a plain Typed and is handed to the entries in that form.
    link_region_entries(links, runner);
    auto prepared = links.prepare_region_index(plan, kLinker, nullptr, nullptr);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    index = std::move(prepared).value();
  }

  // The links are filled from this runner. Members are destroyed in reverse order, so being
  // declared first it outlives them.
  MachineCodeRunner runner;
  RegionLinks links;
  std::shared_ptr<const Typed> index;
  fakes::FakeEvalHost state;
};

TEST_F(RegionInstancesTest, TheRootTemplateRendersWhole) {
  const Plan plan = list_plan({"a", "b", "a"});
  prepare(plan);
  const SlotContext slots{plan, state};
  auto rendered = links.region_instantiate(*index, CoreId{4, 2}, slots);
  ASSERT_TRUE(rendered.ok());
  // A name is the path of the region's node, the key with its length in front, and the place
  // within the arm. The key "s:a" has 3 characters, giving "/0:3:s:a/0". The second "a" would
  // repeat that name, so its key becomes "d1:s:a" with 6 characters.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"/0:3:s:a/0", "a"}, {"/0:3:s:b/0", "b"}, {"/0:6:d1:s:a/0", "a"}, {"/1", "tail"}};
  EXPECT_EQ(names_and_texts(*rendered), want);
  EXPECT_EQ(rendered->parent, (CoreId{4, 2}));
  ASSERT_NE(rendered->scopes, nullptr);
  EXPECT_TRUE(rendered->scopes->empty());
  EXPECT_GT(rendered->budget, 0u);
}

TEST_F(RegionInstancesTest, OneRegionsArmsRenderAtTheScopesPath) {
  const Plan plan = list_plan({"x"});
  prepare(plan);
  Scope seven;
  // The scope's name replaces the path of the region's node, so the arm's names start with "/7"
  // although the region sits under node 0.
  seven.name = "/7";
  const Rc<Scope> scope = Rc<Scope>::make(std::move(seven));
  auto arms = links.region_arm_instances(*index, 0, scope, state);
  ASSERT_TRUE(arms.ok());
  EXPECT_EQ(names_and_texts(*arms),
            (std::vector<std::pair<std::string, std::string>>{{"/7:3:s:x/0", "x"}}));
  // Without a scope there is no path in front, but the colon before the key length stays, so the
  // name begins with it.
  auto at_root = links.region_arm_instances(*index, 0, Rc<Scope>(), state);
  ASSERT_TRUE(at_root.ok());
  EXPECT_EQ(names_and_texts(*at_root),
            (std::vector<std::pair<std::string, std::string>>{{":3:s:x/0", "x"}}));
}

TEST_F(RegionInstancesTest, RefusalsAreTheRegionsOwn) {
  const Plan plan = list_plan({}, true);
  prepare(plan);
  // A subject that is not a list fails the arm instantiation, as a reader
  // error of the region.
  auto arms = links.region_arm_instances(*index, 0, Rc<Scope>(), state);
  ASSERT_FALSE(arms.ok());
  EXPECT_EQ(arms.error().kind, EvalErrorKind::Reader);
  // The outer error says which region failed, here region 0; what went wrong is in its cause.
  EXPECT_EQ(arms.error().reader, (ReaderSite{ReaderSite::Tag::Region, 0}));
  ASSERT_NE(arms.error().cause, nullptr);
  EXPECT_EQ(arms.error().cause->kind, EvalErrorKind::TypeMismatch);
  const SlotContext slots{plan, state};
  // One failing region refuses the whole template: no partial tree comes back, although the "tail"
  // element does not depend on the region.
  auto whole = links.region_instantiate(*index, CoreId{}, slots);
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().kind, EvalErrorKind::Reader);

  const Other other;
  // Both entries return the same type, which the braced list needs. An index of the wrong type is
  // refused as Malformed at pc 0, not as a reader error, because no region has been reached yet.
  for (auto refused : {links.region_instantiate(other, CoreId{}, slots),
                       links.region_arm_instances(other, 0, Rc<Scope>(), state)}) {
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, EvalErrorKind::Malformed);
    EXPECT_EQ(refused.error().pc, std::optional<std::uint64_t>(0));
  }
}

}  // namespace
}  // namespace telso
