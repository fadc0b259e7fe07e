/*
 * Puts together an HTTP response as text and hands it to a sink, so the same code serves a socket
 * and a memory buffer. Header values are checked before they join the head, and JSON answers share
 * one serialiser. The head announces that the connection closes, so a sink is meant to carry one
 * response.
 */
#include "data/remote/http_response.h"

#include <sys/socket.h>

#include <cerrno>

namespace sonvale {

bool SocketSink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A call interrupted by a signal is repeated; otherwise a send may take only part of the
    // bytes, and the loop goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool is_safe_header_text(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
    // unsigned values, UTF-8 text passes.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t') return false;
    if (b == 0x7f) return false;
  }
  return true;
}

void write_response(ResponseSink& sink, uint16_t status, std::string_view reason,
                    std::string_view content_type, const HeaderList& extra_headers,
                    std::string_view body) {
  std::string head;
  head.reserve(512);
  head += "HTTP/1.1 " + std::to_string(status) + " ";
  head += reason;
  head += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  head +=
      "Connection: close\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Authorization, Content-Type, Accept, Mcp-Session-Id, "
      "Mcp-Protocol-Version, Last-Event-ID\r\n"
      "Access-Control-Expose-Headers: Mcp-Session-Id, WWW-Authenticate\r\n";
  if (!content_type.empty() && is_safe_header_text(content_type)) {
    head += "Content-Type: ";
    head += content_type;
    head += "\r\n";
  }
  for (const auto& [name, value] : extra_headers) {
    if (name.empty() || !is_safe_header_text(name) || !is_safe_header_text(value)) continue;
    head += name + ": " + value + "\r\n";
  }
  head += "\r\n";
  // After a failed head the body is not tried.
  if (!sink.write_all(head)) return;
  if (!body.empty()) (void)sink.write_all(body);
}

std::string json_body(const support::JsonValue& value) {
  return support::dump_sorted_keys(value);
}

void write_json(ResponseSink& sink, uint16_t status, std::string_view reason,
                const HeaderList& extra_headers, const support::JsonValue& value) {
  write_response(sink, status, reason, "application/json; charset=utf-8", extra_headers,
                 json_body(value));
}

}  // namespace sonvale
