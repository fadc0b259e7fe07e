// The steps every session export shares: access to a booted session,
// recording an outcome in the pending error, status texts and clock
// readings. For the export sources only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core-engine/engine.h"
#include "engine/core-engine/session_status.h"

namespace telso {

inline constexpr const char* kNotBooted = "session did not boot; recreate it with a valid plan";

// The first step of every session export: none for a live engine, else the
// text the access fails with.
std::optional<std::string> access_failure(const Engine& engine);

// Success clears the pending error, a failure replaces it.
void record(Engine& engine, std::optional<std::string> failure);

// The template with the status's name in place of its "{}".
std::string status_text(std::string_view templ, SessionStatus status);

// +0, -0 and positive finite readings pass.
bool usable_reading(double reading);

// The reading an input carries: the live clock's when one is installed (never
// behind what the session or its queue already hold), else the latest one
// held.
std::optional<double> stamp_reading(const Engine& engine);

}  // namespace telso
