// Entry of sonvale-mcp. For now it runs only as the application's
// call-transcription worker; the MCP server modes come with their own work.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "data/call_speech_worker.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--call-speech") {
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
  std::fprintf(stderr,
               "sonvale-mcp: only --call-speech is available in this build; the MCP server "
               "modes are not yet built\nusage: sonvale-mcp --call-speech\n");
  return 64;
}
