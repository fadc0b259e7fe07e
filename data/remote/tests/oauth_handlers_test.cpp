// The OAuth handlers called directly with a buffer sink: redirect and form
// rules, confidential clients, code lifetimes, failed writes and locking.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "data/agents/testing/fake_programs.h"
#include "data/remote/bearer_check.h"
#include "data/remote/oauth_authorize.h"
#include "data/remote/oauth_primitives.h"
#include "data/remote/oauth_register.h"
#include "data/remote/oauth_token.h"
#include "data/remote/testing/loopback_http.h"
#include "support/atomic_file.h"
#include "support/base64.h"

namespace sonvale {
namespace {

using testing::parse_response;
using testing::ParsedResponse;
using testing::TempDir;

// In seconds, as the state counts time; the fake clock takes milliseconds, hence the factor of
// 1000 where it is built.
constexpr int64_t kStart = 1'700'000'000;

TEST(OAuthRules, RedirectUris) {
  struct Case {
    const char* uri;
    bool valid;
  };
  const Case cases[] = {
      {"https://app.example/cb", true},
      {"HTTPS://app.example/cb", true},
      {"http://localhost", true},
      {"http://localhost:3000/callback", true},
      {"http://localhost/cb", true},
      {"http://localhost?x=1", true},
      {"http://localhost#f", true},
      {"http://127.0.0.1:9/cb", true},
      {"http://[::1]:8080/cb", true},
      {"http://localhost.example.com/cb", false},
      {"http://localhostevil/cb", false},
      {"http://127.0.0.1.nip.io/cb", false},
      {"http://[::1]x/cb", false},
      // User information moves the host: these lead to evil.test.
      {"http://localhost:80@evil.test/cb", false},
      {"http://localhost:@evil.test/cb", false},
      {"http://127.0.0.1:1@evil.test/cb", false},
      {"http://[::1]:1@evil.test/cb", false},
      {"http://localhost@evil.test", false},
      {"http://localhost:3000x/cb", false},
      {"http://localhost:/cb", true},
      {"http://localhost/cb@x", true},
      {"http://example.com/cb", false},
      {"HTTP://localhost:3000/cb", false},
      {"cursor://anysphere.cursor-retrieval/oauth", true},
      {"com.example.app+x://cb", true},
      {"javascript://alert(1)", false},
      {"JavaScript://x", false},
      {"vbscript://x", false},
      {"data://x", false},
      {"FILE:///etc/passwd", false},
      {"myapp://", false},
      {"://cb", false},
      {"1app://cb", false},
      {"my_app://cb", false},
      {"no-scheme", false},
      {"https://app.example/cb\r\nSet-Cookie: a=b", false},
      {"myapp://cb\n", false},
  };
  // EXPECT rather than ASSERT, so one run names each failing URI.
  for (const auto& c : cases) EXPECT_EQ(valid_redirect_uri(c.uri), c.valid) << c.uri;
}

// An origin taken from a Host with a control character or a quote cannot
// stand in the header: the challenge goes without it instead of being lost.
TEST(OAuthRules, ChallengesLeaveOutAnUnsafeOrigin) {
  // The normal form for comparison: a clean origin puts resource_metadata between the realm and
  // the error.
  EXPECT_EQ(bearer_challenge("https://pub.example", "error=\"invalid_token\""),
            "Bearer realm=\"sonvale\", resource_metadata=\"https://pub.example/.well-known/"
            "oauth-protected-resource\", error=\"invalid_token\"");
  // A carriage return, a control byte, a quote and DEL: each could end or corrupt the quoted
  // header value.
  for (std::string_view origin : {"http://a\rb", "http://a\x01", "http://a\"b", "http://a\x7f"}) {
    EXPECT_EQ(bearer_challenge(origin, "error=\"invalid_token\""),
              "Bearer realm=\"sonvale\", error=\"invalid_token\"")
        << origin;
  }
  // The same rule through the function that writes the whole answer: the header must still arrive
  // and parse, only without the metadata address.
  BufferSink sink;
  write_unauthorized(sink, "http://evil\r", "Bearer token required");
  auto r = parse_response(sink.bytes());
  EXPECT_EQ(r.headers["WWW-Authenticate"],
            "Bearer realm=\"sonvale\", error=\"invalid_token\", error_description=\"Bearer token "
            "required\"");
}

TEST(OAuthRules, FormParamsAndEscaping) {
  // One form for many rules: a plus sign is a space, empty pairs vanish, broken escapes such as
  // "%4g" and a final "%" stay as written, and a name without "=" has an empty value.
  auto p = parse_form_params("a=1+2&&b=%41%4g%&c&a=last&d=%C3%A9%FF&e==x");
  // The later "a" replaces "1 2".
  EXPECT_EQ(p["a"], "last");
  EXPECT_EQ(p["b"], "A%4g%");
  EXPECT_EQ(p["c"], "");
  // The byte FF is not valid UTF-8 and becomes the replacement character, EF BF BD.
  EXPECT_EQ(p["d"], "\xc3\xa9\xef\xbf\xbd");
  // Only the first "=" separates the name from the value.
  EXPECT_EQ(p["e"], "=x");
  EXPECT_EQ(p.size(), 5u);
  EXPECT_EQ(html_escape("<a href=\"x\">&'</a>"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;");
  // Stricter than URLs need: "-", ".", "_" and "~" are escaped as well, which is why approve() has
  // to undo two of them.
  EXPECT_EQ(percent_encode("a b-._~Z9\xc3\xa9"), "a%20b%2D%2E%5F%7EZ9%C3%A9");
}

TEST(OAuthRules, BasicCredentials) {
  auto with = [](std::string value) {
    HttpRequest r;
    r.headers["authorization"] = std::move(value);
    return parse_basic_auth(r);
  };
  auto b64 = [](std::string_view s) { return support::base64_encode(s); };
  // The first colon ends the id; later ones belong to the secret.
  EXPECT_EQ(with("Basic " + b64("id:se:cret")),
            (std::pair<std::string, std::string>{"id", "se:cret"}));
  // Extra spaces around the credentials are dropped, and an empty secret is still a pair.
  EXPECT_EQ(with("basic  " + b64("id:") + " "), (std::pair<std::string, std::string>{"id", ""}));
  // The scheme is accepted as "Basic" and "basic" but not in capitals.
  EXPECT_EQ(with("BASIC " + b64("id:s")), std::nullopt);
  EXPECT_EQ(with("Basic " + b64("nocolon")), std::nullopt);
  EXPECT_EQ(with("Basic aWQ6cw"), std::nullopt);  // "id:s" without its padding
  EXPECT_EQ(with("Basic " + b64("\xff:x")), std::nullopt);
  EXPECT_EQ(with("Bearer abc"), std::nullopt);
}

// A state in a temporary folder with a fixed clock and one public client.
class OAuthHandlers : public ::testing::Test {
 protected:
  void SetUp() override { reset(dir_.path()); }

  void reset(const std::filesystem::path& data_dir) {
    ServerState s = ServerState::load(data_dir, "https://pub.example", "SONVALE-AAAA-BBBB-CCCC");
    // The state keeps a bare pointer to the fixture's clock, so advancing clock_ moves time for
    // each handler that uses this state.
    s.clock = &clock_;
    state_ = make_shared_state(std::move(s));
  }

  ParsedResponse reg(std::string_view body) {
    BufferSink sink;
    handle_register(sink, body, state_);
    return parse_response(sink.bytes());
  }

  std::string register_client(std::string_view method = "none") {
    // The method decides the kind of client: "none" gives a public one, while
    // "client_secret_basic" makes the answer carry a secret.
    auto r = reg(R"({"redirect_uris":["https://cb.example/x"],"token_endpoint_auth_method":")" +
                 std::string(method) + "\"}");
    EXPECT_EQ(r.status, 201) << r.body;
    auto v = support::JsonValue::parse(r.body);
    // The secret is shown only in this answer, so it is kept for the tests; registering a public
    // client leaves an earlier one in place.
    if (const auto* secret = v->find("client_secret")) secret_ = *secret->as_string();
    return *v->find("client_id")->as_string();
  }

  ParsedResponse authorize_post(const std::string& form) {
    BufferSink sink;
    handle_authorize_post(sink, form, state_);
    return parse_response(sink.bytes());
  }

  // Approves on the page and returns the code.
  std::string approve(const std::string& client_id, const std::string& extra = "") {
    // The challenge comes from kVerifier, which exchange_form() sends later, so the PKCE check
    // passes unless a test changes the verifier.
    auto r = authorize_post("response_type=code&client_id=" + client_id +
                            "&redirect_uri=https%3A%2F%2Fcb.example%2Fx&code_challenge=" +
                            pkce_s256_challenge(kVerifier) + "&access_code=SONVALE-AAAA-BBBB-CCCC" +
                            extra);
    EXPECT_EQ(r.status, 302) << r.body;
    std::string location = r.headers["Location"];
    size_t at = location.find("code=");
    // Skips the five characters of "code=" and stops at the next "&". Without one the count is
    // huge and substr stops at the end of the text.
    std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
    // The Location header escapes "-" and "_"; the code has to go back in its plain form. Each
    // replacement swaps three characters for one, until none is left.
    for (auto [from, to] : {std::pair{"%2D", "-"}, std::pair{"%5F", "_"}}) {
      for (size_t p; (p = code.find(from)) != std::string::npos;) code.replace(p, 3, to);
    }
    return code;
  }

  ParsedResponse token(const std::string& form, const std::string& authorization = "") {
    HttpRequest req;
    req.method = "POST";
    req.path = "/oauth/token";
    req.body = form;
    // Left out when empty, so that "no header" and "empty header" are not mixed up.
    if (!authorization.empty()) req.headers["authorization"] = authorization;
    BufferSink sink;
    handle_token(sink, req, state_);
    return parse_response(sink.bytes());
  }

  std::string exchange_form(const std::string& code, const std::string& client) {
    // The redirect URI must be the one approved. An empty `client` leaves client_id out
    // altogether, which is how tests reach the rule that the code names its own client.
    return "grant_type=authorization_code&code=" + code +
           "&redirect_uri=https://cb.example/x&code_verifier=" + kVerifier +
           (client.empty() ? "" : "&client_id=" + client);
  }

  // 44 characters, within the 43 to 128 that PKCE allows.
  static constexpr const char* kVerifier = "verifier-verifier-verifier-verifier-verifier";
  TempDir dir_;
  // Declared before state_, so it is destroyed after the state that points to it.
  support::FakeClock clock_{kStart * 1000};
  SharedServerState state_;
  std::string secret_;
};

TEST_F(OAuthHandlers, AuthorizationCodesLastFiveMinutes) {
  std::string client = register_client();
  std::string code = approve(client);
  // One second before the end of the code's 300 seconds.
  clock_.advance(299'000);
  EXPECT_EQ(token(exchange_form(code, client)).status, 200);

  code = approve(client);
  // Exactly 300 seconds after the approval the code is gone: the expiry second is already too
  // late, as in prune_expired().
  clock_.advance(300'000);
  auto late = token(exchange_form(code, client));
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(
      late.body,
      R"({"error":"invalid_grant","error_description":"Invalid or expired authorization code"})");
}

TEST_F(OAuthHandlers, ConfidentialClientsPresentTheirSecret) {
  std::string client = register_client("client_secret_basic");
  ASSERT_EQ(secret_.size(), 32u);
  // A registration is journalled until the grants are next written whole.
  std::string stored = *support::read_file(dir_ / "remote_mcp_oauth.registrations");
  // Only the digest of the secret may reach the disk, not the secret itself.
  EXPECT_EQ(stored.find(secret_), std::string::npos);
  EXPECT_NE(stored.find("\"client_secret_sha256\":\"" + sha256_hex(secret_) + "\""),
            std::string::npos);
  const std::string invalid_client = R"({"error":"invalid_client"})";
  // Whatever the grant type, a wrong or missing secret is refused first.
  EXPECT_EQ(token("grant_type=password&client_id=" + client).body, invalid_client);
  // The grant type is unsupported too, so getting 401 here shows that the client check comes
  // first.
  EXPECT_EQ(token("grant_type=password&client_id=" + client + "&client_secret=x").status, 401);

  std::string code = approve(client);
  // Without any client id the code's own client is checked.
  EXPECT_EQ(token(exchange_form(code, "")).body, invalid_client);
  // A new code, so the accepted exchange does not depend on what the refused attempt did to the
  // first.
  code = approve(client);
  std::string basic = "Basic " + support::base64_encode(client + ":" + secret_);
  // The form names no client at all; the id and the secret come from the Basic header alone.
  auto ok = token(exchange_form(code, ""), basic);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.headers["Cache-Control"], "no-store");
  EXPECT_EQ(ok.headers["Pragma"], "no-cache");
  auto tokens = support::JsonValue::parse(ok.body);
  std::string refresh = *tokens->find("refresh_token")->as_string();

  // Holding the refresh token is not enough for a confidential client. The refusal must not rotate
  // the token either, since the next request uses it again.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + refresh).body, invalid_client);
  // This time the secret travels in the form: both ways of presenting it are accepted.
  auto refreshed = token("grant_type=refresh_token&refresh_token=" + refresh +
                         "&client_id=" + client + "&client_secret=" + secret_);
  EXPECT_EQ(refreshed.status, 200) << refreshed.body;
}

TEST_F(OAuthHandlers, SpentCodesAndForeignRefreshTokens) {
  std::string client = register_client();
  std::string other = register_client();
  std::string code = approve(client);
  // The client and the redirect URI are right; only the verifier is wrong.
  auto wrong = token("grant_type=authorization_code&code=" + code +
                     "&redirect_uri=https://cb.example/x&code_verifier=nope&client_id=" + client);
  EXPECT_EQ(wrong.body,
            R"({"error":"invalid_grant","error_description":"PKCE verification failed"})");
  // The same code with the right verifier is refused as well: a failed PKCE check uses the code
  // up, so nobody can try verifier after verifier against it.
  EXPECT_EQ(
      token(exchange_form(code, client)).body,
      R"({"error":"invalid_grant","error_description":"Invalid or expired authorization code"})");

  code = approve(client);
  // A code is bound to the client it was approved for, even where both clients share the redirect
  // URI.
  EXPECT_EQ(token(exchange_form(code, other)).body,
            R"({"error":"invalid_grant","error_description":"Client or redirect_uri mismatch"})");

  code = approve(client);
  auto ok = token(exchange_form(code, client));
  std::string refresh = *support::JsonValue::parse(ok.body)->find("refresh_token")->as_string();
  // Another client gets the answer an unknown token would get, so it does not learn that the token
  // exists.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + refresh + "&client_id=" + other).body,
            R"({"error":"invalid_grant","error_description":"Invalid or expired refresh token"})");
  // The foreign attempt left the token alone, and a public client may refresh without naming
  // itself.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + refresh).status, 200);
}

// A spent code or a rotated refresh token presented again means someone else
// holds it: the grant it belongs to is revoked, whichever pair is live now.
TEST_F(OAuthHandlers, ReplayedCodesAndRefreshTokensRevokeTheirGrant) {
  std::string client = register_client();
  auto issued = [&](const ParsedResponse& r, const char* field) {
    return *support::JsonValue::parse(r.body)->find(field)->as_string();
  };
  // Asks the same check that guards bearer requests, so a revoked token is seen as a real request
  // would see it.
  auto live = [&](const std::string& access) {
    HttpRequest req;
    req.headers["authorization"] = "Bearer " + access;
    return verify_bearer(req, state_).has_value();
  };
  // The code, exchanged, rotated once, then presented again.
  std::string code = approve(client);
  auto first = token(exchange_form(code, client));
  ASSERT_EQ(first.status, 200) << first.body;
  // The second pair replaces the first but stays in the same grant, which is named by the first
  // refresh token's digest.
  auto second = token("grant_type=refresh_token&refresh_token=" + issued(first, "refresh_token"));
  ASSERT_EQ(second.status, 200) << second.body;
  // A second approval by the same client makes a separate grant. It shows that a replay costs one
  // grant and not everything the client holds.
  std::string other_code = approve(client);
  auto other = token(exchange_form(other_code, client));
  // Live before the replay, or the check after it would prove nothing.
  ASSERT_TRUE(live(issued(second, "access_token")));
  // The code was exchanged for the first pair, yet the pair to be revoked is the second. The spent
  // code leads to the grant, and the grant to whichever token is live now.
  EXPECT_EQ(token(exchange_form(code, client)).status, 400);
  EXPECT_FALSE(live(issued(second, "access_token")));
  EXPECT_TRUE(live(issued(other, "access_token"))) << "another grant is untouched";

  // A refresh token presented after its rotation.
  auto rotated = token("grant_type=refresh_token&refresh_token=" + issued(other, "refresh_token"));
  ASSERT_EQ(rotated.status, 200);
  ASSERT_TRUE(live(issued(rotated, "access_token")));
  // The old token gets the usual refusal, with no hint that it was recognised; the revocation
  // shows only in the checks that follow.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + issued(other, "refresh_token")).body,
            R"({"error":"invalid_grant","error_description":"Invalid or expired refresh token"})");
  EXPECT_FALSE(live(issued(rotated, "access_token")));
  // The refresh half of the live pair is gone too, so the grant cannot be brought back by
  // refreshing.
  EXPECT_EQ(
      token("grant_type=refresh_token&refresh_token=" + issued(rotated, "refresh_token")).status,
      400);
}

// After a run of wrong codes every attempt waits, the right code too; after
// the wait the right code works.
TEST_F(OAuthHandlers, WrongAccessCodesAreSlowedDown) {
  std::string client = register_client();
  const std::string form = "response_type=code&client_id=" + client +
                           "&redirect_uri=https%3A%2F%2Fcb.example%2Fx&code_challenge=" +
                           pkce_s256_challenge(kVerifier) + "&access_code=";
  // Four wrong codes with a limit of five: one short of the lock-out.
  for (size_t i = 0; i + 1 < kAccessCodeFailures; ++i) {
    EXPECT_EQ(authorize_post(form + "SONVALE-WRONG").status, 403);
  }
  auto last_wrong = authorize_post(form + "SONVALE-WRONG");
  // The fifth starts the lock-out but is itself answered as a plain wrong code; only the next
  // attempt sees 429.
  EXPECT_EQ(last_wrong.status, 403);
  auto slowed = authorize_post(form + "SONVALE-AAAA-BBBB-CCCC");
  EXPECT_EQ(slowed.status, 429);
  // The clock has not moved since the lock-out began, so the whole 60 seconds are left.
  EXPECT_EQ(slowed.headers["Retry-After"], std::to_string(kAccessCodeLockout));
  EXPECT_NE(slowed.body.find("Too many wrong access codes."), std::string::npos);
  // Exactly to the end of the lock-out, the first second in which attempts count again.
  clock_.advance(kAccessCodeLockout * 1000);
  EXPECT_EQ(authorize_post(form + "SONVALE-AAAA-BBBB-CCCC").status, 302);
  // Failures spread over more than the window never lock anyone out.
  for (size_t i = 0; i < 2 * kAccessCodeFailures; ++i) {
    EXPECT_EQ(authorize_post(form + "SONVALE-WRONG").status, 403);
    // 60000 / 4 + 1000 makes steps of 16 seconds. With failures at 0, 16, 32, 48 and 64, the one
    // at 0 has left the window by 64, so no more than four ever count together.
    clock_.advance(kAccessCodeWindow * 1000 / (kAccessCodeFailures - 1) + 1000);
  }
}

// The page that takes the access code cannot be framed.
TEST_F(OAuthHandlers, TheAccessCodePageRefusesFrames) {
  std::string client = register_client();
  const std::string query =
      "response_type=code&client_id=" + client +
      "&redirect_uri=https%3A%2F%2Fcb.example%2Fx&code_challenge=" + pkce_s256_challenge(kVerifier);
  BufferSink sink;
  handle_authorize_get(sink, query, state_);
  auto page = parse_response(sink.bytes());
  EXPECT_EQ(page.status, 200);
  // A wrong code is answered with a page as well, so the headers are checked on both.
  auto wrong = authorize_post(query + "&access_code=nope");
  for (const ParsedResponse* r : {&page, &wrong}) {
    // at() throws when the header is missing, which fails the test.
    EXPECT_EQ(r->headers.at("X-Frame-Options"), "DENY");
    EXPECT_EQ(r->headers.at("Content-Security-Policy"), "frame-ancestors 'none'");
  }
}

// Registration is open to anyone: unfinished clients are bounded, the
// oldest going first, and one registration appends one record.
TEST_F(OAuthHandlers, UnfinishedRegistrationsAreBoundedAndJournalled) {
  std::string finished = register_client();
  // The exchange gives this client a live token, which exempts it from the bound. It also writes
  // the grants file whole and empties the journal, so the size taken next is a steady baseline.
  ASSERT_EQ(token(exchange_form(approve(finished), finished)).status, 200);
  const auto grants_size = std::filesystem::file_size(dir_ / "remote_mcp_oauth.json");
  std::vector<std::string> ids;
  for (size_t i = 0; i < kMaxUnauthorizedClients + 3; ++i) {
    // One second apart, so each client has its own creation time and "oldest" follows the order of
    // `ids`.
    clock_.advance(1000);
    ids.push_back(register_client());
  }
  // 1003 journal lines stay below the 2000 that would cause a whole write.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "remote_mcp_oauth.json"), grants_size)
      << "registrations do not rewrite the grants file";
  auto count = [&](const ServerState& s) {
    return std::count_if(ids.begin(), ids.end(),
                         [&](const std::string& id) { return s.grants.clients.count(id) > 0; });
  };
  {
    // The block gives the lock back before the state is loaded a second time.
    auto locked = state_->lock();
    ASSERT_TRUE(locked.ok());
    // 1003 registered, three over the bound: the first three are dropped and 1000 remain.
    EXPECT_EQ(count(**locked), static_cast<long>(kMaxUnauthorizedClients));
    EXPECT_EQ((*locked)->grants.clients.count(ids[0]), 0u);
    EXPECT_EQ((*locked)->grants.clients.count(ids.back()), 1u);
    EXPECT_EQ((*locked)->grants.clients.count(finished), 1u) << "an authorised client stays";
  }
  // What was journalled comes back at the next start, within the bound.
  ServerState reloaded = ServerState::load(dir_.path(), "", "");
  EXPECT_EQ(count(reloaded), static_cast<long>(kMaxUnauthorizedClients));
  EXPECT_EQ(reloaded.grants.clients.count(ids.back()), 1u);
  // This one comes from the grants file, not from the journal.
  EXPECT_EQ(reloaded.grants.clients.count(finished), 1u);
  // A line cut short by a crash is skipped.
  std::ofstream(dir_ / "remote_mcp_oauth.registrations", std::ios::app) << "{\"client_id\":\"x";
  EXPECT_EQ(ServerState::load(dir_.path(), "", "").grants.clients.count(ids.back()), 1u);
}

TEST_F(OAuthHandlers, JsonBodiesAndUnsupportedGrants) {
  auto as_json = [&](const std::string& body) {
    HttpRequest req;
    // Mixed case and a charset parameter must still select the JSON reader.
    req.headers["content-type"] = "Application/JSON; charset=utf-8";
    req.body = body;
    BufferSink sink;
    handle_token(sink, req, state_);
    return parse_response(sink.bytes());
  };
  const std::string unsupported = R"({"error":"unsupported_grant_type"})";
  // Valid JSON but not an object: it has no fields and so no grant type.
  EXPECT_EQ(as_json(R"(["grant_type","refresh_token"])").body, unsupported);
  // A number is not taken as text.
  EXPECT_EQ(as_json(R"({"grant_type":1})").body, unsupported);
  // The content type decides how the body is read; a form sent as JSON is not tried as a form.
  EXPECT_EQ(as_json("grant_type=refresh_token").body, unsupported);
  EXPECT_EQ(token("grant_type=password").body, unsupported);
  EXPECT_EQ(token("").status, 400);
  // The extra number does not spoil the body: the request gets as far as looking up the refresh
  // token.
  EXPECT_EQ(as_json(R"({"grant_type":"refresh_token","refresh_token":"x","n":5})").body,
            R"({"error":"invalid_grant","error_description":"Invalid or expired refresh token"})");
}

TEST_F(OAuthHandlers, RefusedWritesAreReportedAndUndone) {
  std::string client = register_client();
  std::string code = approve(client);
  // The folder becomes a file: nothing can be written any more.
  std::filesystem::remove_all(dir_.path());
  // With a plain file in the folder's place, opening anything below that path fails, even for
  // root, which permission bits would not stop.
  std::ofstream(dir_.path()) << "x";

  auto r = token(exchange_form(code, client));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(r.body,
            R"({"error":"server_error","error_description":"Could not save the grants file"})");
  {
    // The handler had already made the tokens when the write failed; none may stay behind, because
    // the client never received them.
    auto locked = state_->lock();
    EXPECT_TRUE((*locked)->grants.tokens.empty());
  }
  // The block above must have ended by now: the registration handler takes the same lock.
  auto registration = reg(R"({"redirect_uris":["https://cb.example/y"]})");
  EXPECT_EQ(registration.status, 500);
  EXPECT_EQ(
      registration.body,
      R"({"error":"server_error","error_description":"Could not save the client registration"})");
  auto locked = state_->lock();
  // Only the client registered before the folder went; the refused one has been removed again.
  EXPECT_EQ((*locked)->grants.clients.size(), 1u);
  // Puts a folder back at the path, as the fixture had it at the start.
  std::filesystem::remove(dir_.path());
  std::filesystem::create_directory(dir_.path());
}

TEST_F(OAuthHandlers, RefreshKeepsTheOldGrantWhenTheRotationCannotBeSaved) {
  std::string client = register_client();
  auto ok = token(exchange_form(approve(client), client));
  std::string refresh = *support::JsonValue::parse(ok.body)->find("refresh_token")->as_string();
  std::filesystem::remove_all(dir_.path());
  std::ofstream(dir_.path()) << "x";
  // The new pair could not be saved, so the client does not get it and still holds only the old
  // token.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + refresh).status, 500);
  std::filesystem::remove(dir_.path());
  std::filesystem::create_directory(dir_.path());
  // The old token must work once the disk does. Had the failed attempt counted as a rotation, this
  // request would look like a replay and cost the client its grant.
  EXPECT_EQ(token("grant_type=refresh_token&refresh_token=" + refresh).status, 200);
}

// A sink that holds its writer until released, as a stalled peer would.
class StallingSink final : public ResponseSink {
 public:
  bool write_all(std::string_view bytes) override {
    std::unique_lock<std::mutex> lock(m_);
    // Announced before the wait, so the test knows that the handler has reached its write.
    entered_ = true;
    cv_.notify_all();
    // Waiting gives up m_, which lets release() in. The flag remembers a release that came first,
    // so the order of the two calls does not matter.
    cv_.wait(lock, [&] { return released_; });
    bytes_.append(bytes);
    return true;
  }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(m_);
    // Returns at once if the writer is already inside; the flag also guards against spurious
    // wake-ups.
    cv_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    // One condition variable serves both directions, and the flags tell the waiters apart.
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
  std::string bytes_;
};

TEST_F(OAuthHandlers, TokenAnswerIsWrittenWithoutTheStateLock) {
  StallingSink sink;
  HttpRequest req;
  // An unsupported grant type is enough: the test needs an answer to be written, not tokens.
  req.body = "grant_type=password";
  std::thread writer([&] { handle_token(sink, req, state_); });
  // Without this the lock below could be taken before the handler has even started, and the test
  // would pass without testing anything.
  sink.wait_entered();
  {
    auto locked = state_->lock();  // would wait forever if the writer held it
    EXPECT_TRUE(locked.ok());
  }
  // Has to come before join(), since the writer cannot finish until it is released.
  sink.release();
  writer.join();
}

TEST_F(OAuthHandlers, BrokenLockFallbacks) {
  std::string client = register_client();
  {
    auto locked = state_->lock();
    // Marks the shared state as broken, as a failure under the lock would. Each handler has its
    // own way to answer that, and the checks below pin them one by one.
    locked->mark_failed();
  }
  auto t = token("grant_type=password");
  EXPECT_EQ(t.status, 500);
  EXPECT_EQ(t.body, R"({"error":"server_error"})");
  auto page = authorize_post("response_type=code&code_challenge=x&client_id=" + client);
  EXPECT_EQ(page.body, R"({"error":"invalid_request","error_description":"Internal lock error"})");
  // Registration carries on with the marked state, while the token and authorisation handlers
  // above refuse.
  EXPECT_EQ(reg(R"({"redirect_uris":["https://a.example"]})").status, 201);
  HttpRequest bearer;
  bearer.headers["authorization"] = "Bearer x";
  EXPECT_FALSE(verify_bearer(bearer, state_));
}

}  // namespace
}  // namespace sonvale
