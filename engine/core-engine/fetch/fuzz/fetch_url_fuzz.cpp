// Fetch URLs come from plan code's request builders: splitting one never
// stops the program, and what it answers is an http(s) origin without user
// information and a path that begins with "/".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core-engine/fetch/httplib_fetcher.h"
#include "support/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view url(reinterpret_cast<const char*>(data), size);
  auto target = telso::split_fetch_url(url);
  if (!target) return 0;
  std::string_view origin = target->origin;
  support::expect(origin.starts_with("http://") || origin.starts_with("https://"),
                  "an http or https origin");
  support::expect(origin.find('@') == std::string_view::npos, "no user information");
  support::expect(origin.find_first_of("/?#", origin.find("://") + 3) == std::string_view::npos,
                  "an origin without a path");
  support::expect(!target->path.empty() && target->path.front() == '/', "a rooted path");
  support::expect(target->path.find('#') == std::string_view::npos, "no fragment");
  return 0;
}
