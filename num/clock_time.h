// Local clock texts of time values (milliseconds since 1970-01-01T00:00:00 UTC).
#pragma once

#include <optional>
#include <string>

namespace telso {

// trunc(time) + offset minutes, when both are finite, |offset| is at most 18 hours and the
// result lies within the years 1 to 9999; otherwise nothing.
std::optional<double> local_time_ms(double time, double offset_minutes);

// The 12-hour clock text ("1:05 PM", or "01:05 PM" with `pad_hour`); empty when the local time
// is out of range.
std::string format_clock_time(bool pad_hour, double time, double offset_minutes);

}  // namespace telso
