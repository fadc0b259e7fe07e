/*
 * Exercises URL parsing, chunked decoding, one-shot JSON requests and the buffered stream under
 * the WebSocket. The parsing tests work on plain strings, while the request tests run a FakeRelay
 * whose handler plays the server on its own thread. The stream test accepts its peer by hand, to
 * decide exactly when bytes arrive. The last test repeats a request over TLS, with a certificate
 * that the fixture makes in a temporary directory and removes afterwards.
 */
#include "data/tunnel/relay_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "data/tunnel/testing/fake_relay.h"

namespace sonvale {
namespace {

namespace fs = std::filesystem;

TEST(ParseUrl, Forms) {
  struct Case {
    const char* url;
    ParsedUrl parsed;
  };
  // Without a port the scheme decides, 443 for https and 80 for ws. A missing path becomes "/",
  // the query stays part of the path, and an IPv6 host keeps its brackets.
  for (const auto& c : std::initializer_list<Case>{
           {"https://relay.example", {"relay.example", "/", 443, true}},
           {"wss://relay.example:8443/tunnel?x=1", {"relay.example", "/tunnel?x=1", 8443, true}},
           {"http://127.0.0.1:9/a/b", {"127.0.0.1", "/a/b", 9, false}},
           {"ws://[::1]/x", {"[::1]", "/x", 80, false}},
           {"ws://[::1]:81/x", {"[::1]", "/x", 81, false}},
       }) {
    auto r = parse_url(c.url);
    ASSERT_TRUE(r.ok()) << c.url << ": " << r.error();
    EXPECT_EQ(*r, c.parsed) << c.url;
  }
  // The scheme is matched with its case. A colon with no digits behind it is an error rather than
  // the default port, and 70000 is above the highest port, 65535.
  for (auto [url, error] : std::initializer_list<std::pair<const char*, const char*>>{
           {"HTTPS://a.example", "Unsupported URL scheme: HTTPS://a.example"},
           {"ftp://a.example", "Unsupported URL scheme: ftp://a.example"},
           {"https://a.example:/x", "Invalid port in URL: https://a.example:/x"},
           {"https://a.example:70000", "Invalid port in URL: https://a.example:70000"},
           {"https:///x", "Missing host in URL: https:///x"},
           {"https://:443", "Missing host in URL: https://:443"}}) {
    auto r = parse_url(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), error);
  }
}

TEST(DecodeChunked, Lenient) {
  EXPECT_EQ(decode_chunked("5\r\nhello\r\n0\r\n\r\n"), "hello");
  // A chunk extension after ";" is ignored, and the blank line after the last chunk may be
  // missing.
  EXPECT_EQ(decode_chunked("5;ext=1\r\nhello\r\n3\r\nabc\r\n0\r\n"), "helloabc");
  // The second chunk announces 9 bytes but only 5 remain, so it is dropped and the text decoded
  // before it is kept.
  EXPECT_EQ(decode_chunked("5\r\nhello\r\n9\r\nabc\r\n"), "hello");
  // "+a" is read as hexadecimal 10, the length of the digits that follow.
  EXPECT_EQ(decode_chunked("+a\r\n0123456789\r\n"), "0123456789");
  EXPECT_EQ(decode_chunked("zz\r\nabc"), "");
  EXPECT_EQ(decode_chunked(""), "");
}

TEST(HttpJsonRequest, SendsOneRequestAndReadsTheAnswer) {
  std::string request;
  FakeRelay server([&](RelayConnection& c, int) {
    // Stored before the answer goes out, so `request` is complete by the time http_json_request
    // returns.
    request = c.read_request();
    c.send_raw(
        "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n{\"a\":1}\r\n0\r\n\r\n");
  });
  // base() has a colon after the scheme too, so the port is what follows the last one.
  const std::string port = server.base().substr(server.base().rfind(':') + 1);
  auto body = support::JsonValue::parse(R"({"slug":"x"})");
  auto r = http_json_request("POST", "http://127.0.0.1:" + port + "/claim",
                             std::pair<std::string, std::string>{"X-Tunnel-Secret", "s"}, *body);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->first, 201);
  EXPECT_EQ(r->second.dump(), R"({"a":1})");
  // The request is compared byte for byte, header order included. Content-Length is 12, the size
  // of {"slug":"x"}.
  EXPECT_EQ(request,
            "POST /claim HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nUser-Agent: QL-Sonvale/1.0\r\nAccept: application/json\r\nConnection: "
                "close\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
                "X-Tunnel-Secret: s\r\n\r\n{\"slug\":\"x\"}");
}

