/*
 * Decides whether a requested subdomain may be used and picks the relay address to talk to.
 * validate_slug works on the text as normalize_slug returns it and checks length, then the ends,
 * then the characters, then reserved words, so the first rule broken supplies the message.
 * relay_base_url is independent of that and reads the environment on each call.
 */
#include "data/tunnel/relay_slug.h"

#include <array>
#include <cstdlib>

#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// Raise the declared size when adding a name, or the list does not compile. The whole slug is
// compared, so "mail" is refused while "mail2" passes.
constexpr std::array<std::string_view, 65> kReserved = {
    "www",       "api",     "relay",    "mcp",       "app",       "auth",       "oauth",
    "admin",     "root",    "mail",     "smtp",      "imap",      "pop",        "ftp",
    "ns1",       "ns2",     "dns",      "cdn",       "static",    "assets",     "docs",
    "help",      "support", "status",   "blog",      "download",  "downloads",  "update",
    "updates",   "release", "releases", "billing",   "pay",       "pricing",    "login",
    "signup",    "account", "accounts", "settings",  "dashboard", "console",    "dev",
    "staging",   "prod",    "test",     "localhost", "sonvale",   "quenlit",    "security",
    "privacy",   "terms",   "legal",    "about",     "contact",   "well-known", "claude",
    "anthropic", "openai",  "cursor",   "vscode",    "windsurf",  "chat",       "ai",
    "agent",     "agents"};

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

support::Result<std::string, std::string> validate_slug(std::string_view text) {
  std::string slug = normalize_slug(text);
  if (slug.empty()) return support::Err{std::string("Subdomain cannot be empty.")};
  if (slug.size() < 3 || slug.size() > 40) {
    return support::Err{std::string("Subdomain must be 3 to 40 characters.")};
  }
  if (!alnum(slug.front()) || !alnum(slug.back())) {
    return support::Err{std::string("Subdomain must start and end with a letter or number.")};
  }
  // A capital letter passes the check of the ends but is refused here. For "a--b" the loop stops
  // at i = 2, where the previous character is also a hyphen.
  for (size_t i = 0; i < slug.size(); ++i) {
    char c = slug[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok || (c == '-' && i > 0 && slug[i - 1] == '-')) {
      return support::Err{std::string("Use lowercase letters, numbers, and single hyphens only.")};
    }
  }
  for (std::string_view reserved : kReserved) {
    if (slug == reserved) return support::Err{"\"" + slug + "\" is reserved."};
  }
  return slug;
}

std::string relay_base_url() {
  if (const char* env = std::getenv("SONVALE_RELAY_URL"); env && support::is_valid_utf8(env)) {
    std::string_view v = support::trim_white_space(env);
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);
    // A value of only white space or slashes is empty by now and falls through to the built-in
    // origin.
    if (!v.empty()) return std::string(v);
  }
  return std::string(kRelayOrigin);
}

}  // namespace sonvale
