/*
 * Logs each URL, then either returns the refusal listed for it, leaving the session's location
 * untouched, or marks the session opened there.
 */
#include "engine/skeleton/fakes/fake_location_opener.h"

namespace telso::fakes {

support::Result<std::string, Refusal> FakeLocationOpener::open_location(Engine& session,
                                                                        const std::string& url) {
  opened.push_back(url);
  const auto refused = refusals.find(url);
  if (refused != refusals.end()) return support::Err{refused->second};
  session.location.current_url = url;
  session.location.opened = true;
  return url;
}

}  // namespace telso::fakes
