/*
 * Carries bytes to and from the relay over plain or TLS sockets. http_json_request is the one-shot
 * path: parse_url splits the address, TransportStream::connect opens a socket, the request is
 * written, and the answer is read to end of stream, unchunked if needed and parsed as JSON.
 * PrefixedStream is the long-lived path, which hands out bytes that arrived early before it reads
 * the socket. Both paths rest on TransportStream, which owns the socket directly or through its
 * TLS session and reports end, time-out and error as separate kinds.
 */
#include "data/tunnel/relay_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/ascii_case.h"
#include "support/hex_digit.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr size_t kReadChunk = 4096;
// Checked before each read, so a response can grow to at most 2097152 + 4096 = 2101248 bytes.
// Reading then stops and what is held is parsed as it stands.
constexpr size_t kMaxResponse = 2097152;

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (support::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (support::Utf8Char c : support::Utf8Chars(bytes)) support::append_utf8(out, c.code_point);
  return out;
}

std::string errno_text(int e) {
  return strerror(e);
}

void set_timeout(int fd, int option, int ms) {
  // The option takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us. Zero would
  // mean waiting without limit, not returning at once.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// Connects with a time-out; the socket is blocking again afterwards.
support::Result<int, std::string> connect_one(const addrinfo* ai) {
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return support::Err{errno_text(errno)};
  // The old flags are kept so they can be put back after the connection. Non-blocking mode makes
  // connect return at once with EINPROGRESS, which lets poll apply the time limit.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = ::poll(&p, 1, TransportStream::kTimeoutMs);
    if (rc == 0) {
      ::close(fd);
      return support::Err{std::string("connection timed out")};
    }
    // A writable socket only means that the attempt has finished. SO_ERROR tells whether it
    // succeeded, and its code goes into errno so that the failure branch below reports the real
    // cause.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : -1;
    errno = err;
  }
  if (rc != 0) {
    std::string e = errno_text(errno);
    ::close(fd);
    return support::Err{e};
  }
  fcntl(fd, F_SETFL, flags);
  return fd;
}

}  // namespace

support::Result<ParsedUrl, std::string> parse_url(std::string_view url) {
  ParsedUrl out;
  std::string_view rest;
  bool known = false;
  for (auto [scheme, tls] : {std::pair{"https://", true}, std::pair{"wss://", true},
                             std::pair{"http://", false}, std::pair{"ws://", false}}) {
    std::string_view s(scheme);
    if (url.starts_with(s)) {
      rest = url.substr(s.size());
      out.tls = tls;
      out.port = tls ? 443 : 80;
      known = true;
      break;
    }
  }
  if (!known) return support::Err{"Unsupported URL scheme: " + std::string(url)};
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  std::string_view host = authority;
  // Only a last colon followed by nothing but digits marks a port. "[::1]" leaves "1]" after its
  // last colon and stays whole, with its brackets; "[::1]:80" gives host "[::1]" and port 80.
  if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::string_view digits = authority.substr(colon + 1);
    bool all_digits = true;
    for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
      // "host:" also arrives here, since no digits count as all digits. The limit of five keeps
      // std::stoul within range, and the next check refuses values such as 70000.
      if (digits.empty() || digits.size() > 5)
        return support::Err{"Invalid port in URL: " + std::string(url)};
      unsigned long port = std::stoul(std::string(digits));
      if (port > 65535) return support::Err{"Invalid port in URL: " + std::string(url)};
      out.port = static_cast<uint16_t>(port);
      host = authority.substr(0, colon);
    }
  }
  if (host.empty()) return support::Err{"Missing host in URL: " + std::string(url)};
  out.host = std::string(host);
  return out;
}

