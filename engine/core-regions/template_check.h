// The region template check: walks everything the plan's regions may
// instantiate from the region container and refuses templates the engine
// cannot instantiate, with a finding code; and RegionTemplateCheck, the
// check a caller may run in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core-regions/region_templates.h"
#include "plan/keyword_maps.h"
#include "plan/plan.h"
#include "support/result.h"

namespace telso {

// Template trees may nest this many levels below the container.
inline constexpr std::uint32_t kMaxTemplateDepth = 128;

// The node that holds the application's regions: node 0, at the top of the
// tree.
std::optional<std::uint32_t> region_container(const Plan& plan);

// The node kinds a region container may have.
bool is_container_kind(std::uint32_t kind);

// A node's kind for templates: buttons, inputs, links, dialogs, sticky
// boxes and table parts first, then the node's tag through the keyword
// map; none for a tag the map does not know.
std::optional<std::uint32_t> node_kind(const Plan& plan, const NodeRow& row);

// The caller's refinement of property classification.
class PropertyClassifier {
 public:
  virtual ~PropertyClassifier() = default;
  // A class for a node property the keyword maps do not know; none leaves
  // it unknown.
  virtual std::optional<std::uint8_t> classify(std::uint16_t key) const = 0;
  // The handling code of a class-3 binding, from its literal body; none
  // records nothing.
  virtual std::optional<std::uint32_t> literal_code(const Plan& plan,
                                                    const BindingRow& binding) const = 0;
};

// The class code of a binding's property: the class in the low byte, its
// payload from bit 16 (bits 8 to 15 carry the classifier's answer for class
// 8); 255 for unknown.
std::uint64_t classify_property(const Plan& plan, const BindingRow& binding,
                                const PropertyClassifier* classifier);

// The handling code a template records for classes 1, 2 and 6 upwards;
// 255 for a class without one.
std::uint32_t handling_code(std::uint64_t class_code, std::uint8_t style_byte);

// A binding the template instantiation must treat specially, by its code.
struct HandlingEntry {
  std::uint32_t code = 0;
  std::uint32_t binding = 0;  // the row in `bindings`
  friend bool operator==(const HandlingEntry&, const HandlingEntry&) = default;
};

struct TemplateRecord {
  std::vector<HandlingEntry> handling;
  std::uint64_t counted = 0;  // the entries that count towards the node's instance work
  std::uint32_t kind = 0;     // the node kind
};

// Every node a region may instantiate, by node index.
using TemplateSet = std::map<std::uint32_t, TemplateRecord>;

// The linked hook record's two optional hooks, by mode: mode 1 is the
// capability hook, which accepts a computed style binding of class 4 or 5
// the host can carry.
struct TemplateHookRecord {
  std::function<bool(const Plan&, const BindingRow&)> hooks[2];
};

// False when there is no record or the mode's hook is absent.
bool call_plan_hook(const TemplateHookRecord* record, const Plan& plan, const BindingRow& binding,
                    std::uint8_t mode);

// What the check reads besides the plan: the caller's classifier, the
// style code's value parser for computed style bindings (without one, a
// computed style binding cannot be checked and is refused), and the
// caller's hook record (without one, a computed class-4 or class-5 binding
// is refused).
struct TemplateCheckInputs {
  const PropertyClassifier* classifier = nullptr;
  const StyleKeywordParser* style_parser = nullptr;
  const TemplateHookRecord* hooks = nullptr;
};

// The template set, or the first finding: "components.unlinked",
// "regions.container", "regions.arm-shape", "regions.depth",
// "regions.arm-bindings" or "regions.style-binding.computed".
support::Result<TemplateSet, std::string_view> region_template_set(
    const Plan& plan, const RegionTemplates& templates, const TemplateCheckInputs& inputs = {});

// `region_template_set` with the set dropped: none when the templates pass.
std::optional<std::string_view> check_region_templates(const Plan& plan,
                                                       const RegionTemplates& templates,
                                                       const TemplateCheckInputs& inputs = {});

// The class code plan inspection gives names the keyword maps do not know:
// a node kind in the upper bits with class 6, class 2 with its payload, 0
// for names the engine reads itself, 255 for unknown.
std::uint64_t keyword_fallback(bool flag, std::uint64_t bits, std::string_view name);

class RegionTemplateCheck {
 public:
  virtual ~RegionTemplateCheck() = default;
  virtual std::optional<std::string_view> check(const Plan& plan,
                                                const RegionTemplates& templates) const = 0;
};

}  // namespace telso
