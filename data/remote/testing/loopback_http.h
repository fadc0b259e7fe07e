// A raw HTTP client for the server tests: real sockets on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <thread>

namespace sonvale::testing {

inline uint16_t port_of(const std::string& address) {
  return static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A connected socket, closed on destruction.
class Connection {
 public:
  explicit Connection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      // -1 marks the failed connect for ok() and keeps the destructor from closing the descriptor
      // twice.
      fd_ = -1;
    }
    // Ten seconds without data end a read, so a silent server fails a test instead of hanging it.
    timeval tv{10, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the whole test
      // program.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Closes only the sending side: the server sees the end of the input while its answer can still
  // be read.
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }

  // Everything until the server closes (or the 10-second guard).
  std::string read_all() {
    std::string out;
    char buf[8192];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // Reads until `needle` has arrived; what came so far.
  std::string read_until(std::string_view needle) {
    std::string out;
    char buf[4096];
    // Searches all the text so far, so a needle split over two reads is found; the result may run
    // on past it.
    while (out.find(needle) == std::string::npos) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Sends one whole request and returns the whole answer.
inline std::string exchange(uint16_t port, std::string_view request) {
  Connection c(port);
  if (!c.ok()) return "<connect failed>";
  // The result is ignored, as a server may refuse and answer before it has read everything.
  c.send(request);
  c.finish_sending();
  return c.read_all();
}

struct ParsedResponse {
  int status = 0;
  std::string status_line;
  std::map<std::string, std::string> headers;  // names as written
  std::string body;
};

inline ParsedResponse parse_response(const std::string& raw) {
  ParsedResponse r;
  size_t head_end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, head_end);
  // Without a blank line the whole text counts as head and the body stays empty.
  r.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  r.status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code stands at offsets 9 to 11; a shorter line leaves the status 0.
  if (r.status_line.size() > 12) r.status = std::stoi(r.status_line.substr(9, 3));
  size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    size_t colon = line.find(": ");
    // A repeated header keeps its last value.
    if (colon != std::string::npos) r.headers[line.substr(0, colon)] = line.substr(colon + 2);
    pos = end + 2;
  }
  return r;
}

}  // namespace sonvale::testing
