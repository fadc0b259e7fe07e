// Serves a request that came through the relay tunnel with the same routes
// and handlers as a request read from a socket, answering into a buffer.
#pragma once

#include "data/remote/mcp_http_endpoint.h"
#include "data/remote/server_state.h"
#include "data/tunnel/tunnel_request.h"

namespace sonvale {

TunnelDispatchResponse dispatch_tunnel_request(const SharedServerState& state,
                                               const TunnelRequest& request,
                                               const McpDataFactory& make_data);

}  // namespace sonvale
