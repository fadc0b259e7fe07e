// SessionServices: the engine parts the C constructors build sessions from.
// The program that links the engine installs the real ones once, before the
// first session is made; tests install fakes. A session keeps shared
// references to the services it was built with, so installing others later
// leaves existing sessions as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core-engine/session_build.h"
#include "engine/core-engine/session_pump.h"
#include "engine/core-plan/engine_state_builder.h"
#include "scene/scene_publisher.h"

namespace telso {

struct SessionServices {
  // Translates a plan into a running engine state.
  std::shared_ptr<EngineStateBuilder> state_builder;
  // Hands queued events to the turn machinery.
  std::shared_ptr<SessionDispatcher> dispatcher;
  // The router's side of opening a location.
  std::shared_ptr<LocationOpener> opener;
  // Makes one session's scene publisher, for its session id and publication
  // generation.
  std::function<std::unique_ptr<ScenePublisher>(std::uint64_t session, std::uint32_t generation)>
      make_publisher;

  // True when every service is present; a constructor refuses to boot a
  // session otherwise.
  bool complete() const {
    return state_builder && dispatcher && opener && static_cast<bool>(make_publisher);
  }
};

// The text a session that could not boot for lack of services carries.
inline constexpr const char* kNoSessionServices =
    "engine services not installed; link the engine's turn, router and publication parts";

// Replaces the process-wide services (thread-safe).
void install_session_services(SessionServices services);

// A copy of the services in force.
SessionServices session_services();

}  // namespace telso
