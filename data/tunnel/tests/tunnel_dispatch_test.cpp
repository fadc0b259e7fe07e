/*
 * Drives dispatch_tunnel_request directly, then through a running TunnelHandle that talks to a
 * FakeRelay, and checks statuses, headers and bodies. The fixture loads a ServerState from a fresh
 * temporary directory, and both the direct calls and the handle's dispatcher lambda work on it. In
 * the relay test the request leaves as a JSON frame from the relay's handler, and the answer
 * reaches the test body through a string guarded by a mutex.
 */
#include "data/tunnel/tunnel_dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "data/tunnel/testing/fake_relay.h"
#include "support/base64.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

class TunnelDispatch : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tunnel_dispatch.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    state_ = make_shared_state(ServerState::load(dir_, "https://team.relay.example", "CODE"));
  }
  void TearDown() override { fs::remove_all(dir_); }
  TunnelDispatchResponse dispatch(TunnelRequest r) {
    return dispatch_tunnel_request(state_, r, nullptr);
  }
  fs::path dir_;
  SharedServerState state_;
};

std::string header(const TunnelDispatchResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<none>";
}

TEST_F(TunnelDispatch, RoutesLikeASocketRequest) {
  auto health = dispatch({"GET", "/health?x=1", {}, ""});
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"ok":true,"server":"sonvale","version":"0.1.0"})");
  EXPECT_FALSE(health.sse);
  for (const auto& [n, v] : health.headers) {
    EXPECT_NE(n, "Content-Length");
    EXPECT_NE(n, "Connection");
  }
  // Dispatch passes the method on as received, so lower-case "get" matches no route.
  EXPECT_EQ(dispatch({"get", "/health", {}, ""}).status, 404);
  auto options = dispatch({"OPTIONS", "/mcp", {}, ""});
  EXPECT_EQ(options.status, 204);
  EXPECT_TRUE(options.body.empty());
  EXPECT_NE(header(options, "Access-Control-Allow-Origin"), "<none>");
}

TEST_F(TunnelDispatch, HeadersAreFoundByLowerCaseNameAndNeverInjected) {
  // Without a token the MCP endpoint challenges; the relay's capitalised
  // header names still reach the bearer check.
  auto unauthorized = dispatch(
      {"POST", "/mcp", {{"Content-Type", "application/json"}}, R"({"id":1,"method":"ping"})"});
  EXPECT_EQ(unauthorized.status, 401);
  auto bad =
      dispatch({"POST",
                "/mcp",
                {{"Authorization", "Bearer nope"}, {"Mcp-Session-Id", "a\r\nSet-Cookie: x=1"}},
                R"({"id":1,"method":"ping"})"});
  EXPECT_EQ(bad.status, 401);
  // Echoed raw, the CR LF in the session id would start a Set-Cookie line of its own. Looking for
  // either character in names and values also catches a split at another place.
  for (const auto& [n, v] : bad.headers) {
    EXPECT_EQ(n.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(v.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(n, "Set-Cookie");
  }
}

}  // namespace
}  // namespace sonvale

namespace sonvale {
namespace {

TEST_F(TunnelDispatch, TunnelledRequestsAreAnsweredThroughTheRoutes) {
  // Declared before the relay and the handle, so both variables still exist while those two are
  // destroyed.
  std::mutex m;
  std::string answer;
  FakeRelay relay([&](RelayConnection& c, int) {
    c.accept_upgrade(c.read_head());
    c.send_frame(1, R"({"type":"req","id":"7","method":"GET","path":"/health"})");
    auto res = c.read_frame();
    {
      std::lock_guard<std::mutex> lock(m);
      answer = res.second;
    }
    c.read_frame();
  });
  TunnelOptions options;
  options.timing.poll = std::chrono::milliseconds(20);
  options.timing.stop_poll = std::chrono::milliseconds(5);
  // The lambda keeps its own copy of the shared state and so doesn't capture the fixture.
  auto state = state_;
  auto handle = TunnelHandle::start(
      relay.base(), "team", "s",
      [state](const TunnelRequest& r) { return dispatch_tunnel_request(state, r, nullptr); },
      options);
  // Waits at most about 500 x 10 ms = 5 s. The lock is released before each sleep so that the
  // handler can store the answer. After a time-out the answer is still empty, which is not JSON,
  // so the ASSERT below stops the test before anything is dereferenced.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(m);
      if (!answer.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(m);
  auto parsed = support::JsonValue::parse(answer);
  ASSERT_TRUE(parsed.ok()) << answer;
  EXPECT_EQ(*parsed->find("status")->as_number()->as_u64(), 200u);
  EXPECT_EQ(*parsed->find("id")->as_string(), "7");
  EXPECT_EQ(*parsed->find("type")->as_string(), "res");
  EXPECT_EQ(*support::base64_decode(*parsed->find("body_b64")->as_string()),
            R"({"ok":true,"server":"sonvale","version":"0.1.0"})");
}

}  // namespace
}  // namespace sonvale
