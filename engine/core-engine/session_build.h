// session_build: assembles a session record from the parts its C
// constructor prepared and, given a start URL, opens it; a refused start
// fails the whole build with the refusal's debug text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core-engine/engine.h"
#include "engine/core-engine/refusal.h"
#include "engine/core-engine/session_pump.h"
#include "support/result.h"

namespace telso {

// Opening a location: the router's side of the session. On success the
// session holds the location as its current URL and the opened URL is
// answered.
class LocationOpener {
 public:
  virtual ~LocationOpener() = default;
  virtual support::Result<std::string, Refusal> open_location(Engine& session,
                                                              const std::string& url) = 0;
};

struct SessionParts {
  std::uint64_t session_id = 0;
  bool primary_window = false;
  bool rooted_window = false;
  std::shared_ptr<TelsoApp> app;
  std::uint64_t fence_epoch = 0;
  std::optional<SessionEngineState> running;
  std::unique_ptr<ScenePublisher> publisher;
  ClockState clock;
  InputOptions options;
  WindowState window;
  std::shared_ptr<SessionDispatcher> dispatcher;
  std::shared_ptr<LocationOpener> opener;
};

// The session keeps the parts' dispatcher and opener; a start URL is opened
// through that opener.
support::Result<std::unique_ptr<Engine>, std::string> session_build(
    SessionParts parts, const std::optional<std::string>& start_url);

}  // namespace telso