support::Result<TransportStream, std::string> TransportStream::connect(
    std::string_view host, uint16_t port, bool tls, const platform::TlsTrust& trust) {
  std::string h(host);
  // A bracketed IPv6 literal resolves without its brackets.
  std::string lookup =
      h.size() > 2 && h.front() == '[' && h.back() == ']' ? h.substr(1, h.size() - 2) : h;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // IPv4 and IPv6 addresses are both asked for and tried in the order the resolver gives them.
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(lookup.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return support::Err{"DNS lookup failed for " + h + ": " + gai_strerror(rc)};
  if (!found) return support::Err{"No addresses resolved for " + h};
  std::string last_error = "no address could be reached";
  int fd = -1;
  // The first address that connects wins. A failed attempt has already closed its own socket, so
  // only its error text is kept, and the text of the last attempt is the one reported.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    auto c = connect_one(ai);
    if (c.ok()) {
      fd = *c;
      break;
    }
    last_error = c.error();
  }
  // The loop reads from this list, so it can be released only after the last attempt.
  freeaddrinfo(found);
  if (fd < 0) return support::Err{"Connection to " + h + ":" + service + " failed: " + last_error};
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Set before TLS starts, so the limits are already on the socket when the session takes it over.
  set_timeout(fd, SO_RCVTIMEO, kTimeoutMs);
  set_timeout(fd, SO_SNDTIMEO, kTimeoutMs);
  TransportStream stream;
  if (tls) {
    // The session gets the same bracket-free name that was used for the lookup.
    SUPPORT_TRY(auto session, platform::TlsSession::start(fd, lookup, trust));
    stream.tls_ = std::move(session);
    stream.fd_ = stream.tls_->fd();
  } else {
    stream.fd_ = fd;
  }
  return stream;
}

TransportStream::TransportStream(TransportStream&& o) noexcept
    : fd_(o.fd_), tls_(std::move(o.tls_)) {
  // Leaves the source without a socket, so its destructor does not close the one that has just
  // moved here.
  o.fd_ = -1;
}

TransportStream& TransportStream::operator=(TransportStream&& o) noexcept {
  if (this != &o) {
    // A plain socket held here is closed first, or its descriptor would be lost. An old TLS
    // session goes when tls_ is replaced below. Without the self check, assigning a stream to
    // itself would close its own socket.
    if (!tls_ && fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    tls_ = std::move(o.tls_);
    o.fd_ = -1;
  }
  return *this;
}

TransportStream::~TransportStream() {
  // A TLS session owns its socket and closes it itself.
  if (!tls_ && fd_ >= 0) ::close(fd_);
}

void TransportStream::set_read_timeout_ms(int ms) {
  set_timeout(fd_, SO_RCVTIMEO, ms);
}

// Returns what one read delivers, which may be less than `length`. On a plain socket an expired
// SO_RCVTIMEO shows up as EAGAIN and becomes TimedOut, so callers can tell a quiet connection from
// a broken one.
platform::IoResult TransportStream::read(char* buffer, size_t length) {
  if (tls_) return tls_->read(buffer, length);
  while (true) {
    ssize_t n = ::recv(fd_, buffer, length, 0);
    if (n > 0) return {platform::IoResult::Kind::Ok, static_cast<size_t>(n), {}};
    if (n == 0) return {platform::IoResult::Kind::Eof, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {platform::IoResult::Kind::TimedOut, 0, {}};
    return {platform::IoResult::Kind::Error, 0, errno_text(errno)};
  }
}

support::Status<std::string> TransportStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    platform::IoResult r;
    if (tls_) {
      r = tls_->write(bytes.data(), bytes.size());
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise SIGPIPE
      // could end the process.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        r = {platform::IoResult::Kind::Ok, static_cast<size_t>(n), {}};
      } else if (n == 0) {
        r = {platform::IoResult::Kind::Error, 0, "failed to write whole buffer"};
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        r = {platform::IoResult::Kind::TimedOut, 0, {}};
      } else {
        r = {platform::IoResult::Kind::Error, 0, errno_text(errno)};
      }
    }
    switch (r.kind) {
      case platform::IoResult::Kind::Ok:
        // A write may take only part of the data, so the loop goes on with the rest. An error can
        // therefore come after some bytes have already gone out.
        bytes.remove_prefix(r.bytes);
        break;
      case platform::IoResult::Kind::TimedOut:
        return support::Err{std::string("write timed out")};
      case platform::IoResult::Kind::Eof:
        return support::Err{std::string("failed to write whole buffer")};
      case platform::IoResult::Kind::Error:
        return support::Err{r.error};
    }
  }
  return support::Unit{};
}

