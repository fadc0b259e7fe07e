// The token endpoint "/oauth/token": code exchange with PKCE and refresh
// with rotation.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "data/remote/http_request.h"
#include "data/remote/http_response.h"
#include "data/remote/server_state.h"

namespace sonvale {

// The client id and secret of "Authorization: Basic ..." (standard base64
// with its padding).
std::optional<std::pair<std::string, std::string>> parse_basic_auth(const HttpRequest& request);

void handle_token(ResponseSink& sink, const HttpRequest& request, const SharedServerState& state);

}  // namespace sonvale
