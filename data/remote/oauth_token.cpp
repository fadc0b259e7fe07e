/*
 * Answers OAuth token requests by trading a one-time authorization code or a refresh token for a
 * fresh token pair. The form or JSON body and any Basic header are first merged into one request,
 * then the whole decision runs under the server state lock and yields an answer that is written to
 * the peer after unlocking. Expired entries are pruned and the client is checked before either
 * grant path runs. Both paths save the grants file before updating the in-memory replay maps, and
 * undo their token list change when the save fails. Those maps let a reused code or refresh token
 * end the grant it came from.
 */
#include "data/remote/oauth_token.h"

#include "data/model/utf8_text.h"
#include "data/remote/oauth_authorize.h"
#include "data/remote/oauth_primitives.h"
#include "data/remote/status_notifier.h"
#include "support/ascii_case.h"
#include "support/base64.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// A complete response held as plain data, so it can be built while the state is locked and sent
// afterwards. The defaults describe a successful reply with an empty JSON object.
struct Answer {
  uint16_t status = 200;
  std::string reason = "OK";
  HeaderList headers;
  support::JsonValue body = support::JsonValue::object();
};

Answer error_answer(uint16_t status, std::string reason, std::string_view error,
                    std::optional<std::string_view> description = std::nullopt) {
  Answer a;
  a.status = status;
  a.reason = std::move(reason);
  a.body.set("error", error);
  if (description) a.body.set("error_description", *description);
  return a;
}

Answer invalid_client() {
  return error_answer(401, "Unauthorized", "invalid_client");
}
Answer invalid_grant(std::string_view description) {
  return error_answer(400, "Bad Request", "invalid_grant", description);
}
Answer not_saved() {
  return error_answer(500, "Internal Server Error", "server_error",
                      "Could not save the grants file");
}

// The credentials and parameters of one request, whichever way they arrived. A missing parameter
// reads as an empty string through param, so callers treat absent and empty alike.
struct TokenRequest {
  FormParams params;
  std::string client_id;
  std::optional<std::string> client_secret;
  std::string grant_type;

