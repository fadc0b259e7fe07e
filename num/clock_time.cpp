/*
 * Turns a UTC time and an offset into local milliseconds, then takes the time of day from them by
 * remainder. Seconds are cut off, not rounded.
 */
#include "num/clock_time.h"

#include <cmath>

#include "num/js_number.h"

namespace telso {
namespace {

constexpr double kMsPerDay = 86400000;
constexpr double kEarliest = -62135596800000;  // 0001-01-01T00:00:00.000
constexpr double kLatest = 253402300799999;    // 9999-12-31T23:59:59.999

}  // namespace

std::optional<double> local_time_ms(double time, double offset_minutes) {
  if (!std::isfinite(time) || !std::isfinite(offset_minutes)) return std::nullopt;
  if (std::fabs(offset_minutes) > 1080) return std::nullopt;
  double local = std::trunc(time) + offset_minutes * 60000;
  if (!(local >= kEarliest && local <= kLatest)) return std::nullopt;
  return local;
}

std::string format_clock_time(bool pad_hour, double time, double offset_minutes) {
  std::optional<double> local = local_time_ms(time, offset_minutes);
  if (!local) return {};
  // fmod keeps the sign of the time, so times before 1970 need a day added: -1 ms becomes
  // 86399999, or 11:59 PM.
  double d = std::fmod(*local, kMsPerDay);
  if (d < 0) d += kMsPerDay;
  // Adding a day to a tiny negative remainder can round up to exactly one day.
  if (d >= kMsPerDay) d = 0;
  int minutes = static_cast<int>(std::floor(d / 60000));
  int hour = minutes / 60;
  // Hours 0 and 12 both show as 12.
  int clock_hour = hour % 12 == 0 ? 12 : hour % 12;
  std::string text;
  text.reserve(8);
  if (pad_hour && clock_hour < 10) text += '0';
  js_number_to_string(text, clock_hour);
  text += ':';
  text += static_cast<char>('0' + minutes % 60 / 10);
  text += static_cast<char>('0' + minutes % 10);
  text += hour < 12 ? " AM" : " PM";
  return text;
}

}  // namespace telso
