// The stdio mode of sonvale-mcp: one JSON-RPC message per line in, one
// compact reply per line out, each flushed before the next line is read.
#pragma once

#include <string>

#include "data/mcp/mcp_core.h"
#include "support/result.h"

namespace sonvale {

// Serves until the input ends (success), or reading it or writing a reply
// fails (the error text: a client that has gone, a full disk).
support::Status<std::string> run_stdio_server(int in_fd, int out_fd, McpData& data);

}  // namespace sonvale
