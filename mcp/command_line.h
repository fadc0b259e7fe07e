// The command line of sonvale-mcp: its option grammar and modes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sonvale {

// Written to stderr on a usage error (exit 64).
inline constexpr std::string_view kUsageText =
    "usage: sonvale-mcp [--data-dir <dir>] [--http [127.0.0.1:8787] --public-url <https://...> "
    "--access-code <code>]\n"
    "A stdio or Streamable HTTP + OAuth 2.1 MCP server for QL Sonvale.\n";

inline constexpr int kExitUsage = 64;

struct McpCommand {
  enum class Mode { Stdio, Http, Tunnel, CallSpeech };
  Mode mode = Mode::Stdio;
  // Each option is absent or present (possibly empty); the last one wins.
  std::optional<std::string> data_dir;
  std::optional<std::string> http;
  std::optional<std::string> tunnel;
  std::optional<std::string> public_url;
  std::optional<std::string> access_code;
};

// The arguments without the program name; nothing on a usage error.
std::optional<McpCommand> parse_command_line(std::span<const std::string> args);

}  // namespace sonvale
