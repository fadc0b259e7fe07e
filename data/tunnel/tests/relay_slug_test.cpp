/*
 * Checks how a typed subdomain is cleaned up and judged, and how the relay's base address is taken
 * from the environment or falls back to the built-in origin.
 */
#include "data/tunnel/relay_slug.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sonvale {
namespace {

TEST(RelaySlug, Normalize) {
  // Blanks, scheme, relay domain and path are stripped and the rest lowered; the next case shows
  // another host keeping its dots and port.
  EXPECT_EQ(normalize_slug("  HTTPS://My-Team." + std::string(kRelayDomain) + "/mcp "), "my-team");
  EXPECT_EQ(normalize_slug("http://a.example.com:8080/x"), "a.example.com:8080");
  EXPECT_EQ(normalize_slug("https://"), "");
}

TEST(RelaySlug, Validate) {
  struct Case {
    std::string in;
    const char* error;  // nullptr: accepted
  };
  const char* kChars = "Use lowercase letters, numbers, and single hyphens only.";
  const char* kLength = "Subdomain must be 3 to 40 characters.";
  const char* kEnds = "Subdomain must start and end with a letter or number.";
  // The expected text also fixes the order of the checks: "ab\xc3\xa9" breaks both the end and the
  // character rule and must report the end. "API" is lowered before the reserved names are looked
  // up.
  for (const auto& c : std::initializer_list<Case>{
           {"abc", nullptr},
           {std::string(40, 'a'), nullptr},
           {std::string(41, 'a'), kLength},
           {"ab", kLength},
           {"   ", "Subdomain cannot be empty."},
           {"-abc", kEnds},
           {"abc-", kEnds},
           {"a--b", kChars},
           {"a_b", kChars},
           {"a.b", kChars},
           {"ab\xc3\xa9", kEnds},
           {"a\xc3\xa9z", kChars},
           {"API", "\"api\" is reserved."},
           {"well-known", "\"well-known\" is reserved."},
           {"api-docs", nullptr},
           {"Team-1", nullptr},
       }) {
    auto r = validate_slug(c.in);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error(), c.error) << c.in;
    } else {
      EXPECT_TRUE(r.ok()) << c.in;
    }
  }
}

TEST(RelaySlug, BaseUrlFromEnvironment) {
  ::setenv("SONVALE_RELAY_URL", " https://relay.test/// ", 1);
  EXPECT_EQ(relay_base_url(), "https://relay.test");
  ::setenv("SONVALE_RELAY_URL", "///", 1);
  // Trimming "///" leaves nothing, which counts the same as an unset variable.
  EXPECT_EQ(relay_base_url(), kRelayOrigin);
  ::unsetenv("SONVALE_RELAY_URL");
  EXPECT_EQ(relay_base_url(), kRelayOrigin);
}

}  // namespace
}  // namespace sonvale
