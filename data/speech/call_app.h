// The call platforms the application recognises, by the bundle identifier of
// a running application or of a process that plays audio.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonvale {

struct CallApp {
  std::string slug;  // lower-case ASCII, one word
  std::string name;  // shown to the user
  bool browser = false;

  friend bool operator==(const CallApp&, const CallApp&) = default;
};

// The platform of a whole bundle identifier, compared after full Unicode
// lower-casing; helper processes map to their main application's platform.
// None for an identifier of no known platform.
std::optional<CallApp> call_app_for_bundle_id(std::string_view bundle_id);

}  // namespace sonvale
