// The server on real loopback sockets: exact bytes of each route, the MCP
// endpoint, the whole OAuth flow, bad and slow clients, and shutdown.
#include "data/remote/remote_mcp_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "data/agents/testing/fake_programs.h"
#include "data/remote/oauth_primitives.h"
#include "data/remote/testing/loopback_http.h"
#include "support/atomic_file.h"
#include "support/named_thread.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::exchange;
using testing::parse_response;
using testing::port_of;
using testing::TempDir;

// Milliseconds, as the clock counts; OAuth records hold seconds, so the same moment appears in
// them as 1700000000.
constexpr int64_t kStartMs = 1'700'000'000'000;

// Compared as bytes, so the order of these headers matters as much as their text. The event stream
// sends a head of its own and does not use this block.
const std::string kCors =
    "Connection: close\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Type, Accept, Mcp-Session-Id, "
    "Mcp-Protocol-Version, Last-Event-ID\r\n"
    "Access-Control-Expose-Headers: Mcp-Session-Id, WWW-Authenticate\r\n";

// Builds a whole expected answer in the server's header order: length, the shared block, content
// type, then extra. Each line in extra must bring its own CRLF, because the CRLF added after it is
// the blank line that ends the head. An empty content_type leaves that header out, as the 204 and
// 202 answers need, while Content-Length: 0 is still written.
std::string response(std::string_view status, std::string_view content_type, std::string_view extra,
                     std::string_view body) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n" + kCors;
  if (!content_type.empty()) out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += std::string(extra) + "\r\n" + std::string(body);
  return out;
}
std::string json(std::string_view status, std::string_view body, std::string_view extra = "") {
  return response(status, "application/json; charset=utf-8", extra, body);
}

// Returns a complete header line with its CRLF, ready to be passed as extra to json().
std::string challenge(std::string_view origin, std::string_view message) {
  return "WWW-Authenticate: Bearer realm=\"sonvale\", resource_metadata=\"" + std::string(origin) +
         "/.well-known/oauth-protected-resource\", error=\"invalid_token\", "
         "error_description=\"" +
         std::string(message) + "\"\r\n";
}

