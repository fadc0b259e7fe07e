/*
 * Reads WebSocket frames one per call, joins fragments into text messages, and answers pings and
 * close frames. The caller repeats read_frame and collects finished text with take_message. There
 * is room for one finished message, so it must be taken before the next one completes or it is
 * overwritten. request_from_message then turns the parsed JSON into a TunnelRequest, with defaults
 * for fields that are absent or of the wrong type.
 */
#include "data/tunnel/websocket_reader.h"

#include "support/base64.h"

namespace sonvale {
namespace {

using support::Err;
using support::JsonValue;

// End of stream gets the same wording as a close frame; other errors keep their cause.
std::string read_failure(const std::string& e) {
  return e == "WebSocket EOF" ? "Relay disconnected, reconnecting\u2026"
                              : "WebSocket read error: " + e;
}

std::string text_field(const JsonValue& v, std::string_view name) {
  const JsonValue* f = v.find(name);
  const std::string* s = f ? f->as_string() : nullptr;
  return s ? *s : std::string();
}

}  // namespace

support::Result<bool, std::string> WebSocketReader::read_frame(FrameIo& io) {
  char head[2];
  // A time-out is allowed only here and only between messages. The later reads forbid it, so
  // checking ok() is enough for them, and a frame is not abandoned halfway with the stream out of
  // step.
  auto got = io.read_exact_or_timeout(head, 2, !in_message_);
  if (!got.ok()) return Err{read_failure(got.error())};
  if (!*got) return false;
  const bool fin = (head[0] & 0x80) != 0;
  const uint8_t opcode = head[0] & 0x0F;
  const bool masked = (head[1] & 0x80) != 0;
  uint64_t length = head[1] & 0x7F;
  if (length == 126) {
    unsigned char ext[2];
    auto r = io.read_exact_or_timeout(reinterpret_cast<char*>(ext), 2, false);
    if (!r.ok()) return Err{"WebSocket ext16 error: " + r.error()};
    // The high byte comes first: 0x01, 0x2C gives 300.
    length = (uint64_t{ext[0]} << 8) | ext[1];
  } else if (length == 127) {
    unsigned char ext[8];
    auto r = io.read_exact_or_timeout(reinterpret_cast<char*>(ext), 8, false);
    if (!r.ok()) return Err{"WebSocket ext64 error: " + r.error()};
    length = 0;
    for (unsigned char b : ext) length = (length << 8) | b;
  }
  unsigned char mask[4] = {0, 0, 0, 0};
  if (masked) {
    auto r = io.read_exact_or_timeout(reinterpret_cast<char*>(mask), 4, false);
    if (!r.ok()) return Err{"WebSocket mask read error: " + r.error()};
  }
  // Control frames may arrive between fragments. They don't add to partial_, so their length is
  // checked alone.
  const bool data = opcode == 0 || opcode == 1 || opcode == 2;
  const size_t held = data ? partial_.size() : 0;
  // The first test keeps held + length from wrapping when a 64-bit length is near its maximum.
  // Both run before the payload is allocated.
  if (length > kMaxWebSocketMessage || held + length > kMaxWebSocketMessage) {
    return Err{std::string("WebSocket payload exceeded safety limit")};
  }
  std::string payload(static_cast<size_t>(length), '\0');
  if (length > 0) {
    auto r = io.read_exact_or_timeout(payload.data(), payload.size(), false);
    if (!r.ok()) return Err{"WebSocket payload read error: " + r.error()};
  }
  if (masked) {
    for (size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
  }
  switch (opcode) {
    case 0:
    case 1:
    case 2:
      // The first frame fixes the kind, since continuations carry opcode 0 and can't tell text
      // from binary.
      if (!in_message_) {
        // A continuation with nothing in progress starts a text message.
        binary_ = opcode == 2;
        in_message_ = true;
      }
      partial_ += payload;
      if (fin) {
        in_message_ = false;
        // A binary message is joined under the same bound, then dropped.
        if (!binary_) {
          message_ = std::move(partial_);
          message_ready_ = true;
        }
        // Also needed after the move, which leaves the string's contents unspecified.
        partial_.clear();
      }
      return true;
    case 8:
      (void)io.write_frame(8, "");
      return Err{std::string("Relay disconnected, reconnecting\u2026")};
    case 9:
      if (auto w = io.write_frame(10, payload); !w.ok()) {
        return Err{"WebSocket read error: " + w.error()};
      }
      return true;
    // The payload has already been consumed, so the stream stands at the next frame.
    default:
      return true;
  }
}

std::optional<std::string> WebSocketReader::take_message() {
  if (!message_ready_) return std::nullopt;
  message_ready_ = false;
  return std::move(message_);
}

TunnelRequest request_from_message(const JsonValue& m) {
  TunnelRequest req;
  const JsonValue* method = m.find("method");
  req.method = method && method->as_string() ? *method->as_string() : "GET";
  const JsonValue* path = m.find("path");
  req.path = path && path->as_string() ? *path->as_string() : "/";
  if (const JsonValue* headers = m.find("headers"); headers && headers->as_array()) {
    for (const JsonValue& h : *headers->as_array()) {
      const auto* pair = h.as_array();
      if (!pair || pair->size() < 2 || !(*pair)[0].as_string() || !(*pair)[1].as_string()) continue;
      req.headers.emplace_back(*(*pair)[0].as_string(), *(*pair)[1].as_string());
    }
  }
  std::string b64 = text_field(m, "body_b64");
  // Only canonical, padded Base64 counts; anything else is an empty body.
  if (b64.size() % 4 == 0) {
    // Encoding again exposes stray bits: "QR==" can decode to "A", but "A" encodes as "QQ==", so
    // the body stays empty.
    if (auto decoded = support::base64_decode(b64);
        decoded && support::base64_encode(*decoded) == b64) {
      req.body = std::move(*decoded);
    }
  }
  return req;
}

}  // namespace sonvale
