// Entry of sonvale-mcp. For now it runs only as the application's
// call-transcription worker; the MCP server modes are wired in with the
// server itself.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "data/call_speech_worker.h"
#include "mcp/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto command = sonvale::parse_command_line(args);
  if (!command) {
    std::fputs(sonvale::kUsageText.data(), stderr);
    return sonvale::kExitUsage;
  }
  if (command->mode != sonvale::McpCommand::Mode::CallSpeech) {
    std::fputs(
        "sonvale-mcp: this build runs only as the call-transcription worker "
        "(--call-speech); the MCP server modes are not yet available\n",
        stderr);
    return sonvale::kExitUsage;
  }
  // The application may stop reading at any time; a reply that cannot be
  // written is dropped rather than ending the worker.
  std::signal(SIGPIPE, SIG_IGN);
  auto done = sonvale::run_call_worker(0, 1);
  if (!done) {
    std::fprintf(stderr, "Call transcription failed: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
