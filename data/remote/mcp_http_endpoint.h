// The Streamable HTTP face of the MCP core: POST carries JSON-RPC, GET opens
// a keep-alive event stream.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/mcp/mcp_core.h"
#include "data/remote/http_request.h"
#include "data/remote/http_response.h"
#include "data/remote/server_state.h"
#include "support/json_value.h"

namespace sonvale {

// What the MCP core reads for one request: made afresh over the data
// directory for every POST, so each request reads the files anew.
using McpDataFactory =
    std::function<std::unique_ptr<McpData>(const std::filesystem::path& data_dir)>;

// The MCP core over fresh data of `data_dir`; nothing for notifications.
// Without data (no factory, or a factory that makes none) requests are
// answered with an internal JSON-RPC error. Each message of it passes `gate`
// first.
std::optional<support::JsonValue> serve_mcp_body(const support::JsonValue& message,
                                                 const std::filesystem::path& data_dir,
                                                 const McpDataFactory& make_data,
                                                 const MessageGate& gate = {});

// A tool of the catalogue that changes something (not marked read-only).
bool is_write_tool(std::string_view name);

// The JSON-RPC error code of a batch element refused for want of mcp:write.
inline constexpr int kInsufficientScopeCode = -32001;

void handle_mcp_post(ResponseSink& sink, const HttpRequest& request, const SharedServerState& state,
                     std::string_view origin, const McpDataFactory& make_data);

// Writes a refusal and returns nothing, or writes nothing and returns the
// session id of the event stream the caller is to open.
std::optional<std::string> handle_mcp_get(ResponseSink& sink, const HttpRequest& request,
                                          const SharedServerState& state, std::string_view origin);

// The session id the client sent, when it may be written back; else a new
// random one.
std::string session_id_for(const HttpRequest& request);

// The event stream on a socket: its head and first comment, then a
// keep-alive comment every `polls_per_keepalive` polls until `stop` is set
// or a write fails.
void serve_event_stream(ResponseSink& sink, std::string_view session_id,
                        const std::atomic<bool>& stop, std::chrono::milliseconds poll_interval,
                        int polls_per_keepalive);

}  // namespace sonvale
