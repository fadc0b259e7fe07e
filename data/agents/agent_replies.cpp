/*
 * Turns the JSON text that agent programs and clients hand back into small typed answers. Claude's
 * notes reply is read field by field and checked for failure once at the end. The list readers
 * parse the whole text and look for one matching entry, through helpers that take a missing member
 * or a wrong type as no match.
 */
#include "data/agents/agent_replies.h"

#include <array>

#include "support/json_reader.h"
#include "support/json_value.h"

namespace sonvale {
namespace {

// The position here is the number `next` hands back: 0 is "result", the other "is_error".
// Reordering the names would swap the branches below.
constexpr std::array<std::string_view, 2> kClaudeReplyFields = {"result", "is_error"};

const support::JsonValue* member(const support::JsonValue& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

bool is_text(const support::JsonValue* value, std::string_view text) {
  return value && value->as_string() && *value->as_string() == text;
}

}  // namespace

std::optional<ClaudeReply> read_claude_reply(std::string_view text) {
  support::JsonReader r(text);
  ClaudeReply reply;
  support::JsonStructReader s(r, "ClaudeReply", kClaudeReplyFields);
  while (auto field = s.next()) {
    if (*field == 0) {
      reply.result = r.read_optional_string();
    } else {
      reply.is_error = r.read_bool();
    }
  }
  s.end();
  r.finish();
  // A failure in any read above shows up here, so a half-filled reply is dropped.
  if (r.failed()) return std::nullopt;
  return reply;
}

bool claude_lists_plugin(std::string_view text) {
  auto value = support::JsonValue::parse(text);
  if (!value.ok() || !value->is_array()) return false;
  for (const auto& entry : *value->as_array()) {
    // Both must hold in the same entry: the plug-in listed under another scope does not count.
    if (is_text(member(entry, "id"), kPluginId) && is_text(member(entry, "scope"), "user")) {
      return true;
    }
  }
  return false;
}

bool codex_lists_plugin(std::string_view text) {
  auto value = support::JsonValue::parse(text);
  if (!value.ok()) return false;
  const support::JsonValue* installed = member(*value, "installed");
  if (!installed || !installed->is_array()) return false;
  for (const auto& entry : *installed->as_array()) {
    if (is_text(member(entry, "pluginId"), kPluginId)) return true;
  }
  return false;
}

std::optional<bool> desktop_lists_extension(std::string_view text) {
  auto value = support::JsonValue::parse(text);
  if (!value.ok()) return std::nullopt;
  const support::JsonValue* extensions = member(*value, "extensions");
  if (!extensions || !extensions->is_object()) return false;
  for (const auto& [key, entry] : *extensions->as_object()) {
    // The dot matters: "x.sonvale" matches, "mysonvale" does not.
    if (key == "sonvale" || std::string_view(key).ends_with(".sonvale")) return true;
  }
  return false;
}

}  // namespace sonvale
