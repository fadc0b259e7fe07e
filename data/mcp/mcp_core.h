// The MCP JSON-RPC core: one message (or batch) in, the reply or none out.
// It keeps nothing between messages and reaches the user's data only
// through McpData.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

// One meeting as the resource list shows it.
struct McpMeetingResource {
  std::string id;  // upper case
  std::string title;
  std::string date;  // the summary's date text
  bool is_note = false;
  std::string status;  // "recording", "notes_pending", "notes_failed" or "ready"
};

// The outcome of one tool call: its output text and whether it failed.
struct McpToolOutcome {
  std::string text;
  bool is_error = false;
};

// What the core reads and changes: the notes library and the voice-command
// folder of one data directory.
class McpData {
 public:
  virtual ~McpData() = default;
  // Every meeting and voice note, newest first, or the library's message.
  virtual support::Result<std::vector<McpMeetingResource>, std::string> summaries() = 0;
  // The Markdown of the meeting a resource URI or id names, or the message.
  virtual support::Result<std::string, std::string> markdown(std::string_view reference) = 0;
  // The meeting brief for a trimmed, non-empty person and optional topic.
  virtual support::Result<std::string, std::string> brief(
      std::string_view person, const std::optional<std::string>& topic) = 0;
  // Runs one tool by name; unknown names and failures are outcomes too.
  virtual McpToolOutcome call_tool(std::string_view name, const support::JsonValue& arguments) = 0;
};

inline constexpr std::string_view kMeetingUriPrefix = "sonvale://meeting/";

// A line already trimmed and not empty.
std::optional<support::JsonValue> handle_line(std::string_view line, McpData& data);
// A message refused instead of served, with its reply (none for a
// notification).
struct GateRefusal {
  std::optional<support::JsonValue> reply;
};
// Refuses a message, or lets it be served: none.
using MessageGate = std::function<std::optional<GateRefusal>(const support::JsonValue&)>;

// One message or a batch; with a gate, each message of it passes the gate
// first, so a batch is answered element by element.
std::optional<support::JsonValue> handle_json_value(const support::JsonValue& message,
                                                    McpData& data, const MessageGate& gate = {});
std::optional<support::JsonValue> handle_single(const support::JsonValue& message, McpData& data);

struct RpcError {
  int code;
  std::string message;
};
support::Result<support::JsonValue, RpcError> dispatch_method(std::string_view method,
                                                              const support::JsonValue& params,
                                                              McpData& data);
support::JsonValue rpc_error(support::JsonValue id, int code, std::string_view message);
// The tool result object: {"content":[{"text":..,"type":"text"}],"isError":..}.
support::JsonValue tool_result(const McpToolOutcome& outcome);

// Compact JSON with every object's keys in ascending byte order.
std::string write_reply(const support::JsonValue& reply);

}  // namespace sonvale
