// The samplers of the host's facts: the viewport's record and the host
// modules' records ("telsoPage", "telsoTime", "telsoDelivery",
// "telsoActivities", "telsoSurface"), built field by field in the shape a
// resource declares; with the replacement of the stored viewport facts and
// the page facts' change test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core-data/facts.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// None when the type is not a record, a field's name is not a viewport fact
// or a fact does not fit its field's type.
std::optional<Value> sample_viewport_facts(const Plan& plan, std::uint32_t type,
                                           const ViewportFacts& facts);
std::optional<Value> viewport_field(const Plan& plan, std::string_view name,
                                    std::uint32_t field_type, const ViewportFacts& facts);
std::optional<Value> viewport_segment_field(std::string_view name, const ViewportSegment& segment);

bool is_sampled_host_module(std::string_view name);

// None for a malformed text, arguments where none are allowed, a surface
// argument that is not a constant text, or a record that does not fit.
std::optional<Value> sample_host_module(const Plan& plan, const ResourceRow& row,
                                        const HostFacts& facts);
std::optional<Value> page_field(std::string_view name, const HostFacts& facts);
std::optional<Value> time_field(std::string_view name, const HostFacts& facts);
std::optional<Value> delivery_field(std::string_view name, const DeliveryInfo& delivery);

// The text of a single argument whose body is `Str id; Return`.
std::optional<std::string> surface_argument_text(const Plan& plan, RowRange arguments);

// Whether a change of page facts changes what a record of `type` sampled
// from source `name` shows.
bool page_facts_changed(const Plan& plan, StringId name, std::uint32_t type, const PageFacts& old,
                        const PageFacts& now);

struct ViewportSize {
  float width = 0;
  float height = 0;
};
ViewportFacts default_host_metrics(ViewportSize size);

// Body texts at least this large (points) mark the text large.
inline constexpr double kLargeTextBodySize = 28.0;
// Stores `next` (with its text-size mark set from the body text size) and
// answers the previous facts; none when nothing changed.
std::optional<ViewportFacts> update_host_metrics(ViewportFacts& current, ViewportFacts next,
                                                 double body_text_size);

}  // namespace telso
