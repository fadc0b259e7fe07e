/*
 * Checks the relay transport from URL text up to verified TLS. Parsing and chunk decoding run as
 * plain calls, while the HTTP client, the prefixed stream and the TLS path talk to real loopback
 * sockets inside the test process. The listeners leave the port at zero, so the kernel picks a
 * free one and getsockname reads it back. Listening starts before the client connects, so a
 * connection can complete from the backlog before accept runs.
 */
#include "data/relay_transport.h"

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

namespace sonvale {
namespace {

namespace fs = std::filesystem;

TEST(ParseUrl, Forms) {
  struct Case {
    const char* url;
    ParsedUrl parsed;
  };
  // A missing path becomes "/", a missing port follows the scheme (443 for https, 80 for ws), the
  // query stays with the path, and an IPv6 host keeps its brackets.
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
  // Schemes match by case, so HTTPS is refused. A colon with no digits after it is an invalid
  // port, as is 70000, which exceeds 65535. A valid port does not make up for an empty host.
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
  EXPECT_EQ(decode_chunked("5;ext=1\r\nhello\r\n3\r\nabc\r\n0\r\n"), "helloabc");
  // The second chunk announces 9 bytes but 5 remain, so it is dropped whole and the text decoded
  // before it is kept.
  EXPECT_EQ(decode_chunked("5\r\nhello\r\n9\r\nabc\r\n"), "hello");
  // Sizes are hexadecimal and a leading plus is tolerated: +a is 10, which takes in all ten
  // digits. The missing final chunk is no error.
  EXPECT_EQ(decode_chunked("+a\r\n0123456789\r\n"), "0123456789");
  EXPECT_EQ(decode_chunked("zz\r\nabc"), "");
  EXPECT_EQ(decode_chunked(""), "");
}

// A one-shot server on 127.0.0.1: accepts one connection, hands the
// received request to `answer` and writes back what it returns.
class OneShotServer {
 public:
  explicit OneShotServer(std::function<std::string(const std::string&)> answer) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd_, 1), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when the socket is listening and port_ is set. The thread captures this, so
    // the destructor has to join it before the members go.
    thread_ = std::thread([this, answer] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // The label is 16 characters long, and stoul stops at the line's end. The full size is the
      // head, its 4-byte terminator and the body; body bytes that came with the head already count
      // in req.
      size_t cl = req.find("Content-Length: ");
      if (cl != std::string::npos) {
        size_t want = std::stoul(req.substr(cl + 16)) + req.find("\r\n\r\n") + 4;
        while (req.size() < want) {
          ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
      }
      request_ = req;
      std::string out = answer(req);
      send(c, out.data(), out.size(), MSG_NOSIGNAL);
      // Closing marks the end of an answer that carries no Content-Length.
      close(c);
    });
  }
  ~OneShotServer() {
    // Wakes the thread if it is still blocked in accept because no client came; otherwise the join
    // would not return. The descriptor stays open until the thread has finished with it.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  const std::string& request() const { return request_; }

 private:
  int fd_;
  uint16_t port_;
  std::thread thread_;
  std::string request_;
};

TEST(HttpJsonRequest, SendsOneRequestAndReadsTheAnswer) {
  OneShotServer server([](const std::string&) {
    return std::string(
        "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n7\r\n{\"a\":1}\r\n0\r\n\r\n");
  });
  const std::string port = std::to_string(server.port());
  auto body = support::JsonValue::parse(R"({"slug":"x"})");
  auto r = http_json_request("POST", "http://127.0.0.1:" + port + "/claim",
                             std::pair<std::string, std::string>{"X-Tunnel-Secret", "s"}, *body);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->first, 201);
  EXPECT_EQ(r->second.dump(), R"({"a":1})");
  EXPECT_EQ(server.request(),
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
  // A body that is not JSON comes back wrapped under "raw", and a status line without a code gives
  // 0. The 404 has a status but no blank line ending the head, so it counts as malformed, as does
  // "abc".
  for (auto c : {Case{"HTTP/1.1 200 OK\r\n\r\nnot json", 200, R"({"raw":"not json"})"},
                 Case{"HTTP/1.1\r\n\r\n{}", 0, "{}"}, Case{"HTTP/1.1 404 Not Found", 0, nullptr},
                 Case{"abc", 0, nullptr}}) {
    OneShotServer server([&](const std::string&) { return std::string(c.answer); });
    auto r = http_json_request("GET", "http://127.0.0.1:" + std::to_string(server.port()),
                               std::nullopt, std::nullopt);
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
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lfd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  auto stream = TransportStream::connect("127.0.0.1", ntohs(a.sin_port), false);
  ASSERT_TRUE(stream.ok()) << stream.error();
  int peer = accept(lfd, nullptr, nullptr);
  stream->set_read_timeout_ms(50);
  // The prefix is served before the socket is read: the first read gets "ab" although the peer has
  // sent nothing.
  PrefixedStream p(std::move(*stream), "ab");
  char buf[4];
  auto first = p.read_exact_or_timeout(buf, 2, true);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  // With the prefix used up and the peer silent, 50 ms pass and the result is a successful false:
  // a time-out is not an error.
  auto idle = p.read_exact_or_timeout(buf, 4, true);
  ASSERT_TRUE(idle.ok());
  EXPECT_FALSE(*idle);
  // Half a frame arrives, then the rest after more than one time-out.
  send(peer, "xy", 2, 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    send(peer, "zw", 2, 0);
  });
  // The 150 ms pause is three time-outs long. As "xy" is already there, the call keeps waiting for
  // the rest instead of giving up and losing two bytes of the frame.
  auto whole = p.read_exact_or_timeout(buf, 4, true);
  late.join();
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(*whole);
  EXPECT_EQ(std::string(buf, 4), "xyzw");
  close(peer);
  auto eof = p.read_exact_or_timeout(buf, 1, true);
  ASSERT_FALSE(eof.ok());
  EXPECT_EQ(eof.error(), "WebSocket EOF");
  close(lfd);
}

// A certificate for 127.0.0.1 and localhost made by the openssl program.
class TlsFixture : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tls_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Self-signed, so the certificate can serve as its own root. The IP entry is needed because
    // the client connects by address, and -nodes leaves the key without a passphrase that loading
    // would ask for.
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
  // A TLS server on a thread for two connections.
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lfd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  std::thread server([&] {
    for (int i = 0; i < 2; ++i) {
      int c = accept(lfd, nullptr, nullptr);
      if (c < 0) return;
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, c);
      // Fails for the second client, which breaks off the handshake when it rejects the
      // certificate; the round then goes straight to the cleanup.
      if (SSL_accept(ssl) == 1) {
        char buf[4096];
        std::string req;
        while (req.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
        std::string out = "HTTP/1.1 200 OK\r\n\r\n{\"tls\":true}";
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        // Sends close_notify, so the client sees a proper end of the answer, which has no
        // Content-Length.
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(c);
    }
  });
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
  // The thread uses lfd and ctx, so both are released after it has ended.
  server.join();
  close(lfd);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace sonvale