TEST(HttpJsonRequest, OddAnswers) {
  struct Case {
    const char* answer;
    int status;
    const char* json;  // nullptr: an error
  };
  // Text that isn't JSON comes back under "raw", and a status line without a number gives status
  // 0. A head that never reaches its blank line is an error, whatever its status line says.
  for (auto c : {Case{"HTTP/1.1 200 OK\r\n\r\nnot json", 200, R"({"raw":"not json"})"},
                 Case{"HTTP/1.1\r\n\r\n{}", 0, "{}"}, Case{"HTTP/1.1 404 Not Found", 0, nullptr},
                 Case{"abc", 0, nullptr}}) {
    FakeRelay server([&](RelayConnection& conn, int) {
      conn.read_request();
      // These answers carry no length, so the body ends when the handler returns and the
      // connection closes.
      conn.send_raw(c.answer);
    });
    auto r = http_json_request("GET", server.base(), std::nullopt, std::nullopt);
    if (!c.json) {
      ASSERT_FALSE(r.ok()) << c.answer;
      EXPECT_EQ(r.error(), "Malformed HTTP response from Sonvale relay");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->first, c.status);
    EXPECT_EQ(r->second.dump(), c.json);
  }
}

TEST(PrefixedStream, TimesOutOnlyBeforeTheFirstByte) {
  uint16_t port = 0;
  int lfd = listen_on_loopback(port, 1);
  // The kernel completes the connection from the listen backlog, so connecting before accept on
  // the same thread doesn't block.
  auto stream = TransportStream::connect("127.0.0.1", port, false);
  ASSERT_TRUE(stream.ok()) << stream.error();
  int peer = accept(lfd, nullptr, nullptr);
  stream->set_read_timeout_ms(50);
  PrefixedStream p(std::move(*stream), "ab");
  char buf[4];
  // The two prefix bytes satisfy this read although the peer has sent nothing.
  auto first = p.read_exact_or_timeout(buf, 2, true);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  // Nothing arrives within 50 ms and no byte has been taken yet, so the read reports false, which
  // is idleness and not an error.
  auto idle = p.read_exact_or_timeout(buf, 4, true);
  ASSERT_TRUE(idle.ok());
  EXPECT_FALSE(*idle);
  // Half a frame arrives, then the rest after more than one time-out.
  send(peer, "xy", 2, 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    send(peer, "zw", 2, 0);
  });
  // The 150 ms pause covers about three time-outs. Giving up in between would lose "xy", which has
  // already been taken from the stream, and put the reader out of step with the frames.
  auto whole = p.read_exact_or_timeout(buf, 4, true);
  // Joined before the assertions, because a failing ASSERT returns at once and destroying a
  // joinable thread ends the program.
  late.join();
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(*whole);
  EXPECT_EQ(std::string(buf, 4), "xyzw");
  close(peer);
  // A closed peer is an error, unlike the plain false of an idle one.
  auto eof = p.read_exact_or_timeout(buf, 1, true);
  ASSERT_FALSE(eof.ok());
  EXPECT_EQ(eof.error(), "WebSocket EOF");
  close(lfd);
}

// A certificate for 127.0.0.1 and localhost made by the openssl program.
class TlsFixture : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/tls_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
        (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TlsFixture, VerifiesTheServerAgainstTheGivenRoots) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, (dir_ / "cert.pem").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, (dir_ / "key.pem").c_str(), SSL_FILETYPE_PEM), 1);
  FakeRelay server(
      [](RelayConnection& c, int) {
        // A GET without a body ends with its head, so nothing more has to be read before
        // answering.
        c.read_head();
        c.send_raw("HTTP/1.1 200 OK\r\n\r\n{\"tls\":true}");
      },
      ctx);
  const std::string port = server.base().substr(server.base().rfind(':') + 1);
  platform::TlsTrust trusted{(dir_ / "cert.pem").string()};
  auto ok = http_json_request("GET", "https://127.0.0.1:" + port + "/", std::nullopt, std::nullopt,
                              trusted);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->second.dump(), R"({"tls":true})");
  // The system's roots do not know this certificate: refused.
  auto refused =
      http_json_request("GET", "https://127.0.0.1:" + port + "/", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("Failed sending relay request"), std::string::npos)
      << refused.error();
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace sonvale