  std::string param(const char* name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
};

TokenRequest read_token_request(const HttpRequest& request) {
  TokenRequest t;
  auto content_type = request.header("content-type");
  if (content_type &&
      support::ascii_lower(*content_type).find("application/json") != std::string::npos) {
    // A body that fails to parse leaves the parameters empty instead of stopping here; the later
    // checks then turn the request down.
    auto parsed = support::JsonValue::parse(request.body);
    if (parsed.ok()) t.params = token_json_params(*parsed);
  } else {
    t.params = parse_form_params(utf8_lossy(request.body));
  }
  // Body parameters win over the Basic header, and the choice is made separately for the id and
  // the secret. With client_id in the body and only a header secret, the two sources are combined.
  auto basic = parse_basic_auth(request);
  if (auto it = t.params.find("client_id"); it != t.params.end()) {
    t.client_id = it->second;
  } else if (basic) {
    t.client_id = basic->first;
  }
  if (auto it = t.params.find("client_secret"); it != t.params.end()) {
    t.client_secret = it->second;
  } else if (basic) {
    t.client_secret = basic->second;
  }
  t.grant_type = t.param("grant_type");
  return t;
}

// A client registered with a secret must present it; others pass.
bool client_passes(const ServerState& s, const std::string& client_id,
                   const std::optional<std::string>& secret) {
  auto it = s.grants.clients.find(client_id);
  if (it == s.grants.clients.end() || !it->second.client_secret_sha256) return true;
  // The state keeps only the digest of the secret, so the presented one is hashed before
  // comparing. An absent secret is compared as an empty one.
  return secrets_equal(*it->second.client_secret_sha256, sha256_hex(secret.value_or("")));
}

// A new token pair next to the record kept for it. The plain tokens exist only here, for the
// reply; the record carries their digests.
struct NewGrant {
  IssuedToken record;
  std::string access_token;
  std::string refresh_token;
};

// Builds the grant without touching the state: the caller must append the record, save it and roll
// back on failure. Both expiry times count from the same now.
NewGrant issue_grant(int64_t now, std::string client_id, std::string client_name, std::string scope,
                     std::optional<std::string> resource) {
  NewGrant g;
  g.access_token = random_token(32);
  g.refresh_token = random_token(32);
  g.record.access_token_sha256 = sha256_hex(g.access_token);
  g.record.refresh_token_sha256 = sha256_hex(g.refresh_token);
  g.record.client_id = std::move(client_id);
  g.record.client_name = std::move(client_name);
  g.record.scope = std::move(scope);
  g.record.resource = std::move(resource);
  g.record.issued_at = now;
  g.record.expires_at = now + kAccessTokenLifetime;
  g.record.refresh_expires_at = now + kRefreshTokenLifetime;
  return g;
}

Answer success(const NewGrant& g) {
  Answer a;
  // The body carries live tokens, so caches are told not to keep it.
  a.headers = {{"Cache-Control", "no-store"}, {"Pragma", "no-cache"}};
  a.body.set("access_token", g.access_token);
  a.body.set("expires_in", kAccessTokenLifetime);
  a.body.set("refresh_token", g.refresh_token);
  a.body.set("scope", g.record.scope);
  a.body.set("token_type", "Bearer");
  return a;
}

// Rotates a refresh token: finds its record by digest, replaces it with a new one for the same
// client, scope and resource, and remembers the old digest to detect reuse.
Answer refresh_grant(ServerState& s, const TokenRequest& t, int64_t now) {
  std::string digest = sha256_hex(t.param("refresh_token"));
  auto& tokens = s.grants.tokens;
  // An index equal to the size means no match. A position is kept because the rollback needs it to
  // put the record back in the same place.
  size_t index = tokens.size();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const IssuedToken& r = tokens[i];
    if (r.refresh_expires_at > now && secrets_equal(r.refresh_token_sha256, digest) &&
        (t.client_id.empty() || r.client_id == t.client_id)) {
      index = i;
      break;
    }
  }
  if (index == tokens.size()) {
    // A refresh token presented again after its rotation was stolen or
    // leaked: the grant it belonged to ends.
    if (auto rotated = s.rotated_refresh.find(digest); rotated != s.rotated_refresh.end()) {
      // Copied out first, since erasing the entry destroys the string that revoke_grant needs.
      const std::string grant = rotated->second.grant;
      s.rotated_refresh.erase(rotated);
      s.revoke_grant(grant);
    }
    return invalid_grant("Invalid or expired refresh token");
  }
  // A request without client_id skipped the check in token_answer, so the secret is checked here
  // against the client the token belongs to. This comes before any change, so a refusal leaves the
  // token usable.
  if (t.client_id.empty() && !client_passes(s, tokens[index].client_id, t.client_secret)) {
    return invalid_client();
  }
  IssuedToken old = tokens[index];
  tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index));
  NewGrant g = issue_grant(now, old.client_id, old.client_name, old.scope, old.resource);
  tokens.push_back(g.record);
  if (!s.persist_grants().ok()) {
    // The rotation would be forgotten at the next start while the client
    // already dropped its old token; keep the old grant and report failure.
    tokens.pop_back();
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(index), std::move(old));
    return not_saved();
  }
  // The new digest takes over the grant id of the old one, so after several rotations a replay of
  // an earlier token still finds the grant to revoke. These maps change only once the save has
  // succeeded.
  const std::string grant = s.grant_of(old);
  s.grant_of_refresh.erase(old.refresh_token_sha256);
  s.grant_of_refresh[g.record.refresh_token_sha256] = grant;
  s.rotated_refresh[old.refresh_token_sha256] = RotatedRefresh{grant, old.refresh_expires_at};
  notify_status_changed();
  return success(g);
}

