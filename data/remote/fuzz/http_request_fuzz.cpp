// Fuzz entry: one connection's bytes through the request reader, then the
// request's query, body and credentials through the OAuth text parsers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/remote/http_request.h"
#include "data/remote/oauth_authorize.h"
#include "data/remote/oauth_register.h"
#include "data/remote/oauth_token.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sonvale::MemorySource source(bytes);
  sonvale::RequestRead read = sonvale::read_http_request(source);
  if (read.kind != sonvale::RequestRead::Kind::Request) return 0;
  const sonvale::HttpRequest& request = read.request;
  support::expect(request.body.size() <= sonvale::kMaxBodyBytes, "body within its limit");
  support::expect(request.path.find('?') == std::string::npos, "path without query");
  (void)sonvale::parse_form_params(request.query);
  (void)sonvale::parse_form_params(request.body);
  (void)sonvale::parse_basic_auth(request);
  (void)sonvale::valid_redirect_uri(request.path);
  return 0;
}
