// The region template check: walks everything the plan's regions may
// instantiate from the region container and refuses templates the engine
// cannot instantiate, with a finding code; and RegionTemplateCheck, the
// check a caller may run in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core-regions/region_templates.h"
#include "plan/plan.h"

namespace telso {

// Template trees may nest this many levels below the container.
inline constexpr std::uint32_t kMaxTemplateDepth = 128;

// The node that holds the application's regions: node 0, at the top of the
// tree.
std::optional<std::uint32_t> region_container(const Plan& plan);

// None when the templates pass, else the first finding: "regions.container",
// "regions.arm-shape" or "regions.depth".
std::optional<std::string_view> check_region_templates(const Plan& plan,
                                                       const RegionTemplates& templates);

// The class code plan inspection gives names the keyword maps do not know:
// a node kind in the upper bits with class 6, class 2 with its payload, 0
// for names the engine reads itself, 255 for unknown.
std::uint64_t keyword_fallback(bool flag, std::uint64_t bits, std::string_view name);

class PropertyClassifier;

class RegionTemplateCheck {
 public:
  virtual ~RegionTemplateCheck() = default;
  virtual std::optional<std::string_view> check(const Plan& plan,
                                                const RegionTemplates& templates) const = 0;
};

}  // namespace telso
