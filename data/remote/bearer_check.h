// The bearer-token check of the MCP endpoint and its 401 challenge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/remote/http_request.h"
#include "data/remote/http_response.h"
#include "data/remote/server_state.h"

namespace sonvale {

// What a live access token grants.
struct BearerGrant {
  std::string client_id;
  std::string scope;

  // The scope names, separated by spaces, include `name`.
  bool has_scope(std::string_view name) const;
};

// The grant of the request's live access token; nothing without one (or
// when the state's lock is broken). Prunes expired entries first.
std::optional<BearerGrant> verify_bearer(const HttpRequest& request,
                                         const SharedServerState& state);

// "Bearer realm=..., resource_metadata=..., " and `parameters`; the resource
// metadata only when `origin` can be written in the header.
std::string bearer_challenge(std::string_view origin, std::string_view parameters);

// 401 with a WWW-Authenticate challenge pointing at the protected-resource
// document of `origin`.
void write_unauthorized(ResponseSink& sink, std::string_view origin, std::string_view message);

}  // namespace sonvale
