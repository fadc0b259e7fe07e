// Time zones from the IANA database, and the process-wide zone in force.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace support {

// The offsets whose wall-clock reading is a given local time: none for a
// skipped hour, two for a repeated hour, one otherwise. Ordered earliest
// instant first (the larger offset first).
struct LocalOffsets {
  int count = 0;
  std::int32_t seconds[2] = {0, 0};
};

// A shared, immutable time zone. Copies are cheap and share one set of rules;
// any thread may use any copy.
class TimeZone {
 public:
  // A zone from its IANA id such as "America/Los_Angeles"; an unknown id
  // fails with "unknown time zone '<id>'".
  static Result<TimeZone, std::string> from_id(std::string_view iana_id);
  static TimeZone utc();
  // The host's zone (the TZ variable, else /etc/localtime); UTC when the
  // host names no zone that the database knows.
  static TimeZone system();

  // The zone's id as the database names it.
  const std::string& id() const;

  // The offset from UTC, in seconds, in force at the instant.
  std::int32_t offset_at(std::int64_t unix_ms) const;

  // The offsets o for which the instant `local_seconds - o` reads as
  // `local_seconds` on this zone's wall clock, where `local_seconds` counts
  // wall-clock seconds since 1970-01-01T00:00:00.
  LocalOffsets offsets_for_local(std::int64_t local_seconds) const;

 private:
  struct Rules;  // the ICU zone and its id, kept out of this header
  explicit TimeZone(std::shared_ptr<const Rules> rules) : rules_(std::move(rules)) {}
  std::shared_ptr<const Rules> rules_;
};

// The zone that local-time computations use: the system zone unless a
// ScopedZoneOverride is alive. Safe to call from any thread.
TimeZone zone_in_force();

// Pins the zone in force for its lifetime, for tests. Overrides nest; each
// restores the zone that was in force when it was made, so they must end in
// the reverse order of their making.
class ScopedZoneOverride {
 public:
  explicit ScopedZoneOverride(TimeZone zone);
  ~ScopedZoneOverride();
  ScopedZoneOverride(const ScopedZoneOverride&) = delete;
  ScopedZoneOverride& operator=(const ScopedZoneOverride&) = delete;

 private:
  std::shared_ptr<const TimeZone> previous_;
};

}  // namespace support
