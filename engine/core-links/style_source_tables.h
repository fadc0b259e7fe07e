// What plan translation gives the plan's style source, from the core's style
// model: the reference names of the core's style keys (by the style
// registry's names), their admission, and a converter that admits a
// binding's value when the core's style parser reads it for that key.
#pragma once

#include <memory>
#include <optional>

#include "engine/core-plan/code/style_source.h"
#include "engine/core/computed_style.h"
#include "plan/plan.h"

namespace telso {

// The core style key that carries a style registry property, none for a
// property the core does not style.
std::optional<StyleKey> core_style_key_of_registry(std::uint16_t registry_id);

StyleSourceTables core_style_source_tables();

// The binding's value when the core's parser reads it for the binding's key
// (texts as literals, numbers, flags); none when it refuses.
StyleConverter core_style_converter();

// The source translation builds once for a session's plan: none when the
// plan binds no style the core carries.
std::shared_ptr<const PlanStyleSource> build_core_style_source(std::shared_ptr<const Plan> plan);

}  // namespace telso
