// The authorisation endpoint "/oauth/authorize": the access-code page, its
// approval or denial, and the form decoder shared with the token endpoint.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "data/remote/http_response.h"
#include "data/remote/server_state.h"
#include "support/result.h"

namespace sonvale {

using FormParams = std::map<std::string, std::string>;

// A checked authorisation request.
struct AuthorizeParams {
  std::string client_name;
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  std::string state;
  std::string scope;
  std::string resource;
};

// application/x-www-form-urlencoded and query texts; a repeated name keeps
// its last value.
FormParams parse_form_params(std::string_view text);

std::string html_escape(std::string_view text);

// The first failure in the fixed order of checks, as the text shown.
support::Result<AuthorizeParams, std::string> validate_authorize_params(
    const FormParams& params, const SharedServerState& state);

std::string render_authorize_html(const AuthorizeParams& params,
                                  std::optional<std::string_view> error);

// Every byte but ASCII letters and digits as "%XX".
std::string percent_encode(std::string_view text);

void handle_authorize_get(ResponseSink& sink, std::string_view query,
                          const SharedServerState& state);
void handle_authorize_post(ResponseSink& sink, std::string_view body,
                           const SharedServerState& state);

}  // namespace sonvale
