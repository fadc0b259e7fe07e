/*
 * Turns one line of JSON-RPC into the reply to send, or into nothing when no reply is due. A line
 * is parsed by handle_line, split into messages by handle_json_value, checked for id and method by
 * handle_single, and routed by dispatch_method to a builder for that method. Builders return a
 * result object or an RpcError, and handle_single wraps either one with the caller's id. User data
 * is reached only through the McpData passed down the chain, and no state is kept between calls.
 */
#include "data/mcp/mcp_core.h"

#include <charconv>

#include "data/mcp/mcp_tools.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

using support::JsonValue;

// These four values are fixed by JSON-RPC 2.0 and clients match on them, so they must not be
// renumbered.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr size_t kResourcePage = 100;

// Sent to the client with the initialize result. It names tools, an argument and a status value,
// so it has to change along with them.
constexpr const char* kInstructions =
    "Sonvale (QL Sonvale) records the user's calls and voice notes on their Mac, transcribes them, "
    "and writes markdown notes with action items (\"- [ ] Owner: task\"). Start with search_notes "
    "or list_meetings; then get_meeting for full notes, and its transcript only when you need "
    "exact "
    "wording (page it with transcript_offset). Dates are the user's local time. A meeting with "
    "status \"recording\" is still being recorded (or was interrupted): its transcript is partial "
    "and it has no notes yet.";

// Also carries messages from the data layer, so a library that fails to load reaches the client
// under this code too.
support::Err<RpcError> invalid_params(std::string message) {
  return support::Err{RpcError{kInvalidParams, std::move(message)}};
}

const JsonValue* member(const JsonValue& v, std::string_view name) {
  return v.find(name);
}

// A cursor of decimal digits (one leading "+" allowed) as an unsigned
// 64-bit number; anything else starts from the beginning.
uint64_t read_cursor(const JsonValue& params) {
  const JsonValue* c = member(params, "cursor");
  const std::string* s = c ? c->as_string() : nullptr;
  if (!s) return 0;
  std::string_view text = *s;
  // from_chars accepts no plus sign, so one is removed by hand: "+5" gives 5, while "++5" still
  // fails below and gives 0.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops at the x and gives 0. A number too large for 64
  // bits sets ec and gives 0 as well, not a clipped value.
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return value;
}

JsonValue initialize_result(const JsonValue& params) {
  std::string version = "2025-03-26";
  if (const JsonValue* v = member(params, "protocolVersion")) {
    // Only these two versions are echoed back. Any other value, a missing one or one that is not a
    // string gets the default above, so the handshake never fails over the version.
    if (const std::string* s = v->as_string(); s && (*s == "2024-11-05" || *s == "2025-06-18")) {
      version = *s;
    }
  }
  JsonValue capabilities = JsonValue::object();
  JsonValue prompts = JsonValue::object();
  // Every flag is false because this code only answers requests and has no path for announcing
  // changes by itself.
  prompts.set("listChanged", false);
  JsonValue resources = JsonValue::object();
  resources.set("listChanged", false);
  resources.set("subscribe", false);
  JsonValue tools = JsonValue::object();
  tools.set("listChanged", false);
  capabilities.set("prompts", std::move(prompts));
  capabilities.set("resources", std::move(resources));
  capabilities.set("tools", std::move(tools));
  JsonValue server = JsonValue::object();
  server.set("name", "sonvale");
  server.set("title", "QL Sonvale");
  server.set("version", "0.1.0");
  JsonValue result = JsonValue::object();
  result.set("capabilities", std::move(capabilities));
  result.set("instructions", kInstructions);
  result.set("protocolVersion", version);
  result.set("serverInfo", std::move(server));
  return result;
}

support::Result<JsonValue, RpcError> resources_list(const JsonValue& params, McpData& data) {
  // The cursor is a plain offset into the list loaded for this request. If meetings are added
  // between two pages, entries shift and one may show up twice.
  uint64_t cursor = read_cursor(params);
  auto summaries = data.summaries();
  if (!summaries.ok()) return invalid_params(summaries.error());
  const auto& all = *summaries;
  const size_t n = all.size();
  // Clamping comes before any addition, so a huge cursor yields an empty page and start +
  // kResourcePage cannot wrap.
  const size_t start = cursor < n ? static_cast<size_t>(cursor) : n;
  const size_t end = std::min(start + kResourcePage, n);
  JsonValue::Array resources;
  for (size_t i = start; i < end; ++i) {
    const auto& s = all[i];
    JsonValue r = JsonValue::object();
    r.set("description",
          s.date + " \u00b7 " + (s.is_note ? "note" : "meeting") + " \u00b7 " + s.status);
    r.set("mimeType", "text/markdown");
    r.set("name", s.title);
    // Built from the same prefix that resources_read demands, so a listed URI can be sent back
    // unchanged.
    r.set("uri", std::string(kMeetingUriPrefix) + s.id);
    resources.push_back(std::move(r));
  }
  JsonValue result = JsonValue::object();
  result.set("resources", JsonValue(std::move(resources)));
  // A cursor is given only when entries remain. With 250 meetings, cursor 100 serves 100 to 199
  // and returns "200"; cursor 200 serves the last 50 and returns none. Exactly 100 meetings fit on
  // one page without a cursor.
  if (start + kResourcePage < n) result.set("nextCursor", std::to_string(start + kResourcePage));
  return result;
}

