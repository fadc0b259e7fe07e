// The schedule and the value of polled live substitutes: a poll's next due
// time when it has fallen behind, and the tick record it carries.
#pragma once

#include <cstdint>
#include <optional>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// The earliest start + k * interval (k >= 1) strictly after `now`;
// +infinity when the arithmetic cannot advance.
double next_periodic_due(double start, double interval, double now);

// A Record of the resource's type with its tick fields filled by name
// ("timestamp", "marker", "sequence", "dropped", "interrupted", "samples");
// none when the type is not a record or a field value does not fit.
std::optional<Value> tick_record(const Plan& plan, std::uint32_t type, double timestamp,
                                 std::optional<double> marker, std::uint64_t sequence);

}  // namespace telso
