// Any bytes an agent program or client hands back are read without a crash,
// by each of the readers of agent answers.
#include <cstdint>
#include <string_view>

#include "data/agents/agent_probe.h"
#include "data/agents/agent_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sonvale::read_claude_reply(text);
  (void)sonvale::claude_lists_plugin(text);
  (void)sonvale::codex_lists_plugin(text);
  (void)sonvale::desktop_lists_extension(text);
  (void)sonvale::classify_client_config(
      text, "/Applications/QL Sonvale.app/Contents/Helpers/mcp/sonvale-mcp");
  return 0;
}
