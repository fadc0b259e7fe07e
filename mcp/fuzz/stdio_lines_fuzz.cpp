// Any bytes on standard input: the stdio loop answers each line with one
// compact JSON reply line (or none), whatever the lines hold.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mcp/stdio_server.h"
#include "support/json_value.h"

namespace {

class NoData final : public sonvale::McpData {
 public:
  support::Result<std::vector<sonvale::McpMeetingResource>, std::string> summaries() override {
    return std::vector<sonvale::McpMeetingResource>{};
  }
  support::Result<std::string, std::string> markdown(std::string_view) override {
    return std::string();
  }
  support::Result<std::string, std::string> brief(std::string_view,
                                                  const std::optional<std::string>&) override {
    return std::string();
  }
  sonvale::McpToolOutcome call_tool(std::string_view, const support::JsonValue&) override {
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;  // what fits a pipe at once
  int in[2], out[2];
  if (::pipe(in) != 0) std::abort();
  if (::pipe2(out, O_NONBLOCK) != 0) std::abort();
  ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  if (::write(in[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(in[1]);
  NoData mcp;
  auto served = sonvale::run_stdio_server(in[0], out[1], mcp);
  ::close(in[0]);
  ::close(out[1]);
  std::string written;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, size_t(n));
  ::close(out[0]);
  if (!served.ok()) return 0;  // the output pipe filled up
  // Every reply is one line of JSON.
  size_t start = 0;
  while (start < written.size()) {
    size_t nl = written.find('\n', start);
    if (nl == std::string::npos) std::abort();
    if (!support::JsonValue::parse(std::string_view(written).substr(start, nl - start)).ok())
      std::abort();
    start = nl + 1;
  }
  return 0;
}
