/*
 * Runs the tunnel client against a scripted relay on loopback, then checks what it sends and the
 * status it reports. FakeRelay accepts connections one at a time and passes each to the test's
 * script with its index, so a reconnect shows up as the next call; RelayConnection does the server
 * half of the upgrade and the framing. Scripts run on the relay's thread and hand results over
 * through a mutex or atomics while the test polls with eventually. A handle has to go before its
 * relay, which ends the connection a script may still be reading.
 */
#include "data/relay_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/base64.h"

namespace sonvale {
namespace {

using namespace std::chrono_literals;

// The relay's side of one connection.
class RelayConnection {
 public:
  explicit RelayConnection(int fd) : fd_(fd) {
    // After 5 seconds without data a receive fails, so a script cannot hang on a silent client;
    // read_frame then reports 255 just as it does on EOF.
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RelayConnection() { close(fd_); }

  // The upgrade request's head.
  std::string read_head() {
    std::string head;
    // One byte at a time, so nothing past the blank line is consumed: a body or a first frame
    // stays in the socket for the next read.
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) head += c;
    return head;
  }
  // A whole request: its head and the body its Content-Length announces.
  std::string read_request() {
    std::string head = read_head();
    std::string length = header(head, "Content-Length");
    std::string body(length.empty() ? 0 : std::stoul(length), '\0');
    read_n(body.data(), body.size());
    return head + body;
  }
  static std::string header(const std::string& head, const std::string& name) {
    size_t at = head.find(name + ": ");
    if (at == std::string::npos) return {};
    size_t start = at + name.size() + 2;
    return head.substr(start, head.find("\r\n", start) - start);
  }
  void accept_upgrade(const std::string& head, const std::string& extra = "") {
    send_raw(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        websocket_accept_for(header(head, "Sec-WebSocket-Key")) + "\r\n\r\n" + extra);
  }
  void send_raw(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Server frames carry no mask, so the payload follows the length directly. Lengths up to 125 fit
  // the second byte, as 126 and 127 announce a 2-byte or 8-byte length, high byte first: 300
  // becomes 126, 1, 44.
  static std::string frame(uint8_t opcode, const std::string& payload, bool fin = true) {
    std::string f;
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() <= 125) {
      f += static_cast<char>(payload.size());
    } else if (payload.size() <= 65535) {
      f += static_cast<char>(126);
      f += static_cast<char>(payload.size() >> 8);
      f += static_cast<char>(payload.size() & 0xFF);
    } else {
      f += static_cast<char>(127);
      for (int s = 56; s >= 0; s -= 8)
        f += static_cast<char>((uint64_t{payload.size()} >> s) & 0xFF);
    }
    return f + payload;
  }
  void send_frame(uint8_t opcode, const std::string& payload) { send_raw(frame(opcode, payload)); }
  // One frame from the client, which must be masked. Opcode 255 on EOF.
  std::pair<uint8_t, std::string> read_frame() {
    unsigned char h[2];
    if (!read_n(reinterpret_cast<char*>(h), 2)) return {255, ""};
    EXPECT_TRUE(h[1] & 0x80) << "client frames are masked";
    uint64_t n = h[1] & 0x7F;
    if (n == 126) {
      unsigned char e[2];
      read_n(reinterpret_cast<char*>(e), 2);
      n = (e[0] << 8) | e[1];
    } else if (n == 127) {
      unsigned char e[8];
      read_n(reinterpret_cast<char*>(e), 8);
      n = 0;
      for (unsigned char b : e) n = (n << 8) | b;
    }
    char mask[4];
    read_n(mask, 4);
    std::string p(n, '\0');
    read_n(p.data(), n);
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(p[i] ^ mask[i % 4]);
    return {h[0] & 0x0F, p};
  }

