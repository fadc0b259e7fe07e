// The relay's side of the tunnel's WebSocket as the client reads it: frames
// (masked or not), messages joined from continuations up to a size bound,
// control frames answered, and a forwarded request decoded from its JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/tunnel/tunnel_request.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

inline constexpr size_t kMaxWebSocketMessage = 8388608;

// Where frames come from and where the answers to control frames go.
class FrameIo {
 public:
  virtual ~FrameIo() = default;
  // Exactly `length` bytes; false when nothing arrived in time and a time-out
  // is allowed. End of stream is the error "WebSocket EOF".
  virtual support::Result<bool, std::string> read_exact_or_timeout(char* buffer, size_t length,
                                                                   bool timeout_allowed) = 0;
  virtual support::Status<std::string> write_frame(uint8_t opcode, std::string_view payload) = 0;
};

class WebSocketReader {
 public:
  // Reads one frame: false for a quiet pass (a time-out between frames). A
  // complete text message is then ready to take. The error is the session's
  // end, worded as the tunnel status shows it.
  support::Result<bool, std::string> read_frame(FrameIo& io);
  std::optional<std::string> take_message();

 private:
  std::string partial_;
  std::string message_;
  bool in_message_ = false;
  bool binary_ = false;
  bool message_ready_ = false;
};

// The request a "req" message forwards: method (default "GET"), path (default
// "/"), the [name, value] header pairs that are pairs of strings, and the
// body when "body_b64" is canonical padded Base64 (else empty).
TunnelRequest request_from_message(const support::JsonValue& message);

}  // namespace sonvale
