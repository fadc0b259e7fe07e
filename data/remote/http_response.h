// Writing one HTTP response, with the server's CORS lines, to a socket or
// to a byte buffer (requests that came through the relay tunnel).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_value.h"

namespace sonvale {

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Writes all the bytes; false when the peer is gone or the write timed out.
  virtual bool write_all(std::string_view bytes) = 0;
};

class BufferSink final : public ResponseSink {
 public:
  bool write_all(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes to a connected socket without raising SIGPIPE.
class SocketSink final : public ResponseSink {
 public:
  explicit SocketSink(int fd) : fd_(fd) {}
  bool write_all(std::string_view bytes) override;

 private:
  int fd_;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True when the text may stand in a header line: no CR, LF or other control
// character, so a value taken from a request cannot start a header of its own.
bool is_safe_header_text(std::string_view text);

// Head in one write, body (when not empty) in a second; write errors are
// ignored. An extra header whose name or value is not safe header text is
// left out.
void write_response(ResponseSink& sink, uint16_t status, std::string_view reason,
                    std::string_view content_type, const HeaderList& extra_headers,
                    std::string_view body);

// Compact JSON with object keys in ascending order, as
// "application/json; charset=utf-8".
void write_json(ResponseSink& sink, uint16_t status, std::string_view reason,
                const HeaderList& extra_headers, const support::JsonValue& value);

// The compact, key-sorted text of every JSON body this server writes.
std::string json_body(const support::JsonValue& value);

}  // namespace sonvale