 private:
  // recv may deliver less than asked for, so this loops until n bytes are in. EOF, an error or the
  // time-out gives false, possibly with the buffer partly filled.
  bool read_n(char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = recv(fd_, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  int fd_;
};

// A relay on 127.0.0.1 that runs `serve` for each connection in turn.
class FakeRelay {
 public:
  explicit FakeRelay(std::function<void(RelayConnection&, int)> serve) : serve_(std::move(serve)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (int i = 0;; ++i) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // Lives for one round, so the connection closes as soon as the script returns; a script
        // that wants it open has to keep reading.
        RelayConnection conn(c);
        serve_(conn, i);
      }
    });
  }
  ~FakeRelay() {
    // Makes a blocked accept fail, which ends the loop. The join then waits for a running script,
    // so a script must not depend on anything that happens after the relay is gone.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::function<void(RelayConnection&, int)> serve_;
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

TunnelOptions fast() {
  TunnelOptions o;
  o.timing.poll = 20ms;
  // Long enough that no ping mixes with the frames a script expects in order; the heartbeat test
  // lowers it.
  o.timing.quiet_before_ping = 10s;
  o.timing.heartbeat = 300ms;
  o.timing.after_session = 20ms;
  o.timing.refused_wait = 50ms;
  o.timing.backoff = {10ms, 20ms, 40ms, 80ms, 150ms};
  o.timing.backoff_after_session = 20ms;
  o.timing.stop_poll = 5ms;
  return o;
}

bool eventually(const std::function<bool()>& check) {
  // Up to 500 checks 10 ms apart, about 5 seconds, and one last look; success returns at once.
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
      std::lock_guard<std::mutex> lock(m);
      head_seen = head;
    }
    c.accept_upgrade(head);
    c.send_frame(1, R"({"type":"ready"})");
    // Opcode 9 is a ping; the answer has to be a pong, opcode 10, with the same payload, hence
    // "10:hi".
    c.send_frame(9, "hi");
    auto pong = c.read_frame();
    // Neither of these may produce an answer or end the session: the next frame read has to be the
    // response to r1.
    c.send_frame(1, "not json");
    c.send_frame(2, "binary is ignored");
    // A request split over a text frame and a continuation.
    std::string req =
        R"({"type":"req","id":"r1","path":"/health","headers":[["A","1"],["bad"],5],"body_b64":")" +
        support::base64_encode("{}") + R"("})";
    // The first 10 bytes go out as text without FIN and the rest as opcode 0 with it, so the
    // client has to join them before parsing.
    c.send_raw(RelayConnection::frame(1, req.substr(0, 10), false) +
               RelayConnection::frame(0, req.substr(10)));
    auto res = c.read_frame();
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(std::to_string(pong.first) + ":" + pong.second);
      seen.push_back(std::to_string(res.first) + ":" + res.second);
    }
    c.read_frame();  // the close frame when the handle is dropped
  });
  std::vector<TunnelRequest> requests;
  TunnelDispatcher dispatch = [&](const TunnelRequest& r) {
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
    EXPECT_EQ(handle.status().state, "connected") << handle.status().message;
  }
  EXPECT_EQ(seen[0], "10:hi");
  EXPECT_EQ(
      seen[1],
      std::string("1:") + R"({"body_b64":")" + support::base64_encode("{\"ok\":true}") +
          R"(","headers":[["Content-Type","application/json"]],"id":"r1","sse":false,"status":200,"type":"res"})");
  ASSERT_EQ(requests.size(), 1u);
  // The request named no method, so GET is the default. Of its three header entries, ["bad"] has
  // no value and 5 is no pair, so one is left.
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "{}");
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
    // Holds the connection open until the client drops it; returning early would cause a reconnect
    // that has nothing to do with the heartbeat.
    c.read_frame();
  });
  TunnelOptions o = fast();
  o.timing.quiet_before_ping = 30ms;
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, o);
  EXPECT_TRUE(eventually([&] { return connections.load() >= 2; }));
  // The message stands until the next attempt changes the status, and a poll every 10 ms can miss
  // it, so a third connection counts as well.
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
    if (f.first == 1 && f.second == R"({"type":"ping"})") pinged = true;
    c.read_frame();
  });
  TunnelOptions o = fast();
  o.wall_clock = &wall;
  // The script never answers the ping, so a long heartbeat keeps the session from timing out
  // during the test.
  o.timing.heartbeat = 10s;
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, o);
  ASSERT_TRUE(eventually([&] { return upgraded.load(); }));
  // Five poll intervals of 20 ms pass without a ping, and the quiet limit is 10 s, so the later
  // ping can be put down to the clock jump.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pinged.load());
  wall.advance(26000);  // the machine slept
  EXPECT_TRUE(eventually([&] { return pinged.load(); }));
}

