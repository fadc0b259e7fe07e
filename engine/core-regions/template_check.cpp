/*
 * Decides whether the templates reachable from node 0 can be instantiated and builds a record for
 * each node it reaches. region_template_set first checks component links, the container and the
 * arm shapes, then walks the templates with an explicit stack, and last turns the bindings of the
 * reached nodes into handling codes. A binding goes through classify_property to a class code, and
 * from there through BindingCheck::handle to a handling code, to nothing, or to a finding. The
 * first finding ends the check, so the order of the steps decides which one a caller sees.
 */
#include "engine/core-regions/template_check.h"

#include <set>
#include <utility>
#include <vector>

#include "engine/core-regions/prop_value_check.h"
#include "plan/accessors.h"
#include "plan/capability.h"
#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/property_registry.h"
#include "plan/shared_readers.h"

namespace telso {
namespace {

// Arms that stand for a component's template or a use's fill are walked
// through their uses, not shaped as regions.
std::vector<bool> component_regions(const Plan& plan) {
  // Marks by region, not by arm: one arm used as a component template or fill exempts its whole
  // region from the shape check.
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

constexpr std::uint64_t kUnknownClass = 255;
constexpr std::uint32_t kUnknownHandling = 255;
// The style handling that instantiation reads before a node's others.
constexpr std::uint32_t kFirstHandling = 0x570005;

constexpr std::uint32_t kContainerKinds[] = {0,  3,  6,  7,  11, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 24};

template <typename Visit>
bool any_binding(const Plan& plan, const NodeRow& row, Visit visit) {
  for (std::uint32_t b = row.bindings.start; b < row.bindings.start + row.bindings.count; ++b)
    if (visit(row_at(plan.bindings, b))) return true;
  return false;
}

bool has_property_binding(const Plan& plan, const NodeRow& row, std::uint16_t key) {
  return any_binding(plan, row,
                     [&](const BindingRow& b) { return is_property_binding(b) && b.key == key; });
}

// Only a literal body counts. A position that is computed leaves the node to the later tests of
// node_kind.
bool has_sticky_position(const Plan& plan, const NodeRow& row) {
  return any_binding(plan, row, [&](const BindingRow& b) {
    if (!is_style_binding(b) || b.key != style_key::position_type) return false;
    const auto id = text_literal_id(code_body(plan, b.expr));
    return id && plan_string(plan, *id) == "sticky";
  });
}

// An entry counts towards instance work unless it is a property handled
// in place (low byte 2), or a kind-6 handling without its second byte.
bool counts(std::uint32_t code) {
  // For example 0x0a06 has low byte 6 and second byte 0x0a, so it counts, while a bare 6 does not;
  // 0x570005 ends in 5 and counts.
  const std::uint32_t low = code & 0xFF;
  if (low == 2) return false;
  if (low == 6) return ((code >> 8) & 0xFF) != 0;
  return true;
}

struct BindingCheck {
  const Plan& plan;
  const TemplateCheckInputs& inputs;

  // A literal style value passes; a computed one must have only values
  // the style code accepts for its slot.
  bool style_binding_fits(const BindingRow& binding, std::uint32_t row, std::uint32_t code) const {
    if (literal_of_range(plan, binding.expr)) return true;
    if (inputs.style_parser == nullptr) return false;
    const auto values = static_binding_values(plan, binding.expr);
    if (!values) return false;
    const auto slot = static_cast<std::uint16_t>(code >> 16);
    // One refused value fails the binding, since any of them may turn up at run time.
    for (const Value& v : *values) {
      if (!style_value_accepted(*inputs.style_parser, binding.key, row, slot, v, nullptr))
        return false;
    }
    return true;
  }

  // The code the binding records (none for nothing), or a finding.
  support::Result<std::optional<std::uint32_t>, std::string_view> handle(const BindingRow& binding,
                                                                         std::uint32_t row) const {
    using Recorded = std::optional<std::uint32_t>;
    const std::uint64_t class_code = classify_property(plan, binding, inputs.classifier);
    const auto style_byte = static_cast<std::uint8_t>(binding.kind);
    switch (class_code & 0xFF) {
      case kUnknownClass:
        // The low bit of the kind byte chooses which keys pass without a class: the first set for
        // 0, the second for 1. Keys outside the chosen set are refused.
        if ((style_byte & 1) == 0) {
          if (binding.key == prop_key::imageSource) return Recorded(0xa06);
          for (std::uint16_t kept : {37, 49, 215, 289})
            if (binding.key == kept) return Recorded();
        } else {
          for (std::uint16_t kept : {186, 187, 211})
            if (binding.key == kept) return Recorded();
        }
        return support::Err{std::string_view("regions.arm-bindings")};
      case 0:
        return Recorded();
      case 3:
        if (inputs.classifier == nullptr) return Recorded();
        return inputs.classifier->literal_code(plan, binding);
      case 4:
      case 5:
        // A literal needs no record here, but a computed value must be accepted by the mode 1
        // hook, so without a hook record it is refused. Class 4 then records the binding's key in
        // the upper half, key 12 giving 0xC0000, and class 5 records the class code with its low
        // byte cleared.
        if (literal_of_range(plan, binding.expr)) return Recorded();
        if (!call_plan_hook(inputs.hooks, plan, binding, 1)) {
          return support::Err{std::string_view("regions.style-binding.computed")};
        }
        if ((class_code & 0xFF) == 4)
          return Recorded(static_cast<std::uint32_t>(binding.key) << 16);
        return Recorded(static_cast<std::uint32_t>(class_code & ~std::uint64_t{0xFF}));
      default: {
        // handling_code knows classes 2, 7 and 8; the rest come back as kUnknownHandling and are
        // refused.
        const std::uint32_t code = handling_code(class_code, style_byte);
        if (code == kUnknownHandling) return support::Err{std::string_view("regions.arm-bindings")};
        if ((code & 0xFF) == 5 && !style_binding_fits(binding, row, code))
          return support::Err{std::string_view("regions.style-binding.computed")};
        return Recorded(code);
      }
    }
  }

  support::Result<TemplateRecord, std::string_view> record(std::uint32_t node) const {
    const NodeRow row = node_row_at(plan, node);
    const auto kind = node_kind(plan, row);
    if (!kind) return support::Err{std::string_view("regions.arm-shape")};
    TemplateRecord out;
    out.kind = *kind;
    for (std::uint32_t b = row.bindings.start; b < row.bindings.start + row.bindings.count; ++b) {
      auto recorded = handle(row_at(plan.bindings, b), b);
      if (!recorded) return support::Err{recorded.error()};
      if (!*recorded) continue;
      const HandlingEntry entry{**recorded, b};
      if (entry.code == kFirstHandling)
        out.handling.insert(out.handling.begin(), entry);
      else
        out.handling.push_back(entry);
    }
    for (const HandlingEntry& e : out.handling) out.counted += counts(e.code) ? 1 : 0;
    return out;
  }
};

// One entry per component use whose definition and template resolve.
bool components_resolve(const Plan& plan) {
  // Comparing counts passes a plan without component uses and fails when even one use points past
  // the definitions, or its definition past the arms.
  std::size_t resolved = 0;
  for (const ComponentUseRow& use : plan.component_uses) {
    if (use.def < plan.component_defs.size() && plan.component_defs[use.def].arm < plan.arms.size())
      ++resolved;
  }
  return resolved == plan.component_uses.size();
}

}  // namespace

bool is_container_kind(std::uint32_t kind) {
  for (std::uint32_t k : kContainerKinds)
    if (k == kind) return true;
  return false;
}

// The first test that matches wins, so a button with an href is kind 3 and not 7. The tag is
// consulted only after those tests, and a capability that is not a node kind passes the search on
// to the next candidate.
std::optional<std::uint32_t> node_kind(const Plan& plan, const NodeRow& row) {
  if (is_button_node(plan, row)) return 3;
  if (auto k = node_input_kind(plan, row)) return *k;
  if (auto k = node_input_type(plan, row)) return *k;
  if (has_property_binding(plan, row, prop_key::href)) return 7;
  if (is_dialog_node(plan, row)) return 13;
  if (has_sticky_position(plan, row)) return 22;
  if (auto k = table_part_kind(plan, row)) return *k;
  const std::string tag = element_kind_key(row.kind);
  // A terminal draws images as plain boxes.
  if (tag == "node.Image") return plan.surface == "terminal" ? 0u : 12u;
  for (const Capability c : {lookup_capability_key(tag), match_capability_key(tag)}) {
    if (c.kind() == CapabilityKind::Node) return c.mount_kind();
  }
  return std::nullopt;
}

// Tries the keyword lookup, then the style override, and asks the classifier only for properties
// that neither links. Its answer is packed as class 8: an answer of 3 for key 12 gives 0xC0308,
// which handling_code turns into 0xC0307.
std::uint64_t classify_property(const Plan& plan, const BindingRow& binding,
                                const PropertyClassifier* classifier) {
  const bool style = is_style_binding(binding);
  const std::string name = keyword_text(binding.key, style);
  Capability c = lookup_capability_key(name);
  if (!c.linked()) c = match_style_capability_override(name);
  if (c.linked()) return c.bits;
  if (!style && classifier != nullptr) {
    if (auto k = classifier->classify(binding.key))
      return 8u | std::uint64_t{*k} << 8 | std::uint64_t{binding.key} << 16;
  }
  return kUnknownClass;
}

bool call_plan_hook(const TemplateHookRecord* record, const Plan& plan, const BindingRow& binding,
                    std::uint8_t mode) {
  // The mode bound protects the two-entry array, and the last test keeps an empty std::function
  // from being called, which would throw.
  if (record == nullptr || mode > 1 || !record->hooks[mode]) return false;
  return record->hooks[mode](plan, binding);
}

// Class 2 moves its payload down, so 0x0a060002 gives 0xa06. Class 7 rebuilds the code around low
// byte 5 with the style byte above it: 0x570007 with style byte 3 gives 0x570305.
std::uint32_t handling_code(std::uint64_t class_code, std::uint8_t style_byte) {
  const auto upper = static_cast<std::uint32_t>(class_code >> 16);
  switch (class_code & 0xFF) {
    case 2:
      return upper;
    case 7:
      return 5u | upper << 16 | std::uint32_t{style_byte} << 8;
    case 8:
      return (static_cast<std::uint32_t>(class_code) & ~0xFFu) | 7u;
    default:
      return kUnknownHandling;
  }
}

// Works by name, and the names after the flag test are known only when flag is set; bits matter
// only for the paint order, where bit 12 decides between 0 and unknown. A node name answers class
// 6 with the kind from bit 32 up, so 0xc00000006 carries 12, the kind node_kind gives images
// outside a terminal.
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

support::Result<TemplateSet, std::string_view> region_template_set(
    const Plan& plan, const RegionTemplates& templates, const TemplateCheckInputs& inputs) {
  using Finding = support::Err<std::string_view>;
  // Checked first because the walk follows use.def and its arm with no test of its own.
  if (!components_resolve(plan)) return Finding{"components.unlinked"};
  const std::optional<std::uint32_t> container = region_container(plan);
  if (!container) return Finding{"regions.container"};
  const auto container_kind = node_kind(plan, node_row_at(plan, *container));
  if (!container_kind || !is_container_kind(*container_kind)) return Finding{"regions.container"};
  const std::vector<bool> component = component_regions(plan);
  for (std::uint32_t r = 0; r < plan.regions.size(); ++r) {
    if (!component[r] && !arm_shape_fits(plan.regions[r])) return Finding{"regions.arm-shape"};
  }

  struct Item {
    TemplateKey key;
    std::uint32_t depth = 0;
  };
  std::vector<Item> stack{{TemplateKey{false, *container}, 0}};
  // A component whose template uses itself would be pushed again until the depth limit refused it.
  // With these sets each definition and fill is pushed once, at the depth of the first use that
  // the walk meets.
  std::set<std::uint32_t> visited_defs;
  std::set<std::uint32_t> visited_fills;
  // The container starts the walk without being listed here, so it gets a record only if some
  // template holds it as an element.
  std::vector<std::uint32_t> reached;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    // Level 128 still passes and 129 is refused, even where no template is stored for that key.
    if (item.depth > kMaxTemplateDepth) return Finding{"regions.depth"};
    auto found = templates.templates.find(item.key);
    if (found == templates.templates.end()) continue;
    const std::uint32_t depth = item.depth + 1;
    for (const TemplateNode& node : found->second) {
      switch (node.kind) {
        case TemplateNodeKind::Element:
          reached.push_back(node.index);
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

  // Bindings are checked only after the whole walk, so a depth finding comes before a binding
  // finding. A node reached twice is recorded twice under the same index, the later record
  // replacing the earlier.
  const BindingCheck check{plan, inputs};
  TemplateSet set;
  for (std::uint32_t node : reached) {
    auto record = check.record(node);
    if (!record) return Finding{record.error()};
    set[node] = std::move(record).value();
  }
  return set;
}

std::optional<std::string_view> check_region_templates(const Plan& plan,
                                                       const RegionTemplates& templates,
                                                       const TemplateCheckInputs& inputs) {
  auto set = region_template_set(plan, templates, inputs);
  if (!set) return set.error();
  return std::nullopt;
}

}  // namespace telso
