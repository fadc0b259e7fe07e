/*
 * Turns the arguments into a McpCommand in one pass, then picks the mode from the options that
 * were present.
 */
#include "mcp/command_line.h"

namespace sonvale {

std::optional<McpCommand> parse_command_line(std::span<const std::string> args) {
  McpCommand command;
  // Valid only as the sole argument; beside others it reaches the loop and is a usage error.
  if (args.size() == 1 && args[0] == "--call-speech") {
    command.mode = McpCommand::Mode::CallSpeech;
    return command;
  }
  auto takes_optional = [](const std::string& next) { return !next.starts_with("--"); };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string>* required = nullptr;
    std::optional<std::string>* optional = nullptr;
    if (a == "--data-dir") {
      required = &command.data_dir;
    } else if (a == "--public-url") {
      required = &command.public_url;
    } else if (a == "--access-code") {
      required = &command.access_code;
    } else if (a == "--http") {
      optional = &command.http;
    } else if (a == "--tunnel") {
      optional = &command.tunnel;
    } else {
      return std::nullopt;
    }
    // A required value is taken whatever it looks like, an optional one only if it does not start
    // with "--".
    if (required) {
      if (i + 1 >= args.size()) return std::nullopt;
      *required = args[++i];
    } else if (i + 1 < args.size() && takes_optional(args[i + 1])) {
      *optional = args[++i];
    } else {
      *optional = std::string();
    }
  }
  // The tunnel wins when both options are given.
  if (command.tunnel) {
    command.mode = McpCommand::Mode::Tunnel;
  } else if (command.http) {
    command.mode = McpCommand::Mode::Http;
  }
  return command;
}

}  // namespace sonvale
