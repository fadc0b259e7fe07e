// The steps every session export shares: access to a booted session,
// recording an outcome in the pending error, status texts, clock readings
// and posting an aimed input. For the export sources only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/api/telso.h"
#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_status.h"
#include "support/check.h"
#include "support/result.h"

namespace telso {

inline constexpr const char* kNotBooted = "session did not boot; recreate it with a valid plan";

// The first step of every session export: succeeds for a live engine, else
// fails with the text the access fails with.
support::Status<std::string> access_failure(const Engine& engine);

// Success clears the pending error, a failure replaces it.
void record(Engine& engine, std::optional<std::string> failure);

// The template with the status's name in place of its "{}".
std::string status_text(std::string_view templ, SessionStatus status);

// +0, -0 and positive finite readings pass.
bool usable_reading(double reading);

// Whether an identity the host handed back names what the session shows.
inline bool shows_identity(const Engine& engine, const TelsoShownIdentity& identity) {
  return engine.answers_shown_identity && engine.shown &&
         engine.shown->reply_identity == identity.reply_identity &&
         engine.shown->tag == identity.tag;
}

inline constexpr std::string_view kShownTemplate =
    "post shown {}; check the displayed target and queue";

// The reading an input carries: the live clock's when one is installed (never
// behind what the session or its queue already hold), else the latest one
// held.
std::optional<double> stamp_reading(const Engine& engine);

// The aimed exports: an earlier refusal (a bad text, a bad kind), access,
// the identity test against what the session shows, wrapping with the
// target, stamping and queuing; failures are recorded with `templ`. `make`
// answers the input, or none when the session's options refuse it.
template <typename Make>
int post_aimed(Engine& engine, const TelsoSceneTarget& target, const TelsoShownIdentity* identity,
               uint8_t* queued, std::optional<std::string> refusal, std::string_view templ,
               Make make) {
  support::expect(identity != nullptr && queued != nullptr, "aimed input with an identity");
  *queued = 0;
  if (refusal) {
    record(engine, std::move(refusal));
    return 0;
  }
  if (auto access = access_failure(engine); !access.ok()) {
    record(engine, std::move(access).error());
    return 0;
  }
  // Input aimed at a scene the session no longer shows is ignored, not
  // reported.
  if (identity->session != engine.session_id || !shows_identity(engine, *identity)) return 1;
  std::optional<SessionInput> input = make(engine);
  if (!input) {
    record(engine, status_text(templ, SessionStatus::AppRefused));
    return 0;
  }
  SessionEvent event;
  event.input.payload = input::Targeted{std::make_unique<SessionInput>(std::move(*input)),
                                        target.revision, target.generation};
  event.input_time = stamp_reading(engine);
  event.targeted = 1;
  const SessionStatus status = engine.ring.push(std::move(event));
  if (status != SessionStatus::Queued) {
    record(engine, status_text(templ, status));
    return 0;
  }
  *queued = 1;
  record(engine, std::nullopt);
  return 1;
}

}  // namespace telso
