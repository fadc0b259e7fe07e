// The facts a Linux host reports: the locale from LANG (or ICU's default),
// the time zone from TZ or the /etc/localtime link, the rest of the
// environment at its defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core-data/facts.h"
#include "engine/core-plan/core_host.h"

namespace telso {

// What the facts are read from, so that tests can give their own.
struct HostEnvironmentText {
  std::optional<std::string> lang;              // LANG
  std::optional<std::string> tz;                // TZ
  std::optional<std::string> localtime_target;  // where /etc/localtime links
  std::string icu_default;                      // ICU's default locale as a tag
};

HostEnvironmentText read_host_environment();

// "en_GB.UTF-8" -> "en-GB", "de" -> "de"; none for an unset, empty, "C" or
// "POSIX" value or one whose parts are not letters and digits.
std::optional<std::string> locale_tag_of(std::string_view lang);

// TZ without a leading ":" when it names a zone (an empty TZ is UTC); else
// the zone the localtime link names below "zoneinfo/"; else "UTC".
std::string time_zone_of(const HostEnvironmentText& environment);

HostFacts linux_host_facts(const HostEnvironmentText& environment);

class LinuxHostFactsSource final : public HostFactsSource {
 public:
  std::optional<HostFacts> current_facts() override {
    return linux_host_facts(read_host_environment());
  }
};

}  // namespace telso
