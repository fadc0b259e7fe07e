#include "engine/core-regions/template_check.h"

#include <set>
#include <utility>
#include <vector>

#include "plan/accessors.h"

namespace telso {
namespace {

// Arms that stand for a component's template or a use's fill are walked
// through their uses, not shaped as regions.
std::vector<bool> component_regions(const Plan& plan) {
  std::vector<bool> marked(plan.regions.size(), false);
  for (const ComponentDefRow& def : plan.component_defs)
    marked.at(row_at(plan.arms, def.arm).region) = true;
  for (const ComponentUseFrameRow& frame : plan.component_use_frames) {
    if (frame.slot_arm) marked.at(row_at(plan.arms, *frame.slot_arm).region) = true;
  }
  return marked;
}

// A conditional may leave its second arm out, a match has both, a list one.
bool arm_shape_fits(const RegionRow& row) {
  switch (static_cast<RegionKind>(row.kind)) {
    case RegionKind::When:
      return row.arms.count == 1 || row.arms.count == 2;
    case RegionKind::Match:
      return row.arms.count == 2;
    case RegionKind::Each:
      return row.arms.count == 1;
  }
  return false;
}

}  // namespace

std::uint64_t keyword_fallback(bool flag, std::uint64_t bits, std::string_view name) {
  constexpr std::uint64_t kUnknown = 255;
  if (name == "node.Image") return 0xc00000006;
  if (name == "prop.imageSource") return 0x0a060002;
  if (name == "layout.image-paint-order") return (bits >> 12) & 1 ? 0 : kUnknown;
  if (!flag) return kUnknown;
  if (name == "node.Head") return 0xa00000006;
  if (name == "style.mode" || name == "style.widows" || name == "style.orphans") return 0;
  return kUnknown;
}

std::optional<std::uint32_t> region_container(const Plan& plan) {
  if (plan.nodes.size() == 0) return std::nullopt;
  const NodeRow root = node_row_at(plan, 0);
  if (root.parent || root.arm) return std::nullopt;
  return 0;
}

std::optional<std::string_view> check_region_templates(const Plan& plan,
                                                       const RegionTemplates& templates) {
  const std::optional<std::uint32_t> container = region_container(plan);
  if (!container) return "regions.container";
  const std::vector<bool> component = component_regions(plan);
  for (std::uint32_t r = 0; r < plan.regions.size(); ++r) {
    if (!component[r] && !arm_shape_fits(plan.regions[r])) return "regions.arm-shape";
  }

  struct Item {
    TemplateKey key;
    std::uint32_t depth = 0;
  };
  std::vector<Item> stack{{TemplateKey{false, *container}, 0}};
  std::set<std::uint32_t> visited_defs;
  std::set<std::uint32_t> visited_fills;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.depth > kMaxTemplateDepth) return "regions.depth";
    auto found = templates.templates.find(item.key);
    if (found == templates.templates.end()) continue;
    const std::uint32_t depth = item.depth + 1;
    for (const TemplateNode& node : found->second) {
      switch (node.kind) {
        case TemplateNodeKind::Element:
          stack.push_back({TemplateKey{false, node.index}, depth});
          break;
        case TemplateNodeKind::Region: {
          const RegionRow& region = row_at(plan.regions, node.index);
          for (std::uint32_t a = 0; a < region.arms.count; ++a)
            stack.push_back({TemplateKey{true, region.arms.start + a}, depth});
          break;
        }
        case TemplateNodeKind::ComponentUse: {
          const ComponentUseRow& use = row_at(plan.component_uses, node.index);
          if (visited_defs.insert(use.def).second)
            stack.push_back({TemplateKey{true, row_at(plan.component_defs, use.def).arm}, depth});
          for (const ComponentUseFrameRow& frame : plan.component_use_frames) {
            if (frame.use_id == node.index && frame.slot_arm &&
                visited_fills.insert(*frame.slot_arm).second)
              stack.push_back({TemplateKey{true, *frame.slot_arm}, depth});
          }
          break;
        }
        case TemplateNodeKind::SlotOutlet:
          break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace telso
