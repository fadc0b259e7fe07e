/*
 * Decides whether a request carries a live access token and builds the answers for one that does
 * not. The presented token is hashed and compared with the stored digests under the state's lock,
 * and the grant is returned as its own strings, usable after the lock is released. The challenge
 * text is built separately from the 401 response so that other refusals can carry it too.
 */
#include "data/remote/bearer_check.h"

#include "data/remote/oauth_primitives.h"
#include "support/unicode.h"

namespace sonvale {

bool BearerGrant::has_scope(std::string_view name) const {
  std::string_view rest = scope;
  while (!rest.empty()) {
    // Compares whole names, so "mcp:write" is not found in a scope holding only "mcp:writer".
    size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

std::optional<BearerGrant> verify_bearer(const HttpRequest& request,
                                         const SharedServerState& state) {
  auto header = request.header("authorization");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  if (!value.starts_with("Bearer ") && !value.starts_with("bearer ")) return std::nullopt;
  std::string_view token = support::trim_white_space(value.substr(7));
  if (token.empty()) return std::nullopt;
  std::string digest = sha256_hex(token);
  auto locked = state->lock();
  if (!locked.ok()) return std::nullopt;
  ServerState& s = **locked;
  int64_t now = s.now();
  s.prune_expired(now);
  for (const IssuedToken& t : s.grants.tokens) {
    // A token whose expiry equals `now` is already refused.
    if (t.expires_at > now && secrets_equal(t.access_token_sha256, digest)) {
      return BearerGrant{t.client_id, t.scope};
    }
  }
  return std::nullopt;
}

std::string bearer_challenge(std::string_view origin, std::string_view parameters) {
  std::string challenge = "Bearer realm=\"sonvale\", ";
  // The origin may come from the request's Host: one that cannot stand in a
  // header or a quoted text is left out, not allowed to drop the challenge.
  const bool quotable =
      is_safe_header_text(origin) && origin.find_first_of("\"\\") == std::string_view::npos;
  if (quotable) {
    challenge += "resource_metadata=\"";
    challenge += origin;
    challenge += "/.well-known/oauth-protected-resource\", ";
  }
  challenge += parameters;
  return challenge;
}

void write_unauthorized(ResponseSink& sink, std::string_view origin, std::string_view message) {
  // The message goes between the quotes as it stands, so it must hold no quote, backslash or
  // control character.
  const std::string challenge = bearer_challenge(
      origin, "error=\"invalid_token\", error_description=\"" + std::string(message) + "\"");
  support::JsonValue body = support::JsonValue::object();
  body.set("error", "unauthorized");
  body.set("error_description", message);
  write_json(sink, 401, "Unauthorized", {{"WWW-Authenticate", challenge}}, body);
}

}  // namespace sonvale
