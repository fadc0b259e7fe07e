/*
 * Splits a request URL into an origin and a path, sends one request through a client built for
 * that call, and turns the outcome into a response or a failure with a kind. A URL that does not
 * split is refused before a client exists. Body bytes arrive through a receiver that stops the
 * transfer at the size bound; once sending ends, that bound is judged first, then transport
 * errors, and what is left is the answer. Only the bounds outlive a call.
 */
#include "engine/core-engine/fetch/httplib_fetcher.h"

#include <httplib.h>

#include <utility>

namespace telso {

namespace {

FailedAnswer failed(FailedAnswer::Kind kind, std::string message) {
  return FailedAnswer{kind, std::move(message)};
}

// Splits a duration into whole seconds and the remaining microseconds, the pair the client's
// timeout setters take: 1500 ms is 1'500'000 microseconds, so {1, 500'000}.
template <typename Duration>
std::pair<time_t, time_t> seconds_and_micros(Duration d) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return {static_cast<time_t>(micros / 1'000'000), static_cast<time_t>(micros % 1'000'000)};
}

// A read that failed once the read bound had passed is the bound's.
FailedAnswer transport_failure(httplib::Error error, const std::string& origin, bool bound_passed) {
  using E = httplib::Error;
  using K = FailedAnswer::Kind;
  // A read error alone does not tell a timeout from a broken connection, so the elapsed time
  // decides. With a 200 ms bound, a read error after 50 ms falls through to Network.
  if (error == E::Read && bound_passed)
    return failed(K::Timeout, "no answer from " + origin + " within the bound");
  switch (error) {
    case E::ConnectionTimeout:
      return failed(K::Timeout, "no connection to " + origin + " within the bound");
    case E::SSLServerVerification:
    case E::SSLLoadingCerts:
      return failed(K::Refused, "the server of " + origin + " could not be verified");
    default:
      return failed(K::Network, httplib::to_string(error) + " (" + origin + ")");
  }
}

}  // namespace

std::optional<FetchTarget> split_fetch_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, scheme_end));
  // Lowers ASCII letters of the scheme only; the authority keeps its case.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  // Only the authority is searched, so an "@" in the path or query is accepted.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  FetchTarget target;
  target.origin = scheme + "://" + std::string(authority);
  target.path = authority_end == std::string_view::npos ? "/" : std::string(rest.substr(authority_end));
  if (target.path.front() == '?') target.path.insert(target.path.begin(), '/');
  return target;
}

WorkAnswer HttplibFetcher::fetch(const HttpRequest& request) {
  std::optional<FetchTarget> target = split_fetch_url(request.url);
  if (!target) return failed(FailedAnswer::Kind::Refused, "not an http or https URL");

  httplib::Client client(target->origin);
  if (!client.is_valid()) return failed(FailedAnswer::Kind::Refused, "no client for " + target->origin);
  auto [cs, cu] = seconds_and_micros(bounds_.connect);
  auto [rs, ru] = seconds_and_micros(bounds_.read);
  client.set_connection_timeout(cs, cu);
  client.set_read_timeout(rs, ru);
  client.set_write_timeout(rs, ru);
  client.set_follow_location(false);
  client.set_keep_alive(false);
  client.enable_server_certificate_verification(true);

  httplib::Request req;
  req.method = request.method;
  req.path = target->path;
  for (const auto& [name, value] : request.headers) req.headers.emplace(name, value);
  req.body.assign(request.body.begin(), request.body.end());

  std::vector<std::uint8_t> body;
  bool too_large = false;
  req.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
    // The body never grows past the bound, so this unsigned subtraction cannot wrap.
    if (length > bounds_.body - body.size()) {
      too_large = true;
      return false;
    }
    body.insert(body.end(), data, data + length);
    return true;
  };

  auto started = std::chrono::steady_clock::now();
  httplib::Result result = client.send(req);
  // Stopping the receiver makes the send itself fail, so this test must come before the transport
  // errors or an oversized body would be reported as Network.
  if (too_large || (result && result->body.size() > bounds_.body))
    return failed(FailedAnswer::Kind::Decode, "the body passed its bound");
  if (!result)
    return transport_failure(result.error(), target->origin,
                             std::chrono::steady_clock::now() - started >= bounds_.read);

  ResponseAnswer answer;
  answer.status = static_cast<std::uint16_t>(result->status);
  for (const auto& [name, value] : result->headers) answer.headers.emplace_back(name, value);
  // Takes the body from the result when the receiver was given no bytes.
  if (body.empty() && !result->body.empty()) body.assign(result->body.begin(), result->body.end());
  answer.body = std::move(body);
  return answer;
}

}  // namespace telso