support::Result<bool, std::string> PrefixedStream::read_exact_or_timeout(char* buffer,
                                                                         size_t length,
                                                                         bool timeout_allowed) {
  size_t held = 0;
  while (held < length) {
    // Early bytes are older than anything still in the socket and must be used up first. A call
    // they satisfy completely does not touch the socket. If 3 of 10 wanted bytes come from the
    // prefix, the other 7 are read behind them.
    if (position_ < prefix_.size()) {
      size_t take = std::min(length - held, prefix_.size() - position_);
      std::copy_n(prefix_.data() + position_, take, buffer + held);
      position_ += take;
      held += take;
      if (position_ == prefix_.size()) {
        prefix_.clear();
        position_ = 0;
      }
      continue;
    }
    platform::IoResult r = stream_.read(buffer + held, length - held);
    switch (r.kind) {
      case platform::IoResult::Kind::Ok:
        held += r.bytes;
        break;
      case platform::IoResult::Kind::Eof:
        return support::Err{std::string("WebSocket EOF")};
      case platform::IoResult::Kind::TimedOut:
        // Returning false with bytes already in `buffer` would lose them and leave the next call
        // in the middle of a frame. A time-out after 1 of 2 bytes therefore reads on. Prefix bytes
        // count as held too.
        if (timeout_allowed && held == 0) return false;
        break;
      case platform::IoResult::Kind::Error:
        return support::Err{r.error};
    }
  }
  return true;
}

