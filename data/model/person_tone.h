// The colour class of a person in the meeting views, the same for a name
// wherever it appears.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

// "me" for the user, "unknown" for nobody in particular, else "c0" to "c4":
// by position among the participants, or by a hash of the name.
std::string_view person_tone(std::string_view name, const std::vector<std::string>& participants);

}  // namespace sonvale
