// The fixed English texts of live time values (relative times, timers,
// countdowns, dates and clock times), their reservation candidates and when
// each text next changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telso {

// The instants a live text can show: 0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999Z, in ms since 1970.
inline constexpr double kFirstLiveTime = -62135596800000.0;
inline constexpr double kLastLiveTime = 253402300799999.0;

inline constexpr std::string_view kDefaultLiveKind = "date-medium";

bool live_time_in_range(double time);

// What one text is formatted from. The locale and zone texts only take part
// in the entry's key: the texts are English with a 12-hour clock.
struct LiveTextRecord {
  std::string_view kind;
  std::string_view locale;
  std::string_view zone;
  double time = 0;         // ms since 1970
  double now = 0;          // ms since 1970
  double zone_offset = 0;  // minutes east of UTC
};

// None for an unknown kind, or a time that is not finite or out of range.
std::optional<std::string> format_live_text(const LiveTextRecord& record);

// The last digit of the "timer" text for n seconds (time 0, now n s), or -1.
int timer_digit_glyph(const LiveTextRecord& record, std::uint32_t seconds);

// The number of decimal digits of the whole hours between time and wall
// (seconds rounded up for a countdown, down otherwise); 0 under an hour.
std::uint32_t live_hour_digits(std::string_view kind, double time, double wall);

// The candidate texts layout reserves room for, joined by line feeds.
std::string live_reservation(const LiveTextRecord& record, std::string_view current_text,
                             std::uint32_t hour_digits);

// The session-clock time of the next text change, or none.
std::optional<double> live_deadline(const LiveTextRecord& record, double clock, double wall);

// The now a "relative" text is formatted with: the wall time moved onto the
// minute grid of the time value.
double relative_grid_now(double time, double wall);

}  // namespace telso
