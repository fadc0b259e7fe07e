/*
 * Runs the real tunnel client against scripted relays on the loopback address. Each FakeRelay
 * handler plays the relay's side on its own thread, while the test starts a TunnelHandle and polls
 * its status, or variables shared with the handler, until the expected result shows. The handle is
 * declared after the relay and so goes first: its destructor stops the tunnel, which ends the
 * connection and releases a handler waiting in read_frame, so that the relay can be joined. The
 * claim tests call claim_tunnel directly, and one test runs claim and tunnel together over TLS.
 */
#include "data/tunnel/relay_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "data/tunnel/testing/fake_relay.h"
#include "support/base64.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;

// Waits shrink to milliseconds, but quiet_before_ping stays at 10 s so that no ping turns up in
// tests that don't expect one. Tests about pings change the fields they need.
TunnelOptions fast() {
  TunnelOptions o;
  o.timing.poll = 20ms;
  o.timing.quiet_before_ping = 10s;
  o.timing.heartbeat = 300ms;
  o.timing.after_session = 20ms;
  o.timing.refused_wait = 50ms;
  o.timing.backoff = {10ms, 20ms, 40ms, 80ms, 150ms};
  o.timing.backoff_after_session = 20ms;
  o.timing.stop_poll = 5ms;
  return o;
}

// Checks up to 500 times with 10 ms pauses, about 5 seconds, then once more. A condition that
// holds early returns early, so the limit costs time only when a test fails.
bool eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 500; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return check();
}

TEST(RelayTunnel, ServesRequestsAnswersPingsAndStops) {
  std::mutex m;
  std::vector<std::string> seen;
  std::string head_seen;
  FakeRelay relay([&](RelayConnection& c, int) {
    std::string head = c.read_head();
    {
      // The handler runs on the relay's thread, so what it shares with the test is written under
      // the mutex.
      std::lock_guard<std::mutex> lock(m);
      head_seen = head;
    }
    c.accept_upgrade(head);
    c.send_frame(1, R"({"type":"ready"})");
    c.send_frame(9, "hi");
    auto pong = c.read_frame();
    // Neither this text nor the binary frame may end the session; the request sent after them must
    // still be answered.
    c.send_frame(1, "not json");
    c.send_frame(2, "binary is ignored");
    // A request split over a text frame and a continuation.
    std::string req =
        R"({"type":"req","id":"r1","path":"/health","headers":[["A","1"],["bad"],5],"body_b64":")" +
        support::base64_encode("{}") + R"("})";
    // Ten bytes are too few to parse as JSON, so the request can only be served if the tunnel
    // joins both frames first.
    c.send_raw(RelayConnection::frame(1, req.substr(0, 10), false) +
               RelayConnection::frame(0, req.substr(10)));
    auto res = c.read_frame();
    {
      std::lock_guard<std::mutex> lock(m);
      // Both entries are added under one lock, so a size of 2 means that the pong and the response
      // are in place.
      seen.push_back(std::to_string(pong.first) + ":" + pong.second);
      seen.push_back(std::to_string(res.first) + ":" + res.second);
    }
    c.read_frame();  // the close frame when the handle is dropped
  });
  std::vector<TunnelRequest> requests;
  TunnelDispatcher dispatch = [&](const TunnelRequest& r) {
    // No lock is needed here, as the test reads `requests` only after the handle's destructor has
    // waited for the tunnel's thread.
    requests.push_back(r);
    return TunnelDispatchResponse{
        {{"Content-Type", "application/json"}}, "{\"ok\":true}", 200, false};
  };
  std::shared_ptr<TunnelRuntimeStatus> status;
  {
    auto handle = TunnelHandle::start(relay.base(), "team", "secret-1", dispatch, fast());
    ASSERT_TRUE(handle.has_thread());
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(m);
      return seen.size() == 2;
    }));
    // The handler is still blocked in its last read_frame, which keeps the connection open and the
    // state Connected.
    EXPECT_EQ(handle.status().state, TunnelState::Connected) << handle.status().message;
  }
  // Opcode 10 is the pong, and it must carry the ping's own payload back.
  EXPECT_EQ(seen[0], "10:hi");
  // The response is compared as a whole string, so its keys must come out in alphabetical order.
  // The body travels as base64 and the id is the request's.
  EXPECT_EQ(
      seen[1],
      std::string("1:") + R"({"body_b64":")" + support::base64_encode("{\"ok\":true}") +
          R"(","headers":[["Content-Type","application/json"]],"id":"r1","sse":false,"status":200,"type":"res"})");
  ASSERT_EQ(requests.size(), 1u);
  // The request named no method, so GET is filled in.
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "{}");
  // Only ["A","1"] is a name with a value; the one-element list and the number 5 are left out
  // without refusing the request.
  ASSERT_EQ(requests[0].headers.size(), 1u);
  EXPECT_EQ(RelayConnection::header(head_seen, "X-Sonvale-Tunnel-Secret"), "secret-1");
  EXPECT_EQ(head_seen.substr(0, head_seen.find("\r\n")), "GET /_sonvale/tunnel HTTP/1.1");
}

