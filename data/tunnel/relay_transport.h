// The client side of the relay's network: URLs, plain and TLS connections,
// one-request JSON calls with lenient chunked decoding, and the buffered
// stream the WebSocket session reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tls_client.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

struct ParsedUrl {
  std::string host;
  std::string path;  // from the first "/" after the authority; "/" when none
  uint16_t port = 0;
  bool tls = false;  // https:// and wss://

  friend bool operator==(const ParsedUrl&, const ParsedUrl&) = default;
};

support::Result<ParsedUrl, std::string> parse_url(std::string_view url);

// One connected TCP socket, used plain or through a TLS session.
class TransportStream {
 public:
  static constexpr int kTimeoutMs = 12000;

  // Resolves, connects (12 s per address), sets no-delay and 12 s read and
  // write time-outs; with `tls`, starts a session checked against `trust`.
  static support::Result<TransportStream, std::string> connect(
      std::string_view host, uint16_t port, bool tls,
      const platform::TlsTrust& trust = platform::default_tls_trust());

  TransportStream(TransportStream&&) noexcept;
  TransportStream& operator=(TransportStream&&) noexcept;
  ~TransportStream();

  platform::IoResult read(char* buffer, size_t length);
  // Every byte, retrying interrupted writes; an error text otherwise.
  support::Status<std::string> write_all(std::string_view bytes);
  void set_read_timeout_ms(int ms);

 private:
  TransportStream() = default;
  int fd_ = -1;
  std::unique_ptr<platform::TlsSession> tls_;
};

// A stream with bytes already received in front of it.
class PrefixedStream {
 public:
  PrefixedStream(TransportStream stream, std::string prefix)
      : stream_(std::move(stream)), prefix_(std::move(prefix)) {}

  TransportStream& stream() { return stream_; }
  support::Status<std::string> write_all(std::string_view bytes) {
    return stream_.write_all(bytes);
  }

  // Fills `buffer` with exactly `length` bytes. False when the read timed
  // out before any byte of this call arrived and `timeout_allowed`; a read
  // that has begun is always finished. End of stream: "WebSocket EOF".
  support::Result<bool, std::string> read_exact_or_timeout(char* buffer, size_t length,
                                                           bool timeout_allowed);

 private:
  TransportStream stream_;
  std::string prefix_;
  size_t position_ = 0;
};

// One HTTP/1.1 request with a JSON body and a JSON answer, on a connection
// of its own. A body that is not JSON comes back as {"raw": text}.
support::Result<std::pair<uint16_t, support::JsonValue>, std::string> http_json_request(
    std::string_view method, std::string_view url,
    const std::optional<std::pair<std::string, std::string>>& extra_header,
    const std::optional<support::JsonValue>& body,
    const platform::TlsTrust& trust = platform::default_tls_trust());

// Lenient: stops quietly at the first malformed or short chunk.
std::string decode_chunked(std::string_view bytes);

}  // namespace sonvale
