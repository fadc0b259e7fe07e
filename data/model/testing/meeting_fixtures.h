// Small meetings for the model tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/meeting.h"
#include "data/model/upper_uuid.h"
#include "support/check.h"

namespace sonvale::testing {

// The check stands before the dereference because reading an empty optional is undefined, so a
// mistyped literal has to be caught first.
inline UpperUuid id_of(std::string_view text) {
  std::optional<UpperUuid> id = UpperUuid::parse(text);
  support::expect(id.has_value(), "fixture id is a UUID");
  return *id;
}

inline constexpr std::string_view kIdA = "A0000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kIdB = "B0000000-0000-4000-8000-000000000002";
inline constexpr std::string_view kIdC = "C0000000-0000-4000-8000-000000000003";

// `summary` holds the notes. Leaving it out gives a meeting without notes, which is not the same
// as passing an empty string. Fields not set here keep the defaults of Meeting.
inline Meeting meeting(std::string_view id, std::string title, double started_at,
                       std::optional<std::string> summary = std::nullopt) {
  Meeting m;
  m.id = id_of(id);
  m.title = std::move(title);
  m.started_at = CfDate{started_at};
  m.summary = std::move(summary);
  return m;
}

inline Line me(double start, std::string text) {
  return Line{Speaker::Me, start, std::move(text), {}};
}
// Without `name` the line is unnamed, while an empty string is stored as a name that is present.
inline Line others(double start, std::string text, std::optional<std::string> name = std::nullopt) {
  return Line{Speaker::Others, start, std::move(text), std::move(name)};
}

using Names = std::vector<std::string>;

}  // namespace sonvale::testing