TEST(RelayTunnel, HeartbeatTimeoutReconnects) {
  std::atomic<int> connections{0};
  FakeRelay relay([&](RelayConnection& c, int) {
    ++connections;
    c.accept_upgrade(c.read_head());
    c.read_frame();  // the ping, never answered
    // Returns once the tunnel gives up on the connection. The relay serves one client at a time,
    // so the reconnect can't be accepted before that.
    c.read_frame();
  });
  TunnelOptions o = fast();
  // Makes the tunnel ping after 30 ms of silence, and the 300 ms heartbeat from fast() then runs
  // out without an answer.
  o.timing.quiet_before_ping = 30ms;
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, o);
  EXPECT_TRUE(eventually([&] { return connections.load() >= 2; }));
  // The message may be replaced by the next attempt between two polls, so a third connection is
  // accepted as proof too.
  EXPECT_TRUE(eventually([&] {
    return handle.status().message == "Tunnel heartbeat timed out, reconnecting\u2026" ||
           connections.load() >= 3;
  }));
}

TEST(RelayTunnel, WallClockJumpForcesAPing) {
  support::FakeClock wall(1000000);
  std::atomic<bool> pinged{false};
  std::atomic<bool> upgraded{false};
  FakeRelay relay([&](RelayConnection& c, int) {
    c.accept_upgrade(c.read_head());
    upgraded = true;
    auto f = c.read_frame();
    // The tunnel's own ping is a JSON text message, opcode 1, and not the WebSocket ping with
    // opcode 9.
    if (f.first == 1 && f.second == R"({"type":"ping"})") pinged = true;
    c.read_frame();
  });
  TunnelOptions o = fast();
  o.wall_clock = &wall;
  // Longer than `eventually` waits, so the unanswered ping doesn't end the session while the test
  // is looking.
  o.timing.heartbeat = 10s;
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, o);
  ASSERT_TRUE(eventually([&] { return upgraded.load(); }));
  // Covers several polls of 20 ms with the wall clock standing still, which must not cause a ping.
  // `upgraded` is set just after the 101 is sent, so the pause also gives the tunnel time to begin
  // its session before the jump.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pinged.load());
  // The jump is beyond wall_jump_seconds, which fast() leaves at its default of 25, while the 10 s
  // quiet time is still far from over.
  wall.advance(26000);  // the machine slept
  EXPECT_TRUE(eventually([&] { return pinged.load(); }));
}

TEST(RelayTunnel, RefusedUpgradesAndBadAccept) {
  // 401 and 404 put the tunnel in Error, whereas a 500 counts as passing trouble and shows
  // Reconnecting. A 101 alone isn't enough either: "nope" doesn't match the key that the client
  // sent.
  for (auto [answer, state, message] :
       std::initializer_list<std::tuple<std::string, TunnelState, const char*>>{
           {"HTTP/1.1 401 Unauthorized\r\n\r\n", TunnelState::Error,
            "Tunnel upgrade rejected (HTTP 401)"},
           {"HTTP/1.1 404 Not Found\r\n\r\n", TunnelState::Error,
            "Tunnel upgrade rejected (HTTP 404)"},
           {"HTTP/1.1 500 Oops\r\n\r\n", TunnelState::Reconnecting,
            "Tunnel upgrade rejected (HTTP 500)"},
           {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: nope\r\n\r\n",
            TunnelState::Reconnecting, "Tunnel upgrade rejected (bad Sec-WebSocket-Accept)"}}) {
    // The init-capture gives the handler its own copy of `answer`, because C++17 lambdas can't
    // capture a structured binding by name.
    FakeRelay relay([&, answer = answer](RelayConnection& c, int) {
      c.read_head();
      c.send_raw(answer);
    });
    auto handle = TunnelHandle::start(
        relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; },
        fast());
    EXPECT_TRUE(eventually([&] {
      return handle.status().state == state && handle.status().message == message;
    })) << tunnel_state_name(handle.status().state)
        << " " << handle.status().message;
  }
}

