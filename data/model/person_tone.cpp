/*
 * Chooses a colour class by the first test that fits: fixed name, place in the participant list,
 * then hash.
 */
#include "data/model/person_tone.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "data/model/person_names.h"

namespace sonvale {

namespace {

constexpr std::array<std::string_view, 5> kTones = {"c0", "c1", "c2", "c3", "c4"};

// djb2: stable across runs and builds, unlike std::hash.
std::uint64_t djb2(std::string_view bytes) {
  std::uint64_t h = 5381;
  // The cast keeps bytes above 127 from being added as negative numbers where char is signed,
  // which would change the colour between platforms.
  for (char c : bytes) h = h * 33 + static_cast<unsigned char>(c);
  return h;
}

}  // namespace

std::string_view person_tone(std::string_view name, const std::vector<std::string>& participants) {
  if (name == kMeName) return "me";
  if (name.empty() || name == kOthersName || name == kUnassignedName) return "unknown";
  auto found = std::find(participants.begin(), participants.end(), name);
  if (found != participants.end()) {
    // Colours repeat after five participants: index 6 gives 6 % 5 = 1, "c1".
    return kTones[static_cast<std::size_t>(found - participants.begin()) % kTones.size()];
  }
  return kTones[djb2(name) % kTones.size()];
}

}  // namespace sonvale
