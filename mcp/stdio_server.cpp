#include "mcp/stdio_server.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "support/unicode.h"

namespace sonvale {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Answers one line; false when the reply could not be written (errno says
// why).
bool serve_line(std::string_view raw, int out_fd, McpData& data) {
  std::optional<support::JsonValue> reply;
  if (!support::is_valid_utf8(raw)) {
    // One bad line must not end the session: it gets the parse error.
    reply = rpc_error(nullptr, -32700, "Parse error: the line is not valid UTF-8");
  } else {
    std::string_view line = support::trim_white_space(raw);
    if (line.empty()) return true;
    reply = handle_line(line, data);
  }
  if (!reply) return true;
  std::string text = write_reply(*reply);
  text += '\n';
  return write_all(out_fd, text);
}

}  // namespace

support::Status<std::string> run_stdio_server(int in_fd, int out_fd, McpData& data) {
  const auto write_failed = [] {
    return support::Err{std::string("writing standard output failed: ") + strerror(errno)};
  };
  std::string pending;
  // Where the search for the next line feed goes on: bytes before it hold
  // none, so a long line is scanned once however many reads it takes.
  size_t scanned = 0;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(in_fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::Err{std::string("reading standard input failed: ") + strerror(errno)};
    }
    if (n == 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    while (true) {
      size_t nl = pending.find('\n', std::max(start, scanned));
      if (nl == std::string::npos) break;
      if (!serve_line(std::string_view(pending).substr(start, nl - start), out_fd, data)) {
        return write_failed();
      }
      start = nl + 1;
    }
    pending.erase(0, start);
    scanned = pending.size();
  }
  if (!pending.empty() && !serve_line(pending, out_fd, data)) return write_failed();
  return support::Unit{};
}

}  // namespace sonvale
