/*
 * Serves MCP over HTTP for POST and GET. A POST passes the token check, JSON parsing and the
 * write-scope check in that order, and only then reaches the notes data. A GET either is refused
 * with a complete response or yields a session id, the value serve_event_stream needs to write its
 * own head. Both work from the shared server state, whose lock is held only for short lookups.
 */
#include "data/remote/mcp_http_endpoint.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "data/mcp/mcp_tools.h"
#include "data/notes/notes_library.h"
#include "data/remote/bearer_check.h"
#include "support/ascii_case.h"
#include "support/uuid.h"

namespace sonvale {

namespace {

constexpr std::string_view kNoWriteScope = "This token's scope does not include mcp:write";

// One message (not a batch) that is a "tools/call" of a known tool that
// changes something. Unknown tools are left to the tool call, which answers
// them as unknown.
bool calls_write_tool(const support::JsonValue& message) {
  // Missing or wrongly typed members make the message count as not writing, so it goes on to the
  // JSON-RPC handler instead of being refused here.
  const auto* method = message.find("method");
  if (!method || !method->as_string() || *method->as_string() != "tools/call") return false;
  const auto* params = message.find("params");
  const auto* name = params ? params->find("name") : nullptr;
  return name && name->as_string() && is_write_tool(*name->as_string());
}

// The challenge names the scope that is needed, so a client can tell a token that is too narrow
// from one that is invalid and ask for more.
void write_insufficient_scope(ResponseSink& sink, std::string_view origin) {
  constexpr std::string_view kDescription = kNoWriteScope;
  const std::string challenge =
      bearer_challenge(origin, "error=\"insufficient_scope\", scope=\"" + std::string(kWriteScope) +
                                   "\", error_description=\"" + std::string(kDescription) + "\"");
  support::JsonValue body = support::JsonValue::object();
  body.set("error", "insufficient_scope");
  body.set("error_description", kDescription);
  write_json(sink, 403, "Forbidden", {{"WWW-Authenticate", challenge}}, body);
}

support::JsonValue parse_error(std::string_view description) {
  support::JsonValue error = support::JsonValue::object();
  error.set("code", -32700);
  error.set("message", "Parse error: " + std::string(description));
  support::JsonValue out = support::JsonValue::object();
  out.set("jsonrpc", "2.0");
  // The body could not be parsed, so no request id is known; JSON-RPC asks for null in that case.
  out.set("id", nullptr);
  out.set("error", std::move(error));
  return out;
}

}  // namespace

std::optional<support::JsonValue> serve_mcp_body(const support::JsonValue& message,
                                                 const std::filesystem::path& data_dir,
                                                 const McpDataFactory& make_data,
                                                 const MessageGate& gate) {
  // An empty factory and a factory that returns null end the same way: each request is answered
  // with an internal error.
  std::unique_ptr<McpData> data = make_data ? make_data(data_dir) : nullptr;
  if (data) return handle_json_value(message, *data, gate);
  auto unavailable = [](const support::JsonValue& m) -> std::optional<support::JsonValue> {
    const auto* id = m.find("id");
    // A message without an id is a notification, which gets no answer even on failure.
    if (!id) return std::nullopt;
    return rpc_error(*id, -32603, "Internal error: notes library unavailable");
  };
  if (const auto* batch = message.as_array()) {
    support::JsonValue::Array answers;
    for (const auto& m : *batch) {
      if (auto a = unavailable(m)) answers.push_back(std::move(*a));
    }
    // JSON-RPC does not allow an empty array as an answer. A batch of three with one notification
    // gives two errors; a batch of notifications alone gives nothing.
    if (answers.empty()) return std::nullopt;
    return support::JsonValue(std::move(answers));
  }
  return unavailable(message);
}

// The list is built on the first call and then reused; the language guarantees that a static local
// is initialised once even when threads arrive together.
bool is_write_tool(std::string_view name) {
  // The catalogue says which tools change something.
  static const std::vector<std::string> writers = [] {
    std::vector<std::string> names;
    const support::JsonValue catalogue = all_tools_schema();
    for (const support::JsonValue& tool : *catalogue.as_array()) {
      const auto* tool_name = tool.find("name");
      const auto* annotations = tool.find("annotations");
      const auto* read_only = annotations ? annotations->find("readOnlyHint") : nullptr;
      // Only an explicit true exempts a tool. One without annotations or without the hint counts
      // as writing, so a forgotten mark demands the scope rather than waiving it.
      const bool marked_read_only = read_only && read_only->as_bool() && *read_only->as_bool();
      if (tool_name && tool_name->as_string() && !marked_read_only)
        names.push_back(*tool_name->as_string());
    }
    return names;
  }();
  return std::find(writers.begin(), writers.end(), name) != writers.end();
}

std::string session_id_for(const HttpRequest& request) {
  auto sent = request.header("mcp-session-id");
  // An id that could not be written back as it came is not echoed.
  if (sent && !sent->empty() && is_safe_header_text(*sent)) return *sent;
  // No usable id was sent, so a new random one is made. It is not recorded here.
  return support::Uuid::new_v4().to_lower_string();
}

void handle_mcp_post(ResponseSink& sink, const HttpRequest& request, const SharedServerState& state,
                     std::string_view origin, const McpDataFactory& make_data) {
  // Comes before parsing, so a caller without a live token learns nothing about its body.
  // verify_bearer takes and releases the state's lock itself.
  auto grant = verify_bearer(request, state);
  if (!grant) {
    write_unauthorized(sink, origin, "Bearer token required");
    return;
  }
  auto message = support::JsonValue::parse(request.body);
  if (!message.ok()) {
    write_json(sink, 400, "Bad Request", {}, parse_error(message.error().to_string()));
    return;
  }
  // Without mcp:write a lone call of a writing tool is refused with 403; in
  // a batch that element alone is refused, and the others are served.
  MessageGate gate;
  if (!grant->has_scope(kWriteScope)) {
    // A batch is left to the gate below, because a single 403 would refuse its permitted elements
    // as well.
    if (!message->as_array() && calls_write_tool(*message)) {
      write_insufficient_scope(sink, origin);
      return;
    }
    // Called for single messages with their own id at hand, so the refusal can be matched to its
    // request. For a notification the refusal is empty: the call is still stopped, but there is no
    // id to answer. The lambda captures nothing, so it depends on no local variable.
    gate = [](const support::JsonValue& m) -> std::optional<GateRefusal> {
      if (!calls_write_tool(m)) return std::nullopt;
      const auto* id = m.find("id");
      if (!id) return GateRefusal{};
      return GateRefusal{rpc_error(*id, kInsufficientScopeCode,
                                   "Insufficient scope: " + std::string(kNoWriteScope))};
    };
  }
  std::filesystem::path data_dir;
  {
    // The block ends the lock as soon as the path is copied, so a slow tool call does not hold up
    // other requests. When the lock cannot be had, the library's own directory is used, or an
    // empty path if there is none.
    auto locked = state->lock();
    data_dir = locked.ok() ? (*locked)->data_dir
                           : NotesLibrary::data_directory().value_or(std::filesystem::path());
  }
  std::string session = session_id_for(request);
  auto answer = serve_mcp_body(*message, data_dir, make_data, gate);
  // Nothing to answer, as with a lone notification, still gets a response: 202 with an empty body
  // and the session id.
  if (!answer) {
    write_response(sink, 202, "Accepted", "", {{"Mcp-Session-Id", session}}, "");
    return;
  }
  write_json(sink, 200, "OK", {{"Mcp-Session-Id", session}, {"Cache-Control", "no-store"}},
             *answer);
}

// A returned id means nothing has been written yet and the stream may be opened; no value means
// the sink already holds a full response.
std::optional<std::string> handle_mcp_get(ResponseSink& sink, const HttpRequest& request,
                                          const SharedServerState& state, std::string_view origin) {
  if (!verify_bearer(request, state)) {
    write_unauthorized(sink, origin, "Bearer token required");
    return std::nullopt;
  }
  auto accept = request.header("accept");
  if (accept && support::ascii_lower(*accept).find("text/event-stream") != std::string::npos) {
    return session_id_for(request);
  }
  write_response(sink, 405, "Method Not Allowed", "text/plain",
                 {{"Allow", "POST, DELETE, OPTIONS"}},
                 "Use POST /mcp for JSON-RPC requests or Accept: text/event-stream for SSE.");
  return std::nullopt;
}

// `polls_per_keepalive` must not be zero, as it is a divisor. A poll of 500 ms with 30 polls gives
// a keepalive about every 15 seconds. `stop` is read between sleeps, so ending can take one whole
// interval. A failed write ends the stream, which is how a departed client is noticed.
void serve_event_stream(ResponseSink& sink, std::string_view session_id,
                        const std::atomic<bool>& stop, std::chrono::milliseconds poll_interval,
                        int polls_per_keepalive) {
  std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/event-stream\r\n"
      "Cache-Control: no-cache\r\n"
      "Connection: keep-alive\r\n"
      "Mcp-Session-Id: ";
  // Added without a check, so the id must be safe header text, as those from session_id_for are.
  head += session_id;
  head +=
      "\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "\r\n"
      ": sonvale-mcp stream connected\n\n";
  if (!sink.write_all(head)) return;
  int polls = 0;
  while (!stop.load()) {
    std::this_thread::sleep_for(poll_interval);
    // A line starting with ":" is a comment in an event stream: it keeps the connection busy
    // without delivering an event.
    if (++polls % polls_per_keepalive == 0 && !sink.write_all(": keepalive\n\n")) return;
  }
}

}  // namespace sonvale