JsonValue resource_templates() {
  JsonValue t = JsonValue::object();
  t.set("description", "A meeting's notes and full transcript, as markdown.");
  t.set("mimeType", "text/markdown");
  t.set("name", "Meeting");
  // The prefix is spelled out here and not taken from kMeetingUriPrefix, so a change to one must
  // be made to both.
  t.set("uriTemplate", "sonvale://meeting/{id}");
  JsonValue result = JsonValue::object();
  result.set("resourceTemplates", JsonValue(JsonValue::Array{std::move(t)}));
  return result;
}

support::Result<JsonValue, RpcError> resources_read(const JsonValue& params, McpData& data) {
  const JsonValue* u = member(params, "uri");
  // A value that is not a string is treated like a missing one.
  const std::string* uri = u ? u->as_string() : nullptr;
  if (!uri) return invalid_params("`uri` is required.");
  // McpData::markdown also takes a bare id, but this method insists on the full URI and refuses
  // anything else before touching the library.
  if (!uri->starts_with(kMeetingUriPrefix)) {
    return invalid_params("Unknown resource " + *uri);
  }
  auto markdown = data.markdown(*uri);
  if (!markdown.ok()) return invalid_params(markdown.error());
  JsonValue content = JsonValue::object();
  content.set("mimeType", "text/markdown");
  content.set("text", std::move(*markdown));
  content.set("uri", *uri);
  JsonValue result = JsonValue::object();
  result.set("contents", JsonValue(JsonValue::Array{std::move(content)}));
  return result;
}

JsonValue prompts_list() {
  JsonValue person = JsonValue::object();
  person.set("description", "Who the meeting is with.");
  person.set("name", "person");
  // prompts_get enforces this: without a person there is no brief. The topic carries no such flag
  // and may be left out.
  person.set("required", true);
  JsonValue topic = JsonValue::object();
  topic.set("description", "What it's about (optional).");
  topic.set("name", "topic");
  JsonValue prompt = JsonValue::object();
  prompt.set("arguments", JsonValue(JsonValue::Array{std::move(person), std::move(topic)}));
  prompt.set("description", "Brief me before a meeting with someone, from past Sonvale notes.");
  prompt.set("name", "meeting_brief");
  JsonValue result = JsonValue::object();
  result.set("prompts", JsonValue(JsonValue::Array{std::move(prompt)}));
  return result;
}

support::Result<JsonValue, RpcError> prompts_get(const JsonValue& params, McpData& data) {
  const JsonValue* n = member(params, "name");
  const std::string* name = n ? n->as_string() : nullptr;
  // A missing name or one that is not a string becomes empty and ends in the same unknown prompt
  // error as a wrong name.
  std::string prompt_name = name ? *name : std::string();
  if (prompt_name != "meeting_brief") return invalid_params("Unknown prompt " + prompt_name);
  const JsonValue* arguments = member(params, "arguments");
  std::string person;
  std::optional<std::string> topic;
  if (arguments) {
    if (const JsonValue* p = member(*arguments, "person"); p && p->as_string()) {
      // McpData::brief expects a trimmed, non-empty person, so trimming happens here and a name of
      // blanks alone is caught by the check below.
      person = std::string(support::trim_white_space(*p->as_string()));
    }
    if (const JsonValue* t = member(*arguments, "topic"); t && t->as_string()) {
      std::string trimmed(support::trim_white_space(*t->as_string()));
      // A blank topic counts as no topic, so the brief is not asked for an empty subject.
      if (!trimmed.empty()) topic = std::move(trimmed);
    }
  }
  if (person.empty()) return invalid_params("`person` is required.");
  auto brief = data.brief(person, topic);
  if (!brief.ok()) return invalid_params(brief.error());
  JsonValue content = JsonValue::object();
  content.set("text", std::move(*brief));
  content.set("type", "text");
  JsonValue message = JsonValue::object();
  message.set("content", std::move(content));
  message.set("role", "user");
  JsonValue result = JsonValue::object();
  result.set("description", "Brief for a meeting with " + person);
  result.set("messages", JsonValue(JsonValue::Array{std::move(message)}));
  return result;
}

}  // namespace

// A failed tool call is still a successful JSON-RPC result: the failure shows only in isError, and
// its message travels as ordinary text content.
JsonValue tool_result(const McpToolOutcome& outcome) {
  JsonValue item = JsonValue::object();
  item.set("text", outcome.text);
  item.set("type", "text");
  JsonValue result = JsonValue::object();
  result.set("content", JsonValue(JsonValue::Array{std::move(item)}));
  result.set("isError", outcome.is_error);
  return result;
}

