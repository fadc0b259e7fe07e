/*
 * Checks how locale and time zone are derived from a host's environment text. The first two tests
 * fill that text in by hand, so their results do not depend on the machine. The last one reads the
 * running host and asks only that both facts are present and not empty.
 */
#include "engine/core-data/linux_host_facts.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

TEST(LinuxHostFacts, LocaleFromLangOrIcu) {
  struct Case {
    std::optional<std::string> lang;
    const char* locale;
  };
  // The parts from "." or "@" on are cut and "_" becomes "-". C, POSIX, empty, unset and malformed
  // names take the ICU default.
  const Case cases[] = {
      {"en_GB.UTF-8", "en-GB"}, {"de_DE@euro", "de-DE"}, {"fr", "fr"},
      {"C", "sv-SE"},           {"POSIX", "sv-SE"},      {"C.UTF-8", "sv-SE"},
      {"", "sv-SE"},            {std::nullopt, "sv-SE"}, {"en_G B", "sv-SE"},
  };
  for (const Case& c : cases) {
    HostEnvironmentText environment;
    environment.lang = c.lang;
    environment.icu_default = "sv-SE";
    HostFacts facts = linux_host_facts(environment);
    EXPECT_EQ(facts.locale, c.locale) << c.lang.value_or("(unset)");
    EXPECT_EQ(facts.resolved_locale, c.locale);
    EXPECT_EQ(facts.delivery.stream, "embedded");
  }
}

TEST(LinuxHostFacts, TimeZoneFromTzOrTheLocaltimeLink) {
  struct Case {
    std::optional<std::string> tz;
    std::optional<std::string> link;
    const char* zone;
  };
  // A TZ that is set wins over the link even when empty, which gives UTC. A leading ":" is
  // dropped, and a path keeps what follows "zoneinfo/"; a link without that part gives UTC.
  const Case cases[] = {
      {"Europe/Berlin", "/usr/share/zoneinfo/Asia/Tokyo", "Europe/Berlin"},
      {":America/New_York", std::nullopt, "America/New_York"},
      {":/usr/share/zoneinfo/Europe/Paris", std::nullopt, "Europe/Paris"},
      {"", "/usr/share/zoneinfo/Asia/Tokyo", "UTC"},
      {std::nullopt, "/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {std::nullopt, "../usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
      {std::nullopt, "/somewhere/else", "UTC"},
      {std::nullopt, std::nullopt, "UTC"},
  };
  for (const Case& c : cases) {
    HostEnvironmentText environment;
    environment.tz = c.tz;
    environment.localtime_target = c.link;
    EXPECT_EQ(time_zone_of(environment), c.zone) << c.tz.value_or("(unset)");
  }
}

TEST(LinuxHostFacts, TheSourceReadsThisHost) {
  LinuxHostFactsSource source;
  auto facts = source.current_facts();
  ASSERT_TRUE(facts.has_value());
  EXPECT_FALSE(facts->locale.empty());
  EXPECT_FALSE(facts->time_zone.empty());
}

}  // namespace
}  // namespace telso
