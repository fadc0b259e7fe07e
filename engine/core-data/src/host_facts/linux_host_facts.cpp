/*
 * Works out the locale and time zone from a Linux host's environment. Reading the system and
 * interpreting what was read are separate steps: the first gathers raw texts into a plain struct,
 * and the rest are functions of that struct, which can be called with made-up values. Each fact
 * has a chain of fallbacks, so unusable settings still end in a usable locale and zone.
 */
#include "engine/core-data/linux_host_facts.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace telso {

namespace {

// ASCII ranges are spelled out because the C library's character tests depend on the current
// locale.
bool letters_and_digits(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Keeps unset apart from empty, which matters for TZ. The copy is needed because a later change to
// the environment may invalidate the pointer.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string icu_default_tag() {
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  // ICU calls do nothing when handed a status that already holds a failure, so it must start at
  // zero.
  UErrorCode status = U_ZERO_ERROR;
  uloc_toLanguageTag(uloc_getDefault(), tag, sizeof tag, true, &status);
  if (U_FAILURE(status) || tag[0] == '\0') return "en-US";
  return tag;
}

}  // namespace

HostEnvironmentText read_host_environment() {
  HostEnvironmentText environment;
  environment.lang = env("LANG");
  environment.tz = env("TZ");
  std::error_code error;
  // With the error code nothing is thrown; if the path is missing or is not a link, the target
  // stays unset.
  auto target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) environment.localtime_target = target.string();
  environment.icu_default = icu_default_tag();
  return environment;
}

// "de_DE.UTF-8" gives "de-DE". "C.UTF-8" is cut to "C" and gives none, as do "de_" with its empty
// region and "zh_Hant_TW", whose second part still holds an underscore.
std::optional<std::string> locale_tag_of(std::string_view lang) {
  // The language and region come before any encoding or modifier.
  lang = lang.substr(0, lang.find_first_of(".@"));
  if (lang.empty() || lang == "C" || lang == "POSIX") return std::nullopt;
  auto cut = lang.find('_');
  std::string_view language = lang.substr(0, cut);
  if (!letters_and_digits(language)) return std::nullopt;
  std::string tag(language);
  if (cut != std::string_view::npos) {
    std::string_view region = lang.substr(cut + 1);
    if (!letters_and_digits(region)) return std::nullopt;
    tag += '-';
    tag += region;
  }
  return tag;
}

std::string time_zone_of(const HostEnvironmentText& environment) {
  if (environment.tz) {
    std::string_view tz = *environment.tz;
    if (!tz.empty() && tz.front() == ':') tz.remove_prefix(1);
    if (tz.empty()) return "UTC";
    // A path names the zone below "zoneinfo/"; any other text is the zone.
    auto at = tz.rfind("zoneinfo/");
    if (at != std::string_view::npos) return std::string(tz.substr(at + 9));
    // An absolute path without "zoneinfo/" names no zone, so the localtime link is tried next.
    if (tz.front() != '/') return std::string(tz);
  }
  if (environment.localtime_target) {
    std::string_view target = *environment.localtime_target;
    auto at = target.rfind("zoneinfo/");
    if (at != std::string_view::npos && at + 9 < target.size())
      return std::string(target.substr(at + 9));
  }
  return "UTC";
}

HostFacts linux_host_facts(const HostEnvironmentText& environment) {
  HostFacts facts = default_environment();
  std::optional<std::string> tag;
  if (environment.lang) tag = locale_tag_of(*environment.lang);
  // LANG comes first, then ICU's default, then the locale already in the default facts.
  facts.locale = tag ? *tag : (environment.icu_default.empty() ? facts.locale : environment.icu_default);
  facts.resolved_locale = facts.locale;
  facts.time_zone = time_zone_of(environment);
  return facts;
}

}  // namespace telso