// The id is sent back as given so that the client can match the reply to its request. Callers pass
// null when no id could be read.
JsonValue rpc_error(JsonValue id, int code, std::string_view message) {
  JsonValue error = JsonValue::object();
  error.set("code", code);
  error.set("message", message);
  JsonValue reply = JsonValue::object();
  reply.set("error", std::move(error));
  reply.set("id", std::move(id));
  reply.set("jsonrpc", "2.0");
  return reply;
}

// Matches method names exactly, including case. It does not look at ids or notifications:
// handle_single has sorted those out before calling.
support::Result<JsonValue, RpcError> dispatch_method(std::string_view method,
                                                     const JsonValue& params, McpData& data) {
  if (method == "initialize") return initialize_result(params);
  if (method == "ping") return JsonValue::object();
  if (method == "tools/list") {
    JsonValue result = JsonValue::object();
    result.set("tools", all_tools_schema());
    return result;
  }
  if (method == "tools/call") {
    const JsonValue* n = member(params, "name");
    const std::string* name = n ? n->as_string() : nullptr;
    // Only a missing name is a protocol error. An unknown tool comes back from call_tool as an
    // outcome, and so as a result with isError set.
    if (!name) return invalid_params("Missing tool `name`.");
    const JsonValue* a = member(params, "arguments");
    // Absent arguments become an empty object, so a tool without parameters can be called without
    // them. A value that is present is passed on as it is, whatever its type.
    JsonValue arguments = a ? *a : JsonValue::object();
    return tool_result(data.call_tool(*name, arguments));
  }
  if (method == "resources/list") return resources_list(params, data);
  if (method == "resources/templates/list") return resource_templates();
  if (method == "resources/read") return resources_read(params, data);
  if (method == "prompts/list") return prompts_list();
  if (method == "prompts/get") return prompts_get(params, data);
  return support::Err{RpcError{kMethodNotFound, "Method not found: " + std::string(method)}};
}

std::optional<JsonValue> handle_single(const JsonValue& message, McpData& data) {
  const JsonValue* id = message.find("id");
  const JsonValue* method = message.find("method");
  const std::string* name = method ? method->as_string() : nullptr;
  // Without a usable method the message is an error only if it has an id to answer to; otherwise
  // it is dropped silently.
  if (!name) {
    if (!id) return std::nullopt;
    return rpc_error(*id, kInvalidRequest, "Invalid Request: missing method");
  }
  // A message without an id is a notification. It is not even dispatched, so a tools/call sent
  // this way changes nothing.
  if (!id) return std::nullopt;
  // These names get no reply even when the sender wrongly attached an id.
  if (name->starts_with("notifications/")) return std::nullopt;
  const JsonValue* p = message.find("params");
  JsonValue params = p ? *p : JsonValue::object();
  auto result = dispatch_method(*name, params, data);
  if (!result.ok()) return rpc_error(*id, result.error().code, result.error().message);
  JsonValue reply = JsonValue::object();
  reply.set("id", *id);
  reply.set("jsonrpc", "2.0");
  reply.set("result", std::move(*result));
  return reply;
}

std::optional<JsonValue> handle_json_value(const JsonValue& message, McpData& data,
                                           const MessageGate& gate) {
  // The gate has two levels of "none": no refusal means the message is served, while a refusal
  // without a reply means it is dropped and handle_single never runs.
  const auto serve = [&](const JsonValue& m) -> std::optional<JsonValue> {
    if (gate) {
      if (auto refusal = gate(m)) return std::move(refusal->reply);
    }
    return handle_single(m, data);
  };
  if (const auto* batch = message.as_array()) {
    // An empty batch is answered with one error object, not with an array, and with a null id
    // because there is no message to take one from.
    if (batch->empty()) return rpc_error(nullptr, kInvalidRequest, "Invalid Request: empty batch");
    JsonValue::Array replies;
    for (const JsonValue& m : *batch) {
      // Messages run one after another in batch order, and those without a reply leave no gap: one
      // request and one notification give an array of one.
      if (auto r = serve(m)) replies.push_back(std::move(*r));
    }
    // A batch of notifications alone gets no reply at all, since an empty array would be an answer
    // nobody asked for.
    if (replies.empty()) return std::nullopt;
    return JsonValue(std::move(replies));
  }
  return serve(message);
}

std::optional<JsonValue> handle_line(std::string_view line, McpData& data) {
  auto parsed = JsonValue::parse(line);
  // The id cannot be known when the text does not parse, so the reply carries null.
  if (!parsed.ok())
    return rpc_error(nullptr, kParseError, "Parse error: " + parsed.error().to_string());
  // No gate is passed on this path, so every message goes straight to handle_single.
  return handle_json_value(*parsed, data);
}

// Sorted keys make the text depend only on the content and not on the order in which the builders
// above set their members.
std::string write_reply(const JsonValue& reply) {
  return support::dump_sorted_keys(reply);
}

}  // namespace sonvale
