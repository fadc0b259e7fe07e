// The schedule and the value of polled live substitutes: a poll's next due
// time when it has fallen behind, and the tick record it carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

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

// The scanners of a poll's declaration text. Both look for `key` given with
// its quotes (`"poll"`); they are plain text searches, not a JSON reader.
// The text between the braces of the object after the first `key:`; none
// when the colon, the brace or its matching closing brace is missing.
std::optional<std::string_view> find_object_after_key(std::string_view text, std::string_view key);
// The first finite number after some `key:`, trying each occurrence in turn.
std::optional<double> find_number_after_key(std::string_view text, std::string_view key);

}  // namespace telso
