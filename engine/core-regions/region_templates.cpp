/*
 * Turns a plan's flat rows into ordered lists of template nodes per owner, and links the code
 * bodies that go with them. Nodes, regions, component uses and component slots are read in turn,
 * and each row with a parent or an arm is noted as a `Placed` entry. One sort then puts these
 * entries in order before they are split into `templates`. Slot initializers are attached to their
 * arms last. A linker failure returns at once and drops the partial result.
 */
#include "engine/core-regions/region_templates.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "plan/accessors.h"
#include "plan/literal.h"
#include "plan/plan_error.h"

namespace telso {
namespace {

constexpr std::uint16_t kTextProperty = 0;

struct Placed {
  TemplateKey key;
  std::uint32_t position = 0;
  TemplateNode node;
};

// Sites without a parent node or an arm are the root template's.
std::optional<TemplateKey> key_of(std::optional<std::uint32_t> parent,
                                  std::optional<std::uint32_t> arm) {
  // The parent node wins when a row names both, so the row is listed once, under its parent.
  if (parent) return TemplateKey{false, *parent};
  if (arm) return TemplateKey{true, *arm};
  return std::nullopt;
}

std::uint32_t binding_word(const BindingRow& row) {
  // Kind 1 is tested first, so its key is not looked at. For other kinds, key 0 gives the text
  // word 2 and a key such as 3 gives the property word 0.
  if (row.kind == 1) return kStyleBindingWord;
  return row.key == kTextProperty ? kTextBinding : kPropertyBinding;
}

support::Result<LinkedCode, std::string> link(const Plan& plan, const BodyLinker& linker,
                                              CodeRange range) {
  return linker(plan, code_body(plan, range));
}

}  // namespace

std::uint64_t last_pc(const LinkedCode& code) {
  return code.instructions.empty() ? 0 : code.instructions.back().pc;
}

support::Result<RegionTemplates, std::string> build_region_templates(const Plan& plan,
                                                                     const BodyLinker& linker) {
  RegionTemplates out;
  std::vector<Placed> placed;
  auto place = [&](std::optional<std::uint32_t> parent, std::optional<std::uint32_t> arm,
                   std::uint32_t position, TemplateNode node) {
    if (auto key = key_of(parent, arm)) placed.push_back({*key, position, node});
  };

  const auto& nodes = plan.nodes;
  for (std::uint32_t n = 0; n < nodes.size(); ++n) {
    const NodeRow row = node_row_at(plan, n);
    place(row.parent, row.arm, row.position, {TemplateNodeKind::Element, n});
    // Indexing creates the entry even for an element with no bindings; `render_element` relies on
    // finding one for its node.
    ElementBindings& list = out.bindings[n];
    list.list_word = row.bindings.count;
    for (std::uint32_t b = row.bindings.start; b < row.bindings.start + row.bindings.count; ++b) {
      const BindingRow binding = row_at(plan.bindings, b);
      auto body = link(plan, linker, binding.expr);
      if (!body) return support::Err{std::move(body).error()};
      ElementBinding entry{binding_word(binding), b, std::move(*body), 0};
      // Read from the entry because `body` has been moved from by now.
      entry.last_pc = last_pc(entry.body);
      list.entries.push_back(std::move(entry));
    }
  }
  for (std::uint32_t r = 0; r < plan.regions.size(); ++r) {
    const RegionRow& row = plan.regions[r];
    place(row.parent, row.arm, row.position, {TemplateNodeKind::Region, r});
    LinkedRegion region;
    region.shape = row.kind == static_cast<std::uint8_t>(RegionKind::Each) ? RegionShape::List
                   : row.kind == static_cast<std::uint8_t>(RegionKind::Match)
                       ? RegionShape::OnOptional
                       : RegionShape::OnBool;
    auto source = link(plan, linker, row.subject);
    if (!source) return support::Err{std::move(source).error()};
    region.source = std::move(*source);
    region.source_last_pc = last_pc(region.source);
    if (region.shape == RegionShape::List) {
      auto key = link(plan, linker, row.key);
      if (!key) return support::Err{std::move(key).error()};
      region.key = std::move(*key);
      region.key_last_pc = last_pc(region.key);
    }
    // The plan format carries no per-region flag: every source value is
    // canonicalized, so instances never keep a NaN of another bit pattern.
    region.canonicalize_nans = true;
    region.first_arm = row.arms.start;
    region.arm_count = row.arms.count;
    out.regions.push_back(std::move(region));
  }
  for (std::uint32_t u = 0; u < plan.component_uses.size(); ++u) {
    const ComponentUseRow& row = plan.component_uses[u];
    place(row.parent, row.arm, row.position, {TemplateNodeKind::ComponentUse, u});
    for (std::uint32_t a = row.args.start; a < row.args.start + row.args.count; ++a) {
      auto body = link(plan, linker, row_at(plan.args, a).expr);
      if (!body) return support::Err{std::move(body).error()};
      // Keyed by `args` row, so that `render_component_use` finds argument i under `row.args.start
      // + i`.
      out.arguments.insert_or_assign(a, std::move(*body));
    }
  }
  for (std::uint32_t s = 0; s < plan.component_slots.size(); ++s) {
    const ComponentSlotRow& row = plan.component_slots[s];
    place(row.parent, row.arm, row.position, {TemplateNodeKind::SlotOutlet, s});
  }
  // Keys compare by `is_arm`, then by `id`; positions order the rows of one owner, and equal
  // positions keep the order of the loops above. Only the order survives: positions 2, 5 and 9
  // become entries 0, 1 and 2.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.key, a.position) < std::tie(b.key, b.position);
  });
  for (const Placed& p : placed) out.templates[p.key].push_back(p.node);

  // Sized for every arm first, so an arm without slots still has an entry, with `stateful` false.
  out.arms.resize(plan.arms.size());
  for (std::uint32_t s = 0; s < plan.slots.size(); ++s) {
    const SlotRow& row = plan.slots[s];
    if (!row.owner) continue;
    ArmState& arm = out.arms.at(*row.owner);
    auto body = link(plan, linker, row.init);
    if (!body) return support::Err{std::move(body).error()};
    arm.stateful = true;
    // Initializers are kept in slot row order, which is the order in which
    // `instantiate_region_arm` runs them.
    arm.initializers.push_back({s, std::move(*body)});
  }
  return out;
}

}  // namespace telso