TEST(RelayTunnel, OversizedMessageEndsTheSession) {
  FakeRelay relay([&](RelayConnection& c, int i) {
    c.accept_upgrade(c.read_head());
    // One byte above the limit. Only the first connection gets it; later ones are upgraded and
    // left idle.
    if (i == 0) c.send_raw(RelayConnection::frame(1, std::string(kMaxWebSocketMessage + 1, 'x')));
    c.read_frame();
  });
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; },
      fast());
  EXPECT_TRUE(eventually([&] {
    return handle.status().message == "WebSocket payload exceeded safety limit";
  })) << handle.status().message;
}

TEST(RelayTunnel, UnreachableRelayStopsPromptly) {
  std::shared_ptr<TunnelRuntimeStatus> status;
  // Taken outside the block, so the time measured includes the destructor, which has to break off
  // a back-off wait and join the thread.
  auto start = std::chrono::steady_clock::now();
  {
    auto handle = TunnelHandle::start(
        "http://127.0.0.1:1", "team", "s",
        [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, fast());
    EXPECT_TRUE(eventually([&] { return handle.status().state == TunnelState::Reconnecting; }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RelayTunnel, SecretTravelsOnlyEncryptedOrLocally) {
  for (auto [url, ok] :
       std::initializer_list<std::pair<const char*, bool>>{{"https://relay.example", true},
                                                           {"http://127.0.0.1:8080", true},
                                                           {"http://localhost", true},
                                                           {"ws://[::1]:9", true},
                                                           {"http://relay.example", false},
                                                           {"ws://10.0.0.1", false}}) {
    EXPECT_EQ(relay_address_may_carry_secret(parse_url(url).value()), ok) << url;
  }
  // claim_tunnel applies the same rule itself and reports a refusal as an error.
  auto refused = claim_tunnel("http://relay.example", "team", "s");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("unencrypted"), std::string::npos);
}

TEST(RelayTunnel, ClaimAnswers) {
  // A 200 is not enough for success; the second answer lacks the addresses and the secret and
  // becomes an error.
  for (
      auto [answer, result] : std::initializer_list<std::pair<std::string, std::string>>{
          {R"({"slug":"team","url":"https://team.r","mcp_url":"https://team.r/mcp","tunnel_secret":"ts"})",
           "team ts"},
          {R"({"slug":"team"})", "Relay returned an incomplete tunnel claim response."},
      }) {
    FakeRelay relay([&, answer = answer](RelayConnection& c, int) {
      c.read_request();
      c.send_raw("HTTP/1.1 200 OK\r\n\r\n" + answer);
    });
    // Extra slashes after the base address and a padded, capitalised name are both tolerated.
    auto r = claim_tunnel(relay.base() + "//", " Team ", "s");
    EXPECT_EQ(r.ok() ? r->slug + " " + r->tunnel_secret : r.error(), result);
  }
  // "message" is preferred to "error", and an answer with neither gets the fixed text.
  for (auto [answer, error] : std::initializer_list<std::pair<std::string, std::string>>{
           {R"({"message":"taken","error":"x"})", "taken"},
           {R"({"error":"bad"})", "bad"},
           {"oops", "Could not claim Sonvale tunnel subdomain."}}) {
    FakeRelay relay([&, answer = answer](RelayConnection& c, int) {
      c.read_request();
      c.send_raw("HTTP/1.1 409 Conflict\r\n\r\n" + answer);
    });
    auto r = claim_tunnel(relay.base(), "team", "s");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), error);
  }
  // The error is the name check's own and not a failed connection, so a bad name is caught before
  // the relay is contacted.
  auto invalid = claim_tunnel("http://127.0.0.1:1", "a_b", "s");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "Use lowercase letters, numbers, and single hyphens only.");
}

}  // namespace
}  // namespace sonvale

