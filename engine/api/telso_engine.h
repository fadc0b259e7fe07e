// How the engine side turns C handles into its own records; for the session
// code and tests, never for the host.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/api/telso.h"
#include "engine/core-engine/engine.h"

// An application handle: an optional window target and the shared record.
struct TelsoApp {
  std::optional<std::string> target;
  std::shared_ptr<telso::TelsoApp> shared;
};

namespace telso {

inline TelsoEngine* to_handle(Engine* engine) {
  return reinterpret_cast<TelsoEngine*>(engine);
}
inline Engine* from_handle(TelsoEngine* handle) {
  return reinterpret_cast<Engine*>(handle);
}
// Hands a revision to the host; the host releases it.
inline TelsoRevision* to_handle(Revision revision) {
  return reinterpret_cast<TelsoRevision*>(new Revision(std::move(revision)));
}
inline const Revision* from_handle(const TelsoRevision* handle) {
  return reinterpret_cast<const Revision*>(handle);
}

// The UTF-8 pair check every export applies to its text arguments: the text,
// or the failure message.
support::Result<std::string_view, std::string> check_utf8_pair(const uint8_t* bytes, size_t length);

}  // namespace telso
