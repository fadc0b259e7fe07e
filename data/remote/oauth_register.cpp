/*
 * Handles dynamic registration of OAuth clients: it parses the JSON request, checks the redirect
 * URIs, creates an id and, where asked for, a secret, and stores the client through the shared
 * state. The redirect URIs accepted here are the ones an authorisation request must later match
 * exactly, so valid_redirect_uri decides where codes can be sent. Only a digest of the secret is
 * stored; the secret itself appears once, in the answer.
 */
#include "data/remote/oauth_register.h"

#include <algorithm>

#include "data/remote/oauth_primitives.h"
#include "data/remote/status_notifier.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// An http URI whose authority is exactly the machine itself: the host is
// "localhost", "127.0.0.1" or "[::1]", with at most a port of digits and no
// user information, so that "http://localhost:80@evil.test/" (whose host is
// evil.test) or "http://localhost.example.com/" does not pass for it.
bool is_loopback_http(std::string_view uri) {
  constexpr std::string_view kScheme = "http://";
  if (!uri.starts_with(kScheme)) return false;
  std::string_view authority = uri.substr(kScheme.size());
  // Cuts at the first "/", "?" or "#"; without one, the whole rest is the authority.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  for (std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
    if (!authority.starts_with(host)) continue;
    std::string_view rest = authority.substr(host.size());
    if (rest.empty()) return true;
    // For "localhost.example.com" the rest is ".example.com", which is no port. Returning at once
    // is right because none of the three hosts is a prefix of another.
    if (rest.front() != ':') return false;
    rest.remove_prefix(1);
    // An empty port, as in "localhost:", also passes, since all_of is true for no characters.
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void json_error(ResponseSink& sink, uint16_t status, std::string_view reason,
                std::string_view error, std::string_view description) {
  support::JsonValue body = support::JsonValue::object();
  body.set("error", error);
  body.set("error_description", description);
  write_json(sink, status, reason, {}, body);
}

}  // namespace

// Accepts https, loopback http, and other schemes such as an application's own, provided the
// scheme is well formed and not on the refused list.
bool valid_redirect_uri(std::string_view uri) {
  // The URI is written back in a Location header; a control character in it
  // could end that header early.
  if (!is_safe_header_text(uri) || uri.find('\t') != std::string_view::npos) return false;
  if (uri.starts_with("https://")) return true;
  if (is_loopback_http(uri)) return true;
  size_t sep = uri.find("://");
  if (sep == std::string_view::npos) return false;
  // Lower-cased so that "JavaScript" is caught by the refused list as well.
  const std::string scheme = support::ascii_lower(uri.substr(0, sep));
  if (scheme.empty() || sep + 3 >= uri.size()) return false;
  if (!is_letter(scheme[0])) return false;
  for (char c : scheme) {
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Plain http is listed because loopback addresses have already been accepted above; what arrives
  // here points elsewhere.
  for (std::string_view refused : {"javascript", "vbscript", "http", "data", "file"}) {
    if (scheme == refused) return false;
  }
  return true;
}

void handle_register(ResponseSink& sink, std::string_view body, const SharedServerState& state) {
  auto parsed = support::JsonValue::parse(body);
  if (!parsed.ok()) {
    json_error(sink, 400, "Bad Request", "invalid_client_metadata", "Invalid JSON body");
    return;
  }
  const support::JsonValue& request = *parsed;

  // Entries that are not strings are dropped. A missing member or one that is not an array leaves
  // the list empty, which is refused below.
  std::vector<std::string> redirect_uris;
  if (const auto* uris = request.find("redirect_uris"); uris && uris->as_array()) {
    for (const auto& u : *uris->as_array()) {
      if (const auto* s = u.as_string()) redirect_uris.push_back(*s);
    }
  }
  // One bad URI refuses the whole registration instead of being left out silently.
  bool acceptable = !redirect_uris.empty();
  for (const auto& u : redirect_uris) acceptable = acceptable && valid_redirect_uri(u);
  if (!acceptable) {
    json_error(sink, 400, "Bad Request", "invalid_redirect_uri",
               "redirect_uris must contain valid https:// or localhost URLs");
    return;
  }

  std::string client_name = "MCP Client";
  if (const auto* n = request.find("client_name"); n && n->as_string()) {
    // A name of white space only keeps the default, so the consent page has something to show.
    std::string_view trimmed = support::trim_white_space(*n->as_string());
    if (!trimmed.empty()) client_name = std::string(trimmed);
  }
  std::string auth_method = "none";
  if (const auto* m = request.find("token_endpoint_auth_method"); m && m->as_string()) {
    auth_method = *m->as_string();
  }

  RegisteredClient client;
  client.client_id = "sonvale_" + random_token(16);
  std::optional<std::string> secret;
  // Any method other than "none" gets a secret. It stays in the local variable for the answer,
  // while the record receives its SHA-256 text.
  if (auth_method != "none") {
    secret = random_token(24);
    client.client_secret_sha256 = sha256_hex(*secret);
  }
  client.client_name = client_name;
  client.redirect_uris = redirect_uris;
  client.token_endpoint_auth_method = auth_method;

  bool saved = true;
  {
    auto locked = state->lock();
    if (locked.ok()) {
      ServerState& s = **locked;
      client.created_at = s.now();
      // A client the files do not hold would vanish at the next start while
      // the caller believes it is registered: refused when it cannot be kept.
      if (s.register_client(client).ok()) {
        notify_status_changed();
      } else {
        saved = false;
      }
    } else {
      client.created_at = std::max<int64_t>(0, support::system_clock().now_unix_ms() / 1000);
    }
  }
  // Answered after the lock's scope has ended, and before any id or secret is disclosed.
  if (!saved) {
    json_error(sink, 500, "Internal Server Error", "server_error",
               "Could not save the client registration");
    return;
  }

  support::JsonValue answer = support::JsonValue::object();
  answer.set("client_id", client.client_id);
  answer.set("client_id_issued_at", client.created_at);
  answer.set("client_name", client.client_name);
  if (secret) {
    answer.set("client_secret", *secret);
    // Zero is the registration standard's way of saying that the secret does not expire.
    answer.set("client_secret_expires_at", 0);
  }
  // Grant and response types are fixed; what the request asked for is not consulted.
  answer.set("grant_types", support::JsonValue::Array{"authorization_code", "refresh_token"});
  support::JsonValue::Array uris;
  for (const auto& u : redirect_uris) uris.push_back(u);
  answer.set("redirect_uris", std::move(uris));
  answer.set("response_types", support::JsonValue::Array{"code"});
  answer.set("token_endpoint_auth_method", auth_method);
  write_json(sink, 201, "Created", {}, answer);
}

}  // namespace sonvale
