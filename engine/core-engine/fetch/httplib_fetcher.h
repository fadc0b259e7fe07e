// The Linux host's HTTP fetcher: cpp-httplib over OpenSSL, certificate and
// host-name checks on, no automatic redirects, bounded connect, read and
// body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core-engine/fetch/fetch_worker.h"

namespace telso {

// A fetch URL split for the client: "scheme://authority" and the path with
// its query ("/" when empty). None for another scheme than http or https,
// an empty authority or one carrying user information.
struct FetchTarget {
  std::string origin;
  std::string path;
};
std::optional<FetchTarget> split_fetch_url(std::string_view url);

class HttplibFetcher final : public HttpFetcher {
 public:
  explicit HttplibFetcher(FetchBounds bounds = {}) : bounds_(bounds) {}
  WorkAnswer fetch(const HttpRequest& request) override;

 private:
  FetchBounds bounds_;
};

}  // namespace telso