// A 401 or 404 is reported as an error, while a 500 or a wrong accept value leaves the client
// reconnecting. Status 101 alone is not enough.
TEST(RelayTunnel, RefusedUpgradesAndBadAccept) {
  for (auto [answer, state, message] :
       std::initializer_list<std::tuple<std::string, const char*, const char*>>{
           {"HTTP/1.1 401 Unauthorized\r\n\r\n", "error", "Tunnel upgrade rejected (HTTP 401)"},
           {"HTTP/1.1 404 Not Found\r\n\r\n", "error", "Tunnel upgrade rejected (HTTP 404)"},
           {"HTTP/1.1 500 Oops\r\n\r\n", "reconnecting", "Tunnel upgrade rejected (HTTP 500)"},
           {"HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: nope\r\n\r\n",
            "reconnecting", "Tunnel upgrade rejected (bad Sec-WebSocket-Accept)"}}) {
    FakeRelay relay([&, answer = answer](RelayConnection& c, int) {
      c.read_head();
      c.send_raw(answer);
    });
    auto handle = TunnelHandle::start(
        relay.base(), "team", "s", [](const TunnelRequest&) { return TunnelDispatchResponse{}; },
        fast());
    EXPECT_TRUE(eventually([&] {
      return handle.status().state == state && handle.status().message == message;
    })) << handle.status().state
        << " " << handle.status().message;
  }
}

TEST(RelayTunnel, OversizedMessageEndsTheSession) {
  FakeRelay relay([&](RelayConnection& c, int i) {
    c.accept_upgrade(c.read_head());
    // One byte over the limit, on the first connection alone; later ones are upgraded and left
    // quiet.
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
  auto start = std::chrono::steady_clock::now();
  {
    auto handle = TunnelHandle::start(
        "http://127.0.0.1:1", "team", "s",
        [](const TunnelRequest&) { return TunnelDispatchResponse{}; }, fast());
    EXPECT_TRUE(eventually([&] { return handle.status().state == "reconnecting"; }));
  }
  // The span includes the handle's destruction, so a stop that sat out a long wait would show
  // here.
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
  auto refused = claim_tunnel("http://relay.example", "team", "s");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("unencrypted"), std::string::npos);
}

TEST(RelayTunnel, ClaimAnswers) {
  for (
      auto [answer, result] : std::initializer_list<std::pair<std::string, std::string>>{
          {R"({"slug":"team","url":"https://team.r","mcp_url":"https://team.r/mcp","tunnel_secret":"ts"})",
           "team ts"},
          {R"({"slug":"team"})", "Relay returned an incomplete tunnel claim response."},
      }) {
    FakeRelay relay([&, answer = answer](RelayConnection& c, int) {
      // The body is read too: closing a socket with unread data can reset the connection and lose
      // the answer.
      c.read_request();
      c.send_raw("HTTP/1.1 200 OK\r\n\r\n" + answer);
    });
    // Trailing slashes and the blanks and capital in " Team " are accepted, although the rule in
    // the last case forbids capitals, so the input is normalised first.
    auto r = claim_tunnel(relay.base() + "//", " Team ", "s");
    EXPECT_EQ(r.ok() ? r->slug + " " + r->tunnel_secret : r.error(), result);
  }
  // On a failed claim "message" wins over "error", and a body that is not JSON falls back to a
  // fixed text.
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
  // No relay runs here, so getting the slug error rather than a connection error shows that the
  // check comes first.
  auto invalid = claim_tunnel("http://127.0.0.1:1", "a_b", "s");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "Use lowercase letters, numbers, and single hyphens only.");
}

}  // namespace
}  // namespace sonvale
