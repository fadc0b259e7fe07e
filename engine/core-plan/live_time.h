// LiveTimeEntry: the live time text of one node (a relative time, a running
// timer, a countdown, a fixed date or time), the widest-text reservation
// layout reads, and when the text next changes; LiveTimeEnvironment is what
// every evaluation of them is given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/core_status.h"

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

using LiveNode = std::pair<std::uint32_t, std::uint32_t>;  // index, generation

// By node identity.
using LiveTimeEntries = std::map<LiveNode, LiveTimeEntry>;

struct LiveTimeEnvironment {
  std::string locale;
  std::string time_zone;
  double wall_clock_offset = 0;  // ms added to the session clock for ms since 1970
  double zone_offset = 0;        // minutes east of UTC
};

// What the evaluation needs of the session's nodes and layout driver; the
// core implements it over its node store.
class LiveTimeNodes {
 public:
  virtual ~LiveTimeNodes() = default;
  // Text and field nodes are measured by their reservation.
  virtual bool measures_content(LiveNode node) = 0;
  // The layout driver's set_content; 255 when accepted.
  virtual CoreStatus set_content(LiveNode node, std::string_view reservation) = 0;
  virtual void mark_layout_dirty() = 0;
  // The core's node text write, with its sticky status and demand-phase rule.
  virtual CoreStatus write_node_text(LiveNode node, std::string_view text) = 0;
  virtual void note_changed_node(LiveNode node) = 0;
};

}  // namespace telso
