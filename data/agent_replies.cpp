/*
 * Gives fixed answers without looking at the text: both optional results are empty and both
 * plug-in checks are false.
 */
#include "data/agent_replies.h"

namespace sonvale {

std::optional<ClaudeReply> read_claude_reply(std::string_view) {
  return std::nullopt;
}
bool claude_lists_plugin(std::string_view) {
  return false;
}
bool codex_lists_plugin(std::string_view) {
  return false;
}
std::optional<bool> desktop_lists_extension(std::string_view) {
  return std::nullopt;
}

}  // namespace sonvale
