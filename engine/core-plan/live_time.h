// LiveTimeEntry: the live time text of one node (a relative time, a running
// timer, a countdown, a fixed date or time), the widest-text reservation
// layout reads, and when the text next changes; LiveTimeEnvironment is what
// every evaluation of them is given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace telso {

struct LiveTimeEntry {
  std::optional<std::string> kind;  // absent: "date-medium"
  std::optional<double> time;       // ms since 1970-01-01T00:00:00Z
  std::string last_text;            // last written into the node
  std::string key;                  // the text the last reservation was made for
  std::string reservation;          // the candidate texts joined by line feeds
  std::uint32_t hour_digits = 0;    // timers and countdowns; 0 under an hour
  std::optional<double> deadline;   // session-clock ms of the next change
};

// By node identity (index, generation).
using LiveTimeEntries = std::map<std::pair<std::uint32_t, std::uint32_t>, LiveTimeEntry>;

struct LiveTimeEnvironment {
  std::string locale;
  std::string time_zone;
  double wall_clock_offset = 0;  // ms added to the session clock for ms since 1970
  double zone_offset = 0;        // minutes east of UTC
};

}  // namespace telso
