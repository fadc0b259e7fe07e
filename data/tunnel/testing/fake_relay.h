// A relay of our own on 127.0.0.1 for tunnel tests.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "data/tunnel/relay_tunnel.h"

namespace sonvale {

// The relay's side of one connection.
class RelayConnection {
 public:
  // With `ssl`, every byte goes through that TLS session (already accepted).
  explicit RelayConnection(int fd, SSL* ssl = nullptr) : fd_(fd), ssl_(ssl) {
    // Each single receive gives up after five seconds, so a client that falls silent makes a read
    // fail instead of holding the relay's thread, which ~FakeRelay joins.
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RelayConnection() {
    // The connection owns both the session and the socket. SSL_shutdown still writes to the
    // socket, so it must run before close, and SSL_free doesn't close a descriptor given through
    // SSL_set_fd.
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }

  // The upgrade request's head.
  std::string read_head() {
    // Reading byte by byte stops exactly after the blank line, so a body or frames sent right
    // behind the head stay in the socket for read_n. On EOF or time-out the part read so far is
    // returned.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && receive(&c, 1) == 1) head += c;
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
    // The name's case and the single space after the colon must match what the client writes.
    // "Content-Length: 12" gives "12", and an absent header gives an empty string.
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
  void send_raw(const std::string& bytes) {
    if (ssl_) {
      SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    } else {
      // MSG_NOSIGNAL turns a send to a client that has already gone into an error instead of a
      // SIGPIPE that would end the test process.
      send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
  }
  static std::string frame(uint8_t opcode, const std::string& payload, bool fin = true) {
    std::string f;
    // A final text frame starts with 0x81; with `fin` false it starts with 0x01 and continuation
    // frames must follow. Server frames are unmasked, so the top bit of the length byte stays
    // clear.
    f += static_cast<char>((fin ? 0x80 : 0) | opcode);
    if (payload.size() <= 125) {
      f += static_cast<char>(payload.size());
    } else if (payload.size() <= 65535) {
      // 126 announces a two-byte length, high byte first: 300 bytes are written as 126, 0x01,
      // 0x2C.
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
    // 255 can't be mistaken for a frame, because a real opcode has only four bits.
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
    // Masking is XOR with the four key bytes in rotation, so applying it again restores the
    // payload.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>(p[i] ^ mask[i % 4]);
    // The FIN bit is dropped, so fragments come back one by one and are not joined.
    return {h[0] & 0x0F, p};
  }

 private:
  bool read_n(char* out, size_t n) {
    size_t got = 0;
    // recv and SSL_read may deliver less than asked, hence the loop. EOF, an error and a time-out
    // all give false.
    while (got < n) {
      ssize_t r = receive(out + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  ssize_t receive(char* out, size_t n) {
    if (ssl_) return SSL_read(ssl_, out, static_cast<int>(n));
    return recv(fd_, out, n, 0);
  }
  int fd_;
  SSL* ssl_;
};

// A listening socket on 127.0.0.1 with a port of the system's choosing.
inline int listen_on_loopback(uint16_t& port, int backlog = 8) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(listen(fd, backlog), 0);
  socklen_t len = sizeof a;
  // `a` was bound with port 0, so only getsockname can tell which port the system chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A relay on 127.0.0.1 that runs `serve` for each connection in turn.
class FakeRelay {
 public:
  // With `tls`, connections are accepted as TLS with that server context.
  explicit FakeRelay(std::function<void(RelayConnection&, int)> serve, SSL_CTX* tls = nullptr)
      : serve_(std::move(serve)), tls_(tls) {
    fd_ = listen_on_loopback(port_);
    // The socket is already listening and port_ set, so clients may use base() as soon as the
    // constructor returns.
    thread_ = std::thread([this] {
      for (int i = 0;; ++i) {
        int c = accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the listening socket down, and that ends the
        // thread.
        if (c < 0) return;
        SSL* ssl = nullptr;
        if (tls_) {
          ssl = SSL_new(tls_);
          SSL_set_fd(ssl, c);
          // A failed handshake isn't passed to `serve`, but it still uses up an index `i`.
          if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            close(c);
            continue;
          }
        }
        RelayConnection conn(c, ssl);
        // The next client is accepted only after this call returns and `conn` closes its socket,
        // so a handler that keeps reading holds up later connections.
        serve_(conn, i);
      }
    });
  }
  ~FakeRelay() {
    // close alone need not wake a thread blocked in accept. The join also waits for a running
    // handler, so what `serve` captures must outlive the relay.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  std::function<void(RelayConnection&, int)> serve_;
  SSL_CTX* tls_;
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

}  // namespace sonvale
