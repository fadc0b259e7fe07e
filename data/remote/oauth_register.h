// Dynamic client registration at "/oauth/register".
#pragma once

#include <string_view>

#include "data/remote/http_response.h"
#include "data/remote/server_state.h"

namespace sonvale {

// https:// anywhere, plain http:// only on a loopback host, or a private-use
// scheme of a desktop client; never script, data or file schemes.
bool valid_redirect_uri(std::string_view uri);

void handle_register(ResponseSink& sink, std::string_view body, const SharedServerState& state);

}  // namespace sonvale
