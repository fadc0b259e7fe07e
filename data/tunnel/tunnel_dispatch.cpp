/*
 * Turns a tunnelled request into an HttpRequest, lets route_request write its answer into a memory
 * buffer, and parses those raw HTTP bytes back into status, headers and body. When route_request
 * returns a session instead, the buffer is not read and a fixed event-stream answer with the
 * session's id is built. A buffer without a complete head becomes a 500 with a JSON body.
 */
#include "data/tunnel/tunnel_dispatch.h"

#include "data/remote/http_request.h"
#include "data/remote/http_response.h"
#include "data/remote/remote_mcp_server.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

std::string lossy_utf8(std::string_view bytes) {
  if (support::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (support::Utf8Char c : support::Utf8Chars(bytes)) support::append_utf8(out, c.code_point);
  return out;
}

// The status of a response's first line: its second token (an optional
// "+"), else 200.
uint16_t status_of(std::string_view first_line) {
  // For "HTTP/1.1 404 Not Found", a = 8, b = 9 and c = 12, so the token is "404".
  size_t a = first_line.find_first_of(" \t");
  if (a == std::string_view::npos) return 200;
  size_t b = first_line.find_first_not_of(" \t", a);
  if (b == std::string_view::npos) return 200;
  size_t c = first_line.find_first_of(" \t", b);
  std::string_view token = first_line.substr(b, c == std::string_view::npos ? c : c - b);
  if (!token.empty() && token[0] == '+') token.remove_prefix(1);
  // At most five digits keep the value at 99999 or less, so the sum can't overflow before the
  // range check. "70000" passes here and gives 200 at the end.
  if (token.empty() || token.size() > 5) return 200;
  unsigned value = 0;
  for (char ch : token) {
    if (ch < '0' || ch > '9') return 200;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return value > 65535 ? 200 : static_cast<uint16_t>(value);
}

TunnelDispatchResponse internal_error() {
  TunnelDispatchResponse r;
  r.status = 500;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = R"({"error":"internal_error"})";
  return r;
}

}  // namespace

TunnelDispatchResponse dispatch_tunnel_request(const SharedServerState& state,
                                               const TunnelRequest& tunnelled,
                                               const McpDataFactory& make_data) {
  HttpRequest request;
  request.method = tunnelled.method;
  // "/health?x=1" gives the path "/health" and the query "x=1". Without a '?', q is npos and the
  // whole path is taken.
  size_t q = tunnelled.path.find('?');
  request.path = tunnelled.path.substr(0, q);
  if (q != std::string::npos) request.query = tunnelled.path.substr(q + 1);
  // Names that differ only in case share one entry, and the later value replaces the earlier.
  for (const auto& [name, value] : tunnelled.headers)
    request.headers[support::ascii_lower(name)] = value;
  request.body = tunnelled.body;

  BufferSink sink;
  if (auto session = route_request(sink, request, state, make_data)) {
    TunnelDispatchResponse r;
    r.status = 200;
    r.sse = true;
    r.headers = {{"Content-Type", "text/event-stream"},
                 {"Cache-Control", "no-cache"},
                 {"Mcp-Session-Id", *session},
                 {"Access-Control-Allow-Origin", "*"}};
    return r;
  }
  const std::string& bytes = sink.bytes();
  size_t blank = bytes.find("\r\n\r\n");
  if (bytes.size() < 4 || blank == std::string::npos) return internal_error();
  // Only the head is made valid UTF-8. The body is cut from the original bytes, because the
  // conversion can change lengths and would shift the offset in blank.
  std::string head = lossy_utf8(std::string_view(bytes).substr(0, blank));
  TunnelDispatchResponse r;
  size_t line_end = head.find("\r\n");
  r.status = status_of(std::string_view(head).substr(0, line_end));
  size_t start = line_end == std::string::npos ? head.size() : line_end + 2;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    std::string_view line =
        std::string_view(head).substr(start, end == std::string::npos ? end : end - start);
    // Moves on before the checks below, so that a skipped line can't stall the loop.
    start = end == std::string::npos ? head.size() : end + 2;
    // The first colon splits the line, so "X: a:b" gives "X" and "a:b".
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(support::trim_white_space(line.substr(0, colon)));
    std::string value(support::trim_white_space(line.substr(colon + 1)));
    std::string lower = support::ascii_lower(name);
    if (lower == "connection" || lower == "content-length") continue;
    r.headers.emplace_back(std::move(name), std::move(value));
  }
  r.body = bytes.substr(blank + 4);
  return r;
}

}  // namespace sonvale
