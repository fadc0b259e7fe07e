// The fixed person names of meetings: the user, the unnamed other party and
// the owner that means nobody. None of them is ever a participant.
#pragma once

#include <string_view>

namespace sonvale {

inline constexpr std::string_view kMeName = "Me";
inline constexpr std::string_view kOthersName = "Others";
inline constexpr std::string_view kUnassignedName = "Unassigned";

constexpr bool is_reserved_person_name(std::string_view name) {
  return name == kMeName || name == kOthersName || name == kUnassignedName;
}

}  // namespace sonvale
