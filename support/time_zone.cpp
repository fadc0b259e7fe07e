#include "support/time_zone.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace support {

namespace {

constexpr std::int64_t kDaySeconds = 86400;
// 400 Gregorian years repeat the calendar exactly, so far-future instants can
// be moved back by whole cycles without changing their zone rules' answer.
constexpr std::int64_t kCycleSeconds = 146097 * kDaySeconds;
// Before this (about 1653) every zone is on its constant local mean time.
constexpr std::int64_t kEarliestSeconds = -10'000'000'000;
// After this (about 9892) we move back by cycles; ICU's calendar arithmetic
// is not meant for instants thousands of millennia away.
constexpr std::int64_t kLatestSeconds = 250'000'000'000;

std::int64_t normalise_seconds(std::int64_t seconds) {
  if (seconds < kEarliestSeconds) return kEarliestSeconds;
  if (seconds > kLatestSeconds) {
    seconds -= ((seconds - kLatestSeconds) / kCycleSeconds + 1) * kCycleSeconds;
  }
  return seconds;
}

std::int32_t icu_offset_seconds(const icu::TimeZone& zone, double unix_ms) {
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.getOffset(unix_ms, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

std::string id_of(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

bool is_unknown(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  return id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

}  // namespace

// ICU fills a zone's transition rules lazily on first use without a lock,
// so even const calls on one zone must not overlap.
struct TimeZone::Rules {
  explicit Rules(std::unique_ptr<icu::TimeZone> z) : zone(std::move(z)), id(id_of(*zone)) {}
  std::unique_ptr<icu::TimeZone> zone;
  std::string id;
  mutable std::mutex mutex;
};

const std::string& TimeZone::id() const {
  return rules_->id;
}

Result<TimeZone, std::string> TimeZone::from_id(std::string_view iana_id) {
  const auto id = icu::UnicodeString::fromUTF8(
      icu::StringPiece(iana_id.data(), static_cast<std::int32_t>(iana_id.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  if (!zone || is_unknown(*zone)) {
    return Err{"unknown time zone '" + std::string(iana_id) + "'"};
  }
  return TimeZone(std::make_shared<const Rules>(std::move(zone)));
}

TimeZone TimeZone::utc() {
  static const TimeZone zone = *from_id("UTC");
  return zone;
}

TimeZone TimeZone::system() {
  static const TimeZone zone = [] {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (!host || is_unknown(*host)) return utc();
    return TimeZone(std::make_shared<const Rules>(std::move(host)));
  }();
  return zone;
}

std::int32_t TimeZone::offset_at(std::int64_t unix_ms) const {
  std::int64_t seconds = unix_ms / 1000;
  std::int64_t millis = unix_ms % 1000;
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const std::int64_t at = normalise_seconds(seconds) * 1000 + millis;
  std::lock_guard<std::mutex> lock(rules_->mutex);
  return icu_offset_seconds(*rules_->zone, static_cast<double>(at));
}

LocalOffsets TimeZone::offsets_for_local(std::int64_t local_seconds) const {
  const std::int64_t local = normalise_seconds(local_seconds);
  std::lock_guard<std::mutex> lock(rules_->mutex);
  // Every offset in use lies within a day of zero, so every instant that can
  // read as `local` lies in this window; its candidates are the offset at the
  // window's start and the offset after each transition inside it.
  const std::int64_t window_start = local - kDaySeconds - 2 * 3600;
  const std::int64_t window_end = local + kDaySeconds + 2 * 3600;
  std::vector<std::int32_t> candidates{
      icu_offset_seconds(*rules_->zone, static_cast<double>(window_start) * 1000)};
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(rules_->zone.get())) {
    double at = static_cast<double>(window_start) * 1000;
    icu::TimeZoneTransition transition;
    for (int i = 0; i < 64 && basic->getNextTransition(at, false, transition); ++i) {
      at = transition.getTime();
      if (at > static_cast<double>(window_end) * 1000) break;
      candidates.push_back(icu_offset_seconds(*rules_->zone, at));
    }
  } else {
    for (std::int64_t t = window_start; t <= window_end; t += 900) {
      candidates.push_back(icu_offset_seconds(*rules_->zone, static_cast<double>(t) * 1000));
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  LocalOffsets out;
  // Descending offsets give ascending instants `local - offset`.
  for (auto it = candidates.rbegin(); it != candidates.rend() && out.count < 2; ++it) {
    const std::int64_t instant = local - *it;
    if (icu_offset_seconds(*rules_->zone, static_cast<double>(instant) * 1000) == *it) {
      out.seconds[out.count++] = *it;
    }
  }
  return out;
}

namespace {

std::mutex g_zone_mutex;
std::shared_ptr<const TimeZone> g_override;

}  // namespace

TimeZone zone_in_force() {
  {
    std::lock_guard<std::mutex> lock(g_zone_mutex);
    if (g_override) return *g_override;
  }
  return TimeZone::system();
}

ScopedZoneOverride::ScopedZoneOverride(TimeZone zone) {
  auto pinned = std::make_shared<const TimeZone>(std::move(zone));
  std::lock_guard<std::mutex> lock(g_zone_mutex);
  previous_ = std::exchange(g_override, std::move(pinned));
}

ScopedZoneOverride::~ScopedZoneOverride() {
  std::lock_guard<std::mutex> lock(g_zone_mutex);
  g_override = std::move(previous_);
}

}  // namespace support
