/*
 * Feeds argument lists to parse_command_line and checks the McpCommand that comes back, or that
 * none comes back when the list is refused. Accepted lists are checked for the mode they select
 * and the option values they carry, while a refused list only has to give an empty result.
 */
#include "mcp/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace sonvale {
namespace {

std::optional<McpCommand> parse(std::vector<std::string> args) {
  return parse_command_line(args);
}

TEST(CommandLine, Modes) {
  using Mode = McpCommand::Mode;
  EXPECT_EQ(parse({})->mode, Mode::Stdio);
  EXPECT_EQ(parse({"--call-speech"})->mode, Mode::CallSpeech);
  EXPECT_FALSE(parse({"--call-speech", "--http"}));
  EXPECT_FALSE(parse({"--http", "--call-speech"}));

  auto http_last = parse({"--data-dir", "/d", "--http"});
  EXPECT_EQ(http_last->mode, Mode::Http);
  // Empty means --http came without an address, whether it is the last argument or another option
  // follows it.
  EXPECT_EQ(http_last->http, "");
  auto http_then_option = parse({"--http", "--public-url", "https://x"});
  EXPECT_EQ(http_then_option->http, "");
  EXPECT_EQ(http_then_option->public_url, "https://x");
  EXPECT_EQ(parse({"--http", "0.0.0.0:9000"})->http, "0.0.0.0:9000");

  // --data-dir takes the next argument as it stands, so --http is a directory name here and the
  // mode stays Stdio.
  auto data_dir_dashes = parse({"--data-dir", "--http"});
  EXPECT_EQ(data_dir_dashes->mode, Mode::Stdio);
  EXPECT_EQ(data_dir_dashes->data_dir, "--http");

  // --tunnel decides the mode even when --http comes before it.
  auto both = parse({"--http", "127.0.0.1:1", "--tunnel", "team"});
  EXPECT_EQ(both->mode, Mode::Tunnel);
  EXPECT_EQ(both->tunnel, "team");
  EXPECT_EQ(parse({"--tunnel"})->tunnel, "");
  EXPECT_EQ(parse({"--access-code", "a", "--access-code", "b"})->access_code, "b");
}

TEST(CommandLine, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--data-dir"},
                                                                {"--public-url"},
                                                                {"--access-code"},
                                                                {"-h"},
                                                                {"--data-dir=/x"},
                                                                {"stray"},
                                                                {"--HTTP"}}) {
    EXPECT_FALSE(parse(args)) << args[0];
  }
  EXPECT_EQ(kUsageText.size(), 178u);
}

}  // namespace
}  // namespace sonvale
