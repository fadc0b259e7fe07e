// One HTTP request carried through the relay tunnel, and its answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sonvale {

struct TunnelRequest {
  std::string method;  // as received
  std::string path;    // with its query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct TunnelDispatchResponse {
  // In the order written, without Connection and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  uint16_t status = 200;
  bool sse = false;  // the answer opens an event stream
};

// Serves one tunnelled request through the local server's routes.
using TunnelDispatcher = std::function<TunnelDispatchResponse(const TunnelRequest&)>;

}  // namespace sonvale