#include <cstdlib>
#include <filesystem>

namespace sonvale {
namespace {

// The whole tunnel over TLS: the claim and the WebSocket, against a relay
// whose certificate (for 127.0.0.1) the test makes and alone trusts.
TEST(RelayTunnel, ClaimsAndConnectsOverTls) {
  char pattern[] = "/tmp/tunnel_tls.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, (dir / "cert.pem").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, (dir / "key.pem").c_str(), SSL_FILETYPE_PEM), 1);
  std::atomic<bool> served{false};
  {
    FakeRelay relay(
        [&](RelayConnection& c, int i) {
          // Connection 0 is the claim, and returning closes it, which ends the answer's body.
          // Connection 1 is the tunnel's WebSocket.
          if (i == 0) {
            c.read_request();
            c.send_raw(
                "HTTP/1.1 201 Created\r\n\r\n"
                R"({"slug":"team","url":"u","mcp_url":"m","tunnel_secret":"ts"})");
            return;
          }
          c.accept_upgrade(c.read_head());
          c.send_frame(1, R"({"type":"req","id":"1","path":"/x"})");
          auto res = c.read_frame();
          // The 204 comes from the dispatcher below, so finding it proves a full round trip
          // through TLS.
          served = res.first == 1 && res.second.find(R"("status":204)") != std::string::npos;
          c.read_frame();
        },
        ctx);
    platform::TlsTrust trust{(dir / "cert.pem").string()};
    auto claimed = claim_tunnel(relay.base(), "team", "s", trust);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_EQ(claimed->tunnel_secret, "ts");
    TunnelOptions o = fast();
    // The claim and the tunnel take their trust separately. With the default roots the tunnel
    // would refuse this certificate.
    o.trust = trust;
    auto handle = TunnelHandle::start(
        relay.base(), claimed->slug, claimed->tunnel_secret,
        [](const TunnelRequest&) {
          return TunnelDispatchResponse{{}, "", 204, false};
        },
        o);
    EXPECT_TRUE(eventually([&] { return served.load(); })) << handle.status().message;
  }
  // By now the block has ended and joined the relay's thread, so no connection uses the context
  // any more.
  SSL_CTX_free(ctx);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sonvale

namespace sonvale {
namespace {

TEST(RelayTunnel, RetriesFollowTheBackOffSchedule) {
  std::mutex m;
  std::vector<std::chrono::steady_clock::time_point> attempts;
  FakeRelay relay([&](RelayConnection& c, int) {
    {
      std::lock_guard<std::mutex> lock(m);
      attempts.push_back(std::chrono::steady_clock::now());
    }
    c.read_head();
    // A 500 leaves the tunnel Reconnecting, unlike 401 or 404, so its retries follow the `backoff`
    // list.
    c.send_raw("HTTP/1.1 500 Oops\r\n\r\n");
  });
  TunnelOptions o = fast();
  o.timing.backoff = {40ms, 80ms, 160ms, 320ms, 600ms};
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, o);
  // Seven attempts give the six gaps checked below. The steps add up to 40 + 80 + 160 + 320 + 600
  // + 600 = 1800 ms, well inside the limit of `eventually`.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return attempts.size() >= 7;
  }));
  // The relay is still running and may add attempts, so the lock is held while the gaps are read.
  // Declared last, it is released before the handle and the relay are destroyed, so a handler
  // waiting for it can finish.
  std::lock_guard<std::mutex> lock(m);
  // Each wait is at least its step: 40, 80, 160, 320, then 600 for every further failure.
  const int expected[] = {40, 80, 160, 320, 600, 600};
  for (size_t i = 0; i < 6; ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(attempts[i + 1] - attempts[i])
                   .count();
    // Only the lower bound is checked, since a busy machine can stretch a wait but must not
    // shorten it.
    EXPECT_GE(gap, expected[i]) << "retry " << i;
  }
}

}  // namespace
}  // namespace sonvale