// Reads a hex size line, copies that many bytes and repeats. For "4\r\nWiki\r\n0\r\n\r\n" the size
// is 4, i moves to 3, "Wiki" is copied, i moves to 9, and the zero size ends the loop.
std::string decode_chunked(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  while (bytes.size() - i >= 2) {
    size_t line_end = bytes.find("\r\n", i);
    if (line_end == std::string_view::npos) break;
    std::string line = lossy_utf8(bytes.substr(i, line_end - i));
    // Chunk extensions after ";" are dropped before the size is read.
    if (size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    std::string_view size_text = support::trim_white_space(line);
    if (!size_text.empty() && size_text[0] == '+') size_text.remove_prefix(1);
    // Sixteen hex digits are the most that fit in 64 bits, so the sum below cannot overflow. "1a"
    // gives 1 * 16 + 10 = 26.
    if (size_text.empty() || size_text.size() > 16) break;
    uint64_t size = 0;
    bool ok = true;
    for (char c : size_text) {
      const int d = support::hex_digit_value(c);
      if (d < 0) {
        ok = false;
        break;
      }
      size = size * 16 + static_cast<uint64_t>(d);
    }
    if (!ok) break;
    i = line_end + 2;
    // Comparing with the bytes that remain keeps i within the input, so the subtraction in the
    // loop condition cannot wrap. A chunk cut short is dropped whole.
    if (size == 0 || size > bytes.size() - i) break;
    out.append(bytes.substr(i, size));
    i += size;
    if (bytes.substr(i, 2) == "\r\n") i += 2;
  }
  return out;
}

// Sends head and body, then reads until the relay closes. An HTTP error status is still a
// successful result here, so callers must look at the number; the error side is for addresses,
// connections and answers without a complete head.
support::Result<std::pair<uint16_t, support::JsonValue>, std::string> http_json_request(
    std::string_view method, std::string_view url,
    const std::optional<std::pair<std::string, std::string>>& extra_header,
    const std::optional<support::JsonValue>& body, const platform::TlsTrust& trust) {
  SUPPORT_TRY(auto parsed, parse_url(url));
  const ParsedUrl& u = parsed;
  SUPPORT_TRY(auto stream, TransportStream::connect(u.host, u.port, u.tls, trust));
  std::string body_text = body ? body->dump() : std::string();
  // The port is named in Host only when it differs from the scheme's own: 443 with TLS, 80
  // without.
  const bool default_port = u.port == (u.tls ? 443 : 80);
  std::string head = std::string(method) + " " + u.path + " HTTP/1.1\r\n";
  head += "Host: " + (default_port ? u.host : u.host + ":" + std::to_string(u.port)) + "\r\n";
  head += "User-Agent: QL-Sonvale/1.0\r\nAccept: application/json\r\nConnection: close\r\n";
  if (body) {
    head +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body_text.size()) +
        "\r\n";
  }
  if (extra_header) head += extra_header->first + ": " + extra_header->second + "\r\n";
  head += "\r\n";
  if (auto w = stream.write_all(head); !w.ok())
    return support::Err{"Failed sending relay request: " + w.error()};
  if (body) {
    if (auto w = stream.write_all(body_text); !w.ok())
      return support::Err{"Failed sending relay body: " + w.error()};
  }
  std::string response;
  char chunk[kReadChunk];
  // "Connection: close" makes end of stream mark the end of the answer, so its Content-Length is
  // not consulted. A time-out is a failure even if a complete body has already come.
  while (response.size() <= kMaxResponse) {
    platform::IoResult r = stream.read(chunk, sizeof chunk);
    if (r.kind == platform::IoResult::Kind::Ok) {
      response.append(chunk, r.bytes);
      continue;
    }
    if (r.kind == platform::IoResult::Kind::Eof) break;
    return support::Err{
        "Failed reading relay response: " +
        (r.kind == platform::IoResult::Kind::TimedOut ? std::string("timed out") : r.error)};
  }
  size_t blank = response.find("\r\n\r\n");
  if (response.size() <= 3 || blank == std::string::npos) {
    return support::Err{std::string("Malformed HTTP response from Sonvale relay")};
  }
  // Replacing bad bytes can change the length, so offsets found in head_text must not be used on
  // `response`, nor the other way round.
  std::string head_text = lossy_utf8(std::string_view(response).substr(0, blank));
  uint16_t status = 0;
  {
    std::string first_line = head_text.substr(0, head_text.find("\r\n"));
    // Picks the second word of the status line: in "HTTP/1.1 200 OK" a is 0, b is 8, c is 9 and
    // the token is "200". Without a usable number the status stays 0.
    size_t a = first_line.find_first_not_of(" \t");
    size_t b = a == std::string::npos ? a : first_line.find_first_of(" \t", a);
    size_t c = b == std::string::npos ? b : first_line.find_first_not_of(" \t", b);
    if (c != std::string::npos) {
      std::string token = first_line.substr(c, first_line.find_first_of(" \t", c) - c);
      bool digits = !token.empty() && token.size() <= 5;
      for (char ch : token) digits = digits && ch >= '0' && ch <= '9';
      if (digits && std::stoul(token) <= 65535) status = static_cast<uint16_t>(std::stoul(token));
    }
  }
  std::string body_bytes = response.substr(blank + 4);
  bool chunked = false;
  size_t start = 0;
  // Looks through the head line by line for a chunked transfer encoding, ignoring letter case. The
  // last line has no line break after it, which ends the loop.
  while (start <= head_text.size()) {
    size_t end = head_text.find("\r\n", start);
    std::string line =
        head_text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string lower = support::ascii_lower(line);
    if (lower.starts_with("transfer-encoding:") && lower.find("chunked") != std::string::npos) {
      chunked = true;
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (chunked) body_bytes = decode_chunked(body_bytes);
  auto json = support::JsonValue::parse(body_bytes);
  if (json.ok()) return std::pair{status, std::move(*json)};
  // The text is kept under "raw" so that the caller still gets the status along with whatever the
  // relay sent.
  support::JsonValue raw = support::JsonValue::object();
  raw.set("raw", lossy_utf8(body_bytes));
  return std::pair{status, std::move(raw)};
}

}  // namespace sonvale