// Redeems an authorization code once. Pending codes are looked up by their plain text, spent ones
// by digest.
Answer code_grant(ServerState& s, const TokenRequest& t, int64_t now) {
  const std::string code_digest = sha256_hex(t.param("code"));
  auto it = s.pending_codes.find(t.param("code"));
  if (it == s.pending_codes.end()) {
    // A code presented a second time: the tokens it gave are revoked.
    if (auto spent = s.spent_codes.find(code_digest); spent != s.spent_codes.end()) {
      const std::string grant = spent->second.grant;
      s.spent_codes.erase(spent);
      s.revoke_grant(grant);
    }
    return invalid_grant("Invalid or expired authorization code");
  }
  // The code is taken out before the checks below, so a wrong client, redirect_uri or verifier
  // uses it up and the client must authorize again. Moving comes first because erase destroys the
  // entry.
  PendingAuthCode code = std::move(it->second);
  s.pending_codes.erase(it);
  if ((!t.client_id.empty() && t.client_id != code.client_id) ||
      t.param("redirect_uri") != code.redirect_uri) {
    return invalid_grant("Client or redirect_uri mismatch");
  }
  if (t.client_id.empty() && !client_passes(s, code.client_id, t.client_secret)) {
    return invalid_client();
  }
  // PKCE is mandatory: the S256 challenge computed from the verifier must equal the one stored
  // with the code, and a missing verifier fails outright.
  std::string verifier = t.param("code_verifier");
  if (verifier.empty() || !secrets_equal(pkce_s256_challenge(verifier), code.code_challenge)) {
    return invalid_grant("PKCE verification failed");
  }
  NewGrant g = issue_grant(now, code.client_id, code.client_name, code.scope, code.resource);
  s.grants.tokens.push_back(g.record);
  if (!s.persist_grants().ok()) {
    // Tokens the file does not hold would stop working at the next start.
    s.grants.tokens.pop_back();
    return not_saved();
  }
  // The first refresh digest serves as the id of the whole grant, and it is also what the spent
  // code points to.
  s.grant_of_refresh[g.record.refresh_token_sha256] = g.record.refresh_token_sha256;
  s.spent_codes[code_digest] = SpentCode{g.record.refresh_token_sha256, code.expires_at};
  notify_status_changed();
  return success(g);
}

// Holds the lock for the whole decision, so two requests with the same code or refresh token
// cannot both succeed. Pruning and the new expiry times use one reading of the clock.
Answer token_answer(const TokenRequest& t, const SharedServerState& state) {
  auto locked = state->lock();
  if (!locked.ok()) return error_answer(500, "Internal Server Error", "server_error");
  ServerState& s = **locked;
  int64_t now = s.now();
  s.prune_expired(now);
  // Applies only when the request names its client; otherwise the grant functions check once the
  // code or token has revealed it.
  if (!t.client_id.empty() && !client_passes(s, t.client_id, t.client_secret)) {
    return invalid_client();
  }
  if (t.grant_type == "refresh_token") return refresh_grant(s, t, now);
  if (t.grant_type == "authorization_code") return code_grant(s, t, now);
  return error_answer(400, "Bad Request", "unsupported_grant_type");
}

}  // namespace

std::optional<std::pair<std::string, std::string>> parse_basic_auth(const HttpRequest& request) {
  auto header = request.header("authorization");
  if (!header) return std::nullopt;
  std::string_view value = *header;
  if (!value.starts_with("Basic ") && !value.starts_with("basic ")) return std::nullopt;
  // Both accepted prefixes are six characters long, space included.
  std::string_view encoded = support::trim_white_space(value.substr(6));
  // Only the padded form is accepted.
  if (encoded.size() % 4 != 0) return std::nullopt;
  auto decoded = support::base64_decode(encoded, support::Base64Alphabet::Standard);
  if (!decoded || !support::is_valid_utf8(*decoded)) return std::nullopt;
  // Splits at the first colon, so a secret may contain colons but an id cannot: "app:x:y" gives
  // "app" and "x:y".
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

void handle_token(ResponseSink& sink, const HttpRequest& request, const SharedServerState& state) {
  TokenRequest t = read_token_request(request);
  // The answer is made under the state's lock, so token requests stay
  // serialised, but written after it is released: a slow peer must not
  // stall every other user of the state.
  Answer a = token_answer(t, state);
  write_json(sink, a.status, a.reason, a.headers, a.body);
}

}  // namespace sonvale
