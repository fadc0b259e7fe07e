// The location text an open request names: texts the router reads as they
// are pass unchanged, URLs of other schemes become their path (and fragment).
#pragma once

#include <string>
#include <string_view>

namespace telso {

// A text without ':', with a '/' before its first ':', or of scheme http or
// https (any case) is answered unchanged. Otherwise a text read as a URL of
// a well-formed scheme gives its path, normalised, with its fragment; any
// other text is normalised as a path.
std::string location_text_for_open(std::string_view text);

}  // namespace telso
