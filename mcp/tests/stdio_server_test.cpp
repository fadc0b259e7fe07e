/*
 * Runs run_stdio_server over real file descriptors and checks the exact bytes it writes or the
 * error it returns. The main path puts the whole input into one pipe, closes the write end so that
 * the server meets end of input, and reads the replies from a second pipe after the server has
 * returned. The other tests give it a descriptor that can't be read or a pipe that nobody reads.
 */
#include "mcp/stdio_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace sonvale {
namespace {

class NoData : public McpData {
 public:
  support::Result<std::vector<McpMeetingResource>, std::string> summaries() override {
    return std::vector<McpMeetingResource>{};
  }
  support::Result<std::string, std::string> markdown(std::string_view) override {
    return std::string();
  }
  support::Result<std::string, std::string> brief(std::string_view,
                                                  const std::optional<std::string>&) override {
    return std::string();
  }
  McpToolOutcome call_tool(std::string_view, const support::JsonValue&) override { return {}; }
};

// Runs the server over pipes with `input` and gives what it wrote.
std::string serve(const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  // No reader runs yet, so the input must fit in the pipe's buffer or this write would block for
  // good. The replies are held to the same limit, as they are read only after the server returns.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  NoData data;
  EXPECT_TRUE(run_stdio_server(in[0], out[1], data).ok());
  close(in[0]);
  // The read loop below stops at end of file, which comes only when the pipe's last write end is
  // closed.
  close(out[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  return got;
}

TEST(StdioServer, OneReplyPerLine) {
  EXPECT_EQ(serve("\n   \n\t\r\n"), "");
  // The request without an id gets no reply, and the last line is answered although no newline
  // ends it.
  EXPECT_EQ(serve("{\"id\":1,\"method\":\"ping\"}\r\n{\"method\":\"ping\"}\n{\"id\":2,\"method\":"
                  "\"ping\"}"),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n{\"id\":2,\"jsonrpc\":\"2.0\","
            "\"result\":{}}\n");
}

TEST(StdioServer, InvalidUtf8LineGetsParseErrorAndTheLoopGoesOn) {
  EXPECT_EQ(serve("{\"id\":1,\"method\":\"\xff\"}\n{\"id\":2,\"method\":\"ping\"}\n"),
            "{\"error\":{\"code\":-32700,\"message\":\"Parse error: the line is not valid UTF-8\"},"
            "\"id\":null,\"jsonrpc\":\"2.0\"}\n{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(StdioServer, ReadErrorIsReported) {
  // A directory can be opened for reading, but read() on it fails.
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  NoData data;
  auto r = run_stdio_server(dir, STDOUT_FILENO, data);
  close(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("reading standard input failed"), std::string::npos);
}

TEST(StdioServer, AFailedWriteEndsTheLoopWithItsError) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  // Without this, writing to a pipe with no reader would end the process by SIGPIPE instead of
  // failing with EPIPE. The setting lasts for the rest of the process.
  signal(SIGPIPE, SIG_IGN);
  std::string line = "{\"id\":1,\"method\":\"ping\"}\n";
  ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(in[1]);
  NoData data;
  auto r = run_stdio_server(in[0], out[1], data);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "writing standard output failed: Broken pipe");
  close(in[0]);
  close(out[1]);
}

}  // namespace
}  // namespace sonvale