// Content-Length is taken from the body given here, so cutting the returned text short yields a
// request that promises more than it sends. Each line in headers must end in CRLF.
std::string post(std::string_view path, std::string_view body, std::string_view headers = "") {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The data the MCP core reads: one meeting; tool calls are counted.
class FakeData final : public McpData {
 public:
  // The counter is borrowed, because a new FakeData is made for a request and a count kept inside
  // it would be lost with it.
  explicit FakeData(std::atomic<int>& tool_calls) : tool_calls_(tool_calls) {}
  support::Result<std::vector<McpMeetingResource>, std::string> summaries() override {
    return std::vector<McpMeetingResource>{{"M1", "Standup", "Mar 14", false, "ready"}};
  }
  support::Result<std::string, std::string> markdown(std::string_view) override {
    return std::string("# Standup");
  }
  support::Result<std::string, std::string> brief(std::string_view,
                                                  const std::optional<std::string>&) override {
    return std::string("Brief");
  }
  // Accepts whatever name it is given, so a misspelt tool also counts as a call and answers
  // without an error. The scope test relies on this to tell a refusal before the call from an
  // answer by the tool.
  McpToolOutcome call_tool(std::string_view name, const support::JsonValue&) override {
    ++tool_calls_;
    return {"ran " + std::string(name), false};
  }

 private:
  // Atomic because the server's threads raise it while the test thread reads it.
  std::atomic<int>& tool_calls_;
};

// Runs a real server on a free loopback port for each test, with a fake clock, short time-outs and
// FakeData behind /mcp. A test usually takes a token from grant(), sends requests through send()
// or mcp(), and compares the answer; tests that need other options drop handle_ and start a server
// themselves, setting handle_ and port_ again.
class RemoteServer : public ::testing::Test {
 protected:
  void SetUp() override { start(""); }

  // May be called again within a test to swap the server for one with another public URL. With an
  // empty URL the origin is worked out from the headers of each request. A failed ASSERT here
  // leaves only this function: under SetUp the test body is then skipped, but a test calling
  // start() itself would run on.
  void start(std::string_view public_url) {
    // The old server goes first, so that two servers never work on the same directory and counters
    // at once.
    handle_.reset();
    RemoteServerOptions options;
    options.timings.socket_timeout = 300ms;
    // A keep-alive is due after 4 polls of 5 ms, about every 20 ms, so the stream test sees
    // several without a long wait.
    options.timings.stream_poll = 5ms;
    options.timings.stream_polls_per_keepalive = 4;
    options.timings.idle_thread_linger = 300ms;
    options.clock = &clock_;
    // Counting here, not in FakeData, lets tests tell requests that reached the MCP core from
    // those answered earlier. The lambda holds this, so the server must end before the fixture
    // does.
    options.mcp_data = [this](const std::filesystem::path& data_dir) {
      ++core_calls_;
      EXPECT_EQ(data_dir, std::filesystem::path(dir_.path()));
      return std::make_unique<FakeData>(tool_calls_);
    };
    auto started = RemoteMcpServerHandle::start(dir_.path(), "127.0.0.1:0", public_url,
                                                "SONVALE-TEST-CODE-0001", options);
    ASSERT_TRUE(started.ok()) << started.error();
    handle_.emplace(std::move(started).value());
    // The server was asked for port 0, so the real port is known only from the address it reports.
    port_ = port_of(handle_->address());
  }

  std::string send(std::string_view request) { return exchange(port_, request); }

  // A live grant put straight into the state; returns its access token.
  std::string grant(std::string scope = std::string(kDefaultScope)) {
    // The plain token exists only in the caller's hands; the state gets its digest, just as for a
    // token issued over HTTP.
    std::string access = random_token(32);
    IssuedToken t;
    t.access_token_sha256 = sha256_hex(access);
    t.refresh_token_sha256 = sha256_hex(random_token(32));
    // No client is registered under this id, and the token is still accepted at /mcp.
    t.client_id = "sonvale_direct";
    t.client_name = "Direct";
    t.scope = std::move(scope);
    // From milliseconds to seconds: 1'700'000'000'000 / 1000 = 1700000000. The lifetimes added
    // below are in seconds too.
    t.issued_at = kStartMs / 1000;
    t.expires_at = t.issued_at + kAccessTokenLifetime;
    t.refresh_expires_at = t.issued_at + kRefreshTokenLifetime;
    // The guard goes out of scope when the function returns, before the caller can send a request
    // that needs the same state.
    auto locked = handle_->state()->lock();
    (*locked)->grants.tokens.push_back(t);
    return access;
  }

  // Extra header lines follow the Authorization line and must each end in CRLF.
  std::string mcp(std::string_view body, std::string_view token, std::string_view headers = "") {
    return send(
        post("/mcp", body,
             "Authorization: Bearer " + std::string(token) + "\r\n" + std::string(headers)));
  }

  // Members are destroyed in reverse order, so handle_ stops the server before the counters, the
  // clock and the directory it uses are gone. Keep handle_ below them.
  TempDir dir_;
  support::FakeClock clock_{kStartMs};
  std::atomic<int> core_calls_{0};  // fresh data made for a request
  std::atomic<int> tool_calls_{0};
  std::optional<RemoteMcpServerHandle> handle_;
  // Keeps its value after handle_ is reset, which the port test uses to probe the port once the
  // server has gone.
  uint16_t port_ = 0;
};

// Sends each request on its own connection and compares the complete answer, head included. A
// change in header order, JSON key order or error wording therefore fails here.
TEST_F(RemoteServer, RoutesAnswerWithExactBytes) {
  // JSON keys come out in alphabetical order. The resource is the origin from the Host header plus
  // /mcp.
  const std::string prm =
      R"({"authorization_servers":["http://h.test:1"],"bearer_methods_supported":["header"],)"
      R"("resource":"http://h.test:1/mcp","scopes_supported":["mcp:read","mcp:write"]})";
  const std::string asm_doc =
      R"({"authorization_endpoint":"http://127.0.0.1/oauth/authorize",)"
      R"("code_challenge_methods_supported":["S256"],)"
      R"("grant_types_supported":["authorization_code","refresh_token"],)"
      R"("issuer":"http://127.0.0.1","registration_endpoint":"http://127.0.0.1/oauth/register",)"
      R"("response_types_supported":["code"],"scopes_supported":["mcp:read","mcp:write"],)"
      R"("token_endpoint":"http://127.0.0.1/oauth/token",)"
      R"("token_endpoint_auth_methods_supported":["none","client_secret_post","client_secret_basic"]})";
  const std::string no_store = "Cache-Control: no-store\r\n";
  const std::string not_found = json("404 Not Found", R"({"error":"not_found"})");
  struct Case {
    std::string request;
    std::string answer;
  };
  // Methods and header names match in any case, but paths do not: get /health works and GET /MCP
  // is not found. Of forwarded values the first counts, so "https, http" gives https, and
  // X-Forwarded-Host beats Host. A length of 2097153 is one byte over 2 MiB and is refused though
  // no body follows. The header X goes over the head limit because its name comes on top of
  // kMaxHeadBytes characters. The last two requests, a bare line end and nothing at all, get no
  // answer.
  const Case cases[] = {
      {"OPTIONS /anything HTTP/1.1\r\n\r\n", response("204 No Content", "", "", "")},
      {"GET /health HTTP/1.1\r\n\r\n",
       json("200 OK", R"({"ok":true,"server":"sonvale","version":"0.1.0"})")},
      {"get /health HTTP/1.1\r\n\r\n",
       json("200 OK", R"({"ok":true,"server":"sonvale","version":"0.1.0"})")},
      {"GET /MCP HTTP/1.1\r\n\r\n", not_found},
      {"PUT /mcp HTTP/1.1\r\n\r\n", not_found},
      {"POST /nowhere HTTP/1.1\r\n\r\n", not_found},
      {"GET /.well-known/oauth-protected-resource HTTP/1.1\r\nHost: h.test:1\r\n\r\n",
       json("200 OK", prm, no_store)},
      {"GET /.well-known/oauth-protected-resource/mcp HTTP/1.1\r\nhost: h.test:1\r\n\r\n",
       json("200 OK", prm, no_store)},
      {"GET /.well-known/oauth-protected-resourcex HTTP/1.1\r\n\r\n", not_found},
      {"GET /.well-known/oauth-protected-resource HTTP/1.1\r\nX-Forwarded-Proto: https, http\r\n"
       "X-Forwarded-Host: h.test:1\r\nHost: other\r\n\r\n",
       json(
           "200 OK",
           R"({"authorization_servers":["https://h.test:1"],"bearer_methods_supported":["header"],)"
           R"("resource":"https://h.test:1/mcp","scopes_supported":["mcp:read","mcp:write"]})",
           no_store)},
      {"GET /.well-known/openid-configuration HTTP/1.1\r\n\r\n", json("200 OK", asm_doc, no_store)},
      {"GET /.well-known/oauth-authorization-server/mcp HTTP/1.1\r\n\r\n",
       json("200 OK", asm_doc, no_store)},
      {"GET /oauth/authorize?client_id=x HTTP/1.1\r\n\r\n",
       json(
           "400 Bad Request",
           R"({"error":"invalid_request","error_description":"Unsupported response_type (expected code)."})")},
      {post("/oauth/register", "{"),
       json("400 Bad Request",
            R"({"error":"invalid_client_metadata","error_description":"Invalid JSON body"})")},
      {post("/oauth/register", "[]"),
       json(
           "400 Bad Request",
           R"({"error":"invalid_redirect_uri","error_description":"redirect_uris must contain valid https:// or localhost URLs"})")},
      {"DELETE /mcp HTTP/1.1\r\n\r\n",
       json("401 Unauthorized",
            R"({"error":"unauthorized","error_description":"Missing or invalid Bearer token"})",
            challenge("http://127.0.0.1", "Missing or invalid Bearer token"))},
      {post("/mcp", "{}", "Authorization: Bearer \r\n"),
       json("401 Unauthorized",
            R"({"error":"unauthorized","error_description":"Bearer token required"})",
            challenge("http://127.0.0.1", "Bearer token required"))},
      {post("/", "{}", "Authorization: BEARER abc\r\n"),
       json("401 Unauthorized",
            R"({"error":"unauthorized","error_description":"Bearer token required"})",
            challenge("http://127.0.0.1", "Bearer token required"))},
      {"GET /mcp?x=1 HTTP/1.1\r\n\r\n",
       json("401 Unauthorized",
            R"({"error":"unauthorized","error_description":"Bearer token required"})",
            challenge("http://127.0.0.1", "Bearer token required"))},
      {"GET / HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n",
       json("400 Bad Request", R"({"error":"bad_request","error_description":"Body too large"})")},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n",
       json("400 Bad Request",
            R"({"error":"bad_request","error_description":"Invalid chunk size"})")},
      {"GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n",
       json("400 Bad Request",
            R"({"error":"bad_request","error_description":"Headers too large"})")},
      {"\r\n", ""},
      {"", ""},
  };
  // The message shows at most 120 characters, since one of the requests is longer than
  // kMaxHeadBytes.
  for (const auto& c : cases) {
    EXPECT_EQ(send(c.request), c.answer) << c.request.substr(0, 120);
  }
  // None of the requests above, including the unauthorized ones to /mcp, got as far as making MCP
  // data.
  EXPECT_EQ(core_calls_, 0);
}

// With a public URL configured, both the metadata and the challenge header use it, whatever Host
// or X-Forwarded-Host says. The trailing /mcp/ is cut off first, so the resource does not end in
// /mcp/mcp.
TEST_F(RemoteServer, ConfiguredOriginWinsOverHeaders) {
  // Replaces the server that SetUp started; port_ then names the new one.
  start("https://pub.example/mcp/");
  auto r = parse_response(
      send("GET /.well-known/oauth-protected-resource HTTP/1.1\r\nX-Forwarded-Host: evil\r\n\r\n"));
  EXPECT_EQ(
      r.body,
      R"({"authorization_servers":["https://pub.example"],"bearer_methods_supported":["header"],)"
      R"("resource":"https://pub.example/mcp","scopes_supported":["mcp:read","mcp:write"]})");
  auto denied = parse_response(send("DELETE /mcp HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(denied.headers["WWW-Authenticate"],
            "Bearer realm=\"sonvale\", resource_metadata=\"https://pub.example/.well-known/"
            "oauth-protected-resource\", error=\"invalid_token\", error_description=\"Missing or "
            "invalid Bearer token\"");
}

TEST_F(RemoteServer, McpPostAnswersThroughTheCore) {
  std::string token = grant();
  // A message without an id is a notification: it is accepted with 202 and no body, yet the
  // session id still comes back.
  EXPECT_EQ(mcp(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", token,
                "Mcp-Session-Id: sid-1\r\n"),
            response("202 Accepted", "", "Mcp-Session-Id: sid-1\r\n", ""));
  // The header name is matched in any case and sent back in its standard spelling, with the value
  // unchanged.
  EXPECT_EQ(mcp(R"({"jsonrpc":"2.0","id":7,"method":"ping"})", token, "mcp-session-id: s\r\n"),
            json("200 OK", R"({"id":7,"jsonrpc":"2.0","result":{}})",
                 "Mcp-Session-Id: s\r\nCache-Control: no-store\r\n"));

  // In a batch the notification adds nothing to the reply array; a batch made of notifications
  // alone gets 202, like a single one.
  auto batch = parse_response(
      mcp(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"b"}])", token));
  EXPECT_EQ(batch.status, 200);
  EXPECT_EQ(batch.body, R"([{"id":1,"jsonrpc":"2.0","result":{}}])");
  EXPECT_EQ(parse_response(mcp(R"([{"jsonrpc":"2.0","method":"b"}])", token)).status, 202);
  // An empty batch is answered by one error object, not an array, and with status 200 because the
  // JSON itself was readable.
  auto empty = parse_response(mcp("[]", token));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(
      empty.body,
      R"({"error":{"code":-32600,"message":"Invalid Request: empty batch"},"id":null,"jsonrpc":"2.0"})");

  // Text that is no JSON is the case that gets status 400. The id is null as none could be read,
  // and only the start of the message is compared because the parser's own words follow it.
  auto bad = parse_response(mcp("{", token));
  EXPECT_EQ(bad.status_line, "HTTP/1.1 400 Bad Request");
  auto error = support::JsonValue::parse(bad.body);
  ASSERT_TRUE(error.ok());
  EXPECT_EQ(*error->find("error")->find("code")->as_number(),
            support::JsonNumber::of_signed(-32700));
  EXPECT_EQ(error->find("error")->find("message")->as_string()->rfind("Parse error: ", 0), 0u);
  EXPECT_TRUE(error->find("id")->is_null());

  // New sessions get new random ids.
  auto first = parse_response(mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", token));
  auto second = parse_response(mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", token));
  // 36 characters is the length of a UUID in text form, dashes included.
  EXPECT_EQ(first.headers["Mcp-Session-Id"].size(), 36u);
  EXPECT_NE(first.headers["Mcp-Session-Id"], second.headers["Mcp-Session-Id"]);
  // Eight bodies were posted, but the unreadable one fails before any data is made, which leaves
  // 7. The notifications and the empty batch do count.
  EXPECT_EQ(core_calls_, 7);
}

// Calls the endpoint function directly, with no server. With an empty factory even a ping gets an
// internal error that carries its id, while a batch holding just a notification still yields no
// answer at all.
TEST(McpHttpEndpoint, WithoutDataRequestsGetAnInternalError) {
  auto ping = support::JsonValue::parse(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  auto answer = serve_mcp_body(*ping, "/nowhere", McpDataFactory());
  ASSERT_TRUE(answer);
  EXPECT_EQ(
      json_body(*answer),
      R"({"error":{"code":-32603,"message":"Internal error: notes library unavailable"},"id":4,"jsonrpc":"2.0"})");
  auto note = support::JsonValue::parse(R"([{"jsonrpc":"2.0","method":"x"}])");
  EXPECT_FALSE(serve_mcp_body(*note, "/nowhere", McpDataFactory()));
}

// A client's session id is copied into the answer's head, so one with a control character must not
// be echoed: a bare CR could begin a new header line. The request itself is still served, under a
// new id of 36 characters.
TEST_F(RemoteServer, SessionIdsThatCouldSplitTheHeadAreNotEchoed) {
  std::string token = grant();
  for (std::string_view sent : {"zzq\rSet-Cookie: a=b", "zzq\x01", "zzq\x7f"}) {
    std::string raw = mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", token,
                          "Mcp-Session-Id: " + std::string(sent) + "\r\n");
    auto r = parse_response(raw);
    EXPECT_EQ(r.status, 200);
    // The raw bytes are searched as well as the parsed headers, so a leak is noticed wherever it
    // lands. The marker zzq shows that no part of the sent id was kept.
    EXPECT_EQ(raw.find("Set-Cookie"), std::string::npos);
    EXPECT_EQ(r.headers["Mcp-Session-Id"].size(), 36u);
    EXPECT_EQ(raw.find("zzq"), std::string::npos);
  }
}

// A writing tool called without mcp:write is refused before the tool runs. A single call gets HTTP
// 403 with a challenge, but in a batch the refusal becomes a JSON-RPC error inside a 200 answer.
// The tool counter shows after each stage which calls really ran.
TEST_F(RemoteServer, TokensLackingWriteScopeCallOnlyReadTools) {
  const std::string propose =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"propose_action","arguments":{}}})";
  const std::string search =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":"x"}}})";
  const std::string misspelt =
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"propose_actoin","arguments":{}}})";
  const std::string propose_note =
      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"propose_action","arguments":{}}})";
  std::string reader = grant("mcp:read");
  auto refused = parse_response(mcp(propose, reader));
  EXPECT_EQ(refused.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(
      refused.body,
      R"({"error":"insufficient_scope","error_description":"This token's scope does not include mcp:write"})");
  const std::string& challenge = refused.headers["WWW-Authenticate"];
  EXPECT_NE(challenge.find("error=\"insufficient_scope\""), std::string::npos) << challenge;
  EXPECT_NE(
      challenge.find("resource_metadata=\"http://127.0.0.1/.well-known/oauth-protected-resource\""),
      std::string::npos)
      << challenge;
  EXPECT_EQ(tool_calls_, 0);

  // In a batch only the writing call is refused; the others are answered.
  auto batch = parse_response(mcp("[" + search + "," + propose + "," + propose_note + "]", reader));
  EXPECT_EQ(batch.status, 200);
  auto answers = support::JsonValue::parse(batch.body);
  ASSERT_TRUE(answers.ok() && answers->as_array()) << batch.body;
  // Three messages, two answers: the notification gets none, even though it was refused. Answers
  // keep the batch's order, so id 2 comes before id 1.
  ASSERT_EQ(answers->as_array()->size(), 2u) << batch.body;
  EXPECT_EQ(
      write_reply((*answers->as_array())[1]),
      R"({"error":{"code":-32001,"message":"Insufficient scope: This token's scope does not include mcp:write"},"id":1,"jsonrpc":"2.0"})");
  EXPECT_NE(write_reply((*answers->as_array())[0]).find(R"("id":2)"), std::string::npos);
  // Only the search ran; neither the refused call nor the refused notification reached the tool.
  EXPECT_EQ(tool_calls_, 1);

  // A name that is no tool is the tool call's to answer, not a scope refusal.
  EXPECT_EQ(parse_response(mcp(misspelt, reader)).status, 200);
  EXPECT_EQ(parse_response(mcp(search, reader)).status, 200);
  EXPECT_EQ(parse_response(mcp(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})", reader)).status,
            200);
  // Writing works with both scopes and also with mcp:write alone; a token need not hold mcp:read
  // to post.
  EXPECT_EQ(parse_response(mcp(propose, grant())).status, 200);
  EXPECT_EQ(parse_response(mcp(propose, grant("mcp:write"))).status, 200);
  // The 1 from the batch, plus the misspelt call, the search and the two permitted proposals,
  // makes 5. Listing the tools calls none.
  EXPECT_EQ(tool_calls_, 5);
}

TEST_F(RemoteServer, ExpiredAndUnknownTokensAreRefused) {
  std::string token = grant();
  // Spaces around the token are trimmed. The DELETE succeeds with 204 and does not end the grant:
  // the record is still there at the end of the test.
  EXPECT_EQ(
      parse_response(send("DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer  " + token + " \r\n\r\n"))
          .status,
      204);
  EXPECT_EQ(parse_response(send("DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n")).status,
            401);
  // Seconds to milliseconds, and exactly one lifetime: 1700000000 + 2592000 = 1702592000, which
  // equals expires_at. A token is thus already refused in the second at which it expires.
  clock_.advance(kAccessTokenLifetime * 1000);
  EXPECT_EQ(parse_response(send("DELETE / HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"))
                .status,
            401);
  // Its refresh token still lives, so the record stays.
  auto locked = handle_->state()->lock();
  EXPECT_EQ((*locked)->grants.tokens.size(), 1u);
}

TEST_F(RemoteServer, GetOpensAKeepAliveStreamOnlyForEventStreams) {
  std::string token = grant();
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  const std::string text =
      "Use POST /mcp for JSON-RPC requests or Accept: text/event-stream for SSE.";
  ASSERT_EQ(text.size(), 73u);
  // The token is valid here, so the 405 is purely about the Accept header; without a token the
  // same GET gets 401.
  EXPECT_EQ(
      send("GET /mcp HTTP/1.1\r\nAccept: application/json\r\n" + auth + "\r\n"),
      response("405 Method Not Allowed", "text/plain", "Allow: POST, DELETE, OPTIONS\r\n", text));

  // A Connection is kept open by hand, because this answer has no Content-Length and does not end
  // while the server runs. The media type is found within a list and in any case.
  Connection c(port_);
  c.send(
      "GET / HTTP/1.1\r\nAccept: application/json, Text/Event-Stream\r\n"
      "Mcp-Session-Id: live\r\n" +
      auth + "\r\n");
  // Waiting for two keep-alives in a row shows that they repeat and are not sent just once.
  std::string got = c.read_until(": keepalive\n\n: keepalive\n\n");
  EXPECT_EQ(got,
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
            "Connection: keep-alive\r\nMcp-Session-Id: live\r\nAccess-Control-Allow-Origin: *\r\n"
            "\r\n: sonvale-mcp stream connected\n\n: keepalive\n\n: keepalive\n\n");
  // Stopping the server ends the stream.
  auto started = std::chrono::steady_clock::now();
  handle_.reset();
  std::string rest = c.read_all();
  // More keep-alives may have been sent before the stop. This compares against a set of
  // characters, so a keep-alive cut off in the middle passes too, but any other text, such as an
  // error answer, would not.
  EXPECT_EQ(rest.find_first_not_of(": keepalive\n"), std::string::npos) << rest;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// Three clients stall at different points: before the first byte, inside the head, and before the
// body. Each gets a 400 once the 300 ms socket time-out has passed, and the wording tells which
// read gave up. Error 11 is EAGAIN on Linux, which a timed-out socket read returns.
TEST_F(RemoteServer, SlowClientsTimeOut) {
  Connection silent(port_);
  // The x in the raw string's delimiter is needed: the text contains a bracket followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(
      silent.read_all(),
      json(
          "400 Bad Request",
          R"x({"error":"bad_request","error_description":"read error: Resource temporarily unavailable (os error 11)"})x"));
  Connection half(port_);
  half.send("GET /health HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(
      half.read_all(),
      json(
          "400 Bad Request",
          R"x({"error":"bad_request","error_description":"header read error: Resource temporarily unavailable (os error 11)"})x"));
  Connection body(port_);
  // The first 70 bytes are exactly the head: 31 for the request line, 17 for Host, 20 for
  // Content-Length and 2 for the blank line. The promised 20 bytes of body never come.
  body.send(post("/oauth/register", "{\"redirect_uris\":[]}").substr(0, 70));
  EXPECT_EQ(
      parse_response(body.read_all()).body,
      R"x({"error":"bad_request","error_description":"body read error: Resource temporarily unavailable (os error 11)"})x");
}

TEST_F(RemoteServer, BurstOfConcurrentConnections) {
  constexpr int kClients = 48;
  // Sized before the threads start, so each one writes its own element and the vector never moves;
  // no lock is needed.
  std::vector<std::string> answers(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The index is captured by value because the loop goes on changing i while the thread runs.
    clients.emplace_back([&, i] { answers[i] = send("GET /health HTTP/1.1\r\n\r\n"); });
  }
  for (auto& t : clients) t.join();
  for (const auto& a : answers) {
    EXPECT_EQ(a, json("200 OK", R"({"ok":true,"server":"sonvale","version":"0.1.0"})"));
  }
}

// Counts by name across the whole process, so threads left from an earlier server are included.
// Callers compare with a count taken beforehand, not with zero.
size_t connection_threads() {
  size_t n = 0;
  for (const auto& name : support::running_thread_names()) n += name == "sonvale.mcp-conn";
  return n;
}

// One client after another is served by the thread of the one before; the
// idle thread ends after its linger.
TEST_F(RemoteServer, FinishedConnectionThreadsServeTheNextConnections) {
  // Longer than the 300 ms linger set in start(), so the baseline below is not inflated by threads
  // about to end.
  std::this_thread::sleep_for(400ms);  // idle threads of earlier servers end
  const size_t before = connection_threads();
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(send("GET /health HTTP/1.1\r\n\r\n"),
              json("200 OK", R"({"ok":true,"server":"sonvale","version":"0.1.0"})"));
  }
  // Gives the thread of the last connection a moment to finish and go back to waiting.
  std::this_thread::sleep_for(20ms);
  const size_t after = connection_threads();
  EXPECT_GE(after, before + 1);  // waiting for the next connection
  // The slack allows for a client that connects before the previous thread is free again. A new
  // thread for each connection would give about before + 30.
  EXPECT_LE(after, before + 5);  // not one per connection
  auto idle_since = std::chrono::steady_clock::now();
  // Polls instead of sleeping for the linger, with 3 s as the limit, so a slow machine does not
  // fail the test.
  while (connection_threads() > before && std::chrono::steady_clock::now() - idle_since < 3s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(connection_threads(), before);
}

// Like connection_threads(), but it also counts the threads named sonvale.remote-mcp, so that
// shutdown is checked for the whole server.
size_t server_threads() {
  size_t n = 0;
  for (const auto& name : support::running_thread_names()) {
    n += name == "sonvale.mcp-conn" || name == "sonvale.remote-mcp";
  }
  return n;
}

// Dropping the handle waits for every thread of the server, and a client
// that is still being read, however long the socket time-out, is cut rather
// than waited for.
TEST_F(RemoteServer, DroppingTheHandleEndsEveryServerThread) {
  // The fixture's own server has to be gone before the baseline is taken; otherwise its threads
  // would be counted in before and missing at the end.
  handle_.reset();
  const size_t before = server_threads();
  RemoteServerOptions options;
  // Twice the 60 s allowed below, so a drop that waited for the reads to time out would fail the
  // test.
  options.timings.socket_timeout = 120s;
  options.clock = &clock_;
  auto started = RemoteMcpServerHandle::start(dir_.path(), "127.0.0.1:0", "",
                                              "SONVALE-TEST-CODE-0001", options);
  ASSERT_TRUE(started.ok()) << started.error();
  handle_.emplace(std::move(started).value());
  port_ = port_of(handle_->address());
  // A finished request first, so that a thread that has already served a client is part of what
  // the drop must end.
  EXPECT_EQ(send("GET /health HTTP/1.1\r\n\r\n"),
            json("200 OK", R"({"ok":true,"server":"sonvale","version":"0.1.0"})"));
  Connection silent(port_);
  Connection half(port_);
  half.send("GET /health HTTP/1.1\r\nHost: x\r\n");
  const auto waiting = std::chrono::steady_clock::now();
  // The drop proves something only if connections are being served by then, so wait for at least
  // two connection threads.
  while (connection_threads() < 2 && std::chrono::steady_clock::now() - waiting < 5s) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(connection_threads(), 2u);

  const auto dropped = std::chrono::steady_clock::now();
  handle_.reset();
  // Checked at once, with no polling: the threads must have ended by the time reset() returns.
  EXPECT_EQ(server_threads(), before);
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 60s);
  // A cut client gets no bytes at all, unlike one that times out, which is sent a 400.
  EXPECT_EQ(silent.read_all(), "");
  EXPECT_EQ(half.read_all(), "");
}

// Tries the port with a plain socket, without SO_REUSEADDR, so the bind fails as long as a
// listener holds the port. The socket is closed again at once, and a successful probe does not
// keep the port taken.
bool can_bind(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST_F(RemoteServer, DroppingTheHandleFreesThePortPromptly) {
  // Shows that the probe does notice a running server; without this the later success would mean
  // little.
  EXPECT_FALSE(can_bind(port_));
  auto dropped = std::chrono::steady_clock::now();
  handle_.reset();
  // The loop may run for 2 s, longer than the 500 ms allowed below, so a slow release is reported
  // as slow and not as a port that stayed taken.
  while (!can_bind(port_) && std::chrono::steady_clock::now() - dropped < 2s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(can_bind(port_));
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 500ms);
}

// The fixture's server already holds the port, so a second start on it must fail. The blocking
// variant returns the same text instead of blocking, because it fails before it begins to serve.
// Error 98 is EADDRINUSE on Linux, and an address that cannot be read gets its own wording after
// the same prefix.
TEST_F(RemoteServer, StartFailuresAreTexts) {
  std::string taken = "127.0.0.1:" + std::to_string(port_);
  auto twice = RemoteMcpServerHandle::start(dir_.path(), taken, "", "");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "Failed to bind " + taken + ": Address already in use (os error 98)");
  auto blocking = run_http_server_blocking(dir_.path(), taken, "", "");
  ASSERT_FALSE(blocking.ok());
  EXPECT_EQ(blocking.error(), twice.error());
  auto nonsense = RemoteMcpServerHandle::start(dir_.path(), "nonsense", "", "");
  ASSERT_FALSE(nonsense.ok());
  EXPECT_EQ(nonsense.error(), "Failed to bind nonsense: invalid socket address");
}

// Runs the foreground server on a thread and reads its start-up lines through a pipe. The port is
// learned from the first line, as a user would learn it, and then used for real requests.
TEST(RemoteServerForeground, WritesItsLinesAndServes) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A stdio stream on a pipe is fully buffered, so the lines arrive at the other end only if the
  // server flushes them.
  std::FILE* log = ::fdopen(fds[1], "w");
  // The foreground server never returns; its thread ends with the process.
  std::thread([&dir, log] {
    auto r = run_http_server_blocking(dir.path(), "127.0.0.1:0", " https://pub.example/mcp ",
                                      "SONVALE-FORE-GRND-0001", RemoteServerOptions{}, log);
    // Reached only if the server returns, which for a running server is itself the failure; the
    // message tells a plain return from an error.
    ADD_FAILURE() << (r.ok() ? "returned" : r.error());
  }).detach();
  std::FILE* in = ::fdopen(fds[0], "r");
  char line[256];
  std::vector<std::string> lines;
  // fgets waits for each line and stops the loop if the writing end is closed, so a failed start
  // does not hang here.
  for (int i = 0; i < 3 && std::fgets(line, sizeof line, in); ++i) lines.emplace_back(line);
  ASSERT_EQ(lines.size(), 3u);
  const std::string prefix = "sonvale-mcp Streamable HTTP listening on http://127.0.0.1:";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  // The configured URL had spaces and its own /mcp; both are removed before /mcp is added once.
  EXPECT_EQ(lines[1], "MCP endpoint: https://pub.example/mcp\n");
  EXPECT_EQ(lines[2], "OAuth Access Code: SONVALE-FORE-GRND-0001\n");
  // stoi stops at the first character that is no digit, so the line end after the port does no
  // harm.
  uint16_t port = static_cast<uint16_t>(std::stoi(lines[0].substr(prefix.size())));
  EXPECT_EQ(parse_response(exchange(port, "GET /health HTTP/1.1\r\n\r\n")).status, 200);
  auto r = parse_response(exchange(port, "GET /.well-known/openid-configuration HTTP/1.1\r\n\r\n"));
  EXPECT_NE(r.body.find(R"("issuer":"https://pub.example")"), std::string::npos);
}

// Register, approve on the page, exchange the code, call /mcp, refresh.
TEST_F(RemoteServer, WholeOAuthFlow) {
  // The body is read as JSON despite its text/plain type. The number among the redirect URIs is
  // dropped, the name is trimmed, and the unknown grant type is replaced by the server's own list.
  auto reg = parse_response(send(post(
      "/oauth/register",
      R"({"redirect_uris":["http://localhost:7777/cb",5],"client_name":"  Agent <One> ","grant_types":["x"]})",
      "Content-Type: text/plain\r\n")));
  ASSERT_EQ(reg.status_line, "HTTP/1.1 201 Created");
  auto client = support::JsonValue::parse(reg.body);
  ASSERT_TRUE(client.ok());
  std::string client_id = *client->find("client_id")->as_string();
  // 8 characters of prefix and 22 of random text.
  EXPECT_EQ(client_id.size(), 30u);
  EXPECT_EQ(client_id.rfind("sonvale_", 0), 0u);
  // A client whose auth method is none is public, so no secret is made for it.
  EXPECT_EQ(client->find("client_secret"), nullptr);
  EXPECT_EQ(
      reg.body,
      R"({"client_id":")" + client_id +
          R"(","client_id_issued_at":1700000000,)"
          R"("client_name":"Agent <One>","grant_types":["authorization_code","refresh_token"],)"
          R"("redirect_uris":["http://localhost:7777/cb"],"response_types":["code"],)"
          R"("token_endpoint_auth_method":"none"})");

  const std::string verifier = "a-verifier-of-the-client-that-is-long-enough-1234";
  // Used both as the query of the GET and as the form body of the POSTs, as the page's form would
  // send it. The state decodes to s"t, a quote that must be escaped in the HTML and encoded again
  // in the redirect.
  const std::string query = "response_type=code&client_id=" + client_id +
                            "&redirect_uri=http%3A%2F%2Flocalhost%3A7777%2Fcb&code_challenge=" +
                            pkce_s256_challenge(verifier) +
                            "&code_challenge_method=S256&state=s%22t&scope=mcp%3Aread+mcp%3Awrite";
  auto page = parse_response(send("GET /oauth/authorize?" + query + " HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(page.headers["Cache-Control"], "no-store");
  // The client chose its own name, so its angle brackets must reach the page as entities and not
  // as markup.
  EXPECT_NE(page.body.find("<h1>Authorize Agent &lt;One&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.body.find(R"(name="state" value="s&quot;t")"), std::string::npos);
  EXPECT_EQ(page.body.find("class=\"err\""), std::string::npos);

  // The right code in lower case is refused, so the comparison heeds case. The failed try does not
  // prevent the approval further down.
  auto wrong =
      parse_response(send(post("/oauth/authorize", query + "&access_code=sonvale-test-code-0001")));
  EXPECT_EQ(wrong.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_NE(wrong.body.find("Invalid Sonvale Access Code."), std::string::npos);

  // Denying needs no access code. The client still learns of it by redirect, with its state
  // returned.
  auto denied = parse_response(send(post("/oauth/authorize", query + "&decision=deny")));
  EXPECT_EQ(denied.status_line, "HTTP/1.1 302 Found");
  EXPECT_EQ(denied.headers["Location"], "http://localhost:7777/cb?error=access_denied&state=s%22t");

  // In a form a plus sign is a space, so the code arrives with a space on each side and is
  // accepted after trimming.
  auto approved = parse_response(send(
      post("/oauth/authorize", query + "&access_code=+SONVALE-TEST-CODE-0001+&decision=approve")));
  ASSERT_EQ(approved.status, 302) << approved.body;
  EXPECT_TRUE(approved.body.empty());
  std::string location = approved.headers["Location"];
  const std::string start = "http://localhost:7777/cb?code=";
  ASSERT_EQ(location.rfind(start, 0), 0u);
  // The tail &state=s%22t is 7 + 5 = 12 characters; the same 12 is taken off below to cut the code
  // out of the location.
  ASSERT_EQ(location.substr(location.size() - 12), "&state=s%22t");
  std::string code =
      support::JsonValue::parse(
          "\"" + location.substr(start.size(), location.size() - start.size() - 12) + "\"")
          ->as_string()
          ->c_str();
  // The dash and the underscore may arrive percent-encoded, so they are put back. Each replacement
  // turns three characters into one, which means the loop ends.
  for (auto [from, to] : {std::pair{"%2D", "-"}, std::pair{"%5F", "_"}}) {
    for (size_t p; (p = code.find(from)) != std::string::npos;) code.replace(p, 3, to);
  }
  ASSERT_EQ(code.size(), 32u);

  // The redirect URI and the verifier must be those of the authorize request: the server hashes
  // the verifier and compares it with the challenge sent then.
  auto tokens = parse_response(
      send(post("/oauth/token",
                "grant_type=authorization_code&code=" + code +
                    "&redirect_uri=http%3A%2F%2Flocalhost%3A7777%2Fcb&code_verifier=" + verifier +
                    "&client_id=" + client_id,
                "Content-Type: application/x-www-form-urlencoded\r\n")));
  ASSERT_EQ(tokens.status, 200) << tokens.body;
  EXPECT_EQ(tokens.headers["Cache-Control"], "no-store");
  EXPECT_EQ(tokens.headers["Pragma"], "no-cache");
  auto pair = support::JsonValue::parse(tokens.body);
  std::string access = *pair->find("access_token")->as_string();
  std::string refresh = *pair->find("refresh_token")->as_string();
  EXPECT_EQ(access.size(), 43u);
  // 2592000 seconds is 30 days of 86400. The scope is the one asked for on the page.
  EXPECT_EQ(tokens.body, R"({"access_token":")" + access +
                             R"(","expires_in":2592000,"refresh_token":")" + refresh +
                             R"(","scope":"mcp:read mcp:write","token_type":"Bearer"})");
  // Shows that the flow's token carries the write scope, and that a text id comes back as text.
  auto answer = parse_response(mcp(
      R"({"jsonrpc":"2.0","id":"q","method":"tools/call","params":{"name":"propose_action","arguments":{}}})",
      access));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(
      answer.body,
      R"({"id":"q","jsonrpc":"2.0","result":{"content":[{"text":"ran propose_action","type":"text"}],"isError":false}})");

  // The token endpoint takes JSON as well as a form, and this refresh names no client_id.
  auto rotated = parse_response(send(
      post("/oauth/token", R"({"grant_type":"refresh_token","refresh_token":")" + refresh + "\"}",
           "Content-Type: application/json\r\n")));
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  auto next = support::JsonValue::parse(rotated.body);
  std::string access2 = *next->find("access_token")->as_string();
  std::string refresh2 = *next->find("refresh_token")->as_string();
  EXPECT_NE(access2, access);
  // A refresh replaces the access token at once, although the old one had most of its 30 days
  // left.
  EXPECT_EQ(parse_response(mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", access)).status, 401);
  EXPECT_EQ(parse_response(mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", access2)).status, 200);

  // Only digests reach the disk, in a file only its owner may read.
  const auto file = std::filesystem::path(dir_.path()) / "remote_mcp_oauth.json";
  std::string stored = *support::read_file(file);
  for (const std::string& secret : {access, refresh, access2, refresh2, code}) {
    EXPECT_EQ(stored.find(secret), std::string::npos);
  }
  // Finding the digest of the newest refresh token shows that the file is up to date, so the
  // absence of the secrets above means something.
  EXPECT_NE(stored.find(sha256_hex(refresh2)), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Loads the same directory as a restart would. A single token record shows that the refresh
  // replaced the old one and did not add another.
  auto reloaded = ServerState::load(dir_.path(), "", "");
  ASSERT_EQ(reloaded.grants.tokens.size(), 1u);
  EXPECT_EQ(reloaded.grants.tokens[0].client_name, "Agent <One>");
  EXPECT_EQ(reloaded.grants.clients.count(client_id), 1u);

  // The code is spent; presented again it also revokes what it gave, through
  // the rotation.
  EXPECT_EQ(
      parse_response(send(post("/oauth/token", "grant_type=authorization_code&code=" + code +
                                                   "&redirect_uri=http://localhost:7777/cb"
                                                   "&code_verifier=" +
                                                   verifier)))
          .body,
      R"({"error":"invalid_grant","error_description":"Invalid or expired authorization code"})");
  // Has to stay the last step, as it ends the grant that the checks above depend on.
  EXPECT_EQ(parse_response(mcp(R"({"jsonrpc":"2.0","id":1,"method":"x"})", access2)).status, 401);
}

}  // namespace
}  // namespace sonvale

#include <fstream>

#include "data/mcp/notes_mcp_data.h"

namespace sonvale {
namespace {

// POST /mcp over the real notes data: each request reads the data directory
// afresh, so a meeting saved between two requests is seen by the second.
TEST_F(RemoteServer, McpPostReadsTheDataDirectoryAfresh) {
  // The fixture's server answers from FakeData, so it is replaced by one that reads real notes
  // from the same directory.
  handle_.reset();
  RemoteServerOptions options;
  options.clock = &clock_;
  options.mcp_data = make_notes_mcp_data;
  auto started = RemoteMcpServerHandle::start(dir_.path(), "127.0.0.1:0", "",
                                              "SONVALE-TEST-CODE-0001", options);
  ASSERT_TRUE(started.ok()) << started.error();
  handle_.emplace(std::move(started).value());
  port_ = port_of(handle_->address());
  // Must come after the restart, since grant() writes into the state of whichever server handle_
  // holds at the time.
  std::string token = grant();
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_meetings"}})";
  auto before = parse_response(mcp(call, token));
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body.find("Planning"), std::string::npos) << before.body;
  std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "Meetings");
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before the next request reads it.
  std::ofstream(std::filesystem::path(dir_.path()) / "Meetings" /
                "A1B2C3D4-0000-4000-8000-00000000000F.json")
      << R"({"id":"A1B2C3D4-0000-4000-8000-00000000000F","title":"Planning","platform":"","startedAt":600,"lines":[]})";
  // Same server, same token and same call as before; the new file is the one thing that changed.
  auto after = parse_response(mcp(call, token));
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(after.body.find("Planning"), std::string::npos) << after.body;
  // The title alone could also appear in an error text, so the call's success is checked
  // separately.
  EXPECT_NE(after.body.find(R"("isError":false)"), std::string::npos) << after.body;
}

}  // namespace
}  // namespace sonvale
