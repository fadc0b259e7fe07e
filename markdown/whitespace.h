// White-space collapsing of published text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace telso {

bool is_bidi_control(char32_t c);

// Runs of space, tab, line feed and carriage return become one space between visible
// characters, leading and trailing runs vanish, and bidi controls inside a run follow its space.
// Nothing when the text is already collapsed (the caller keeps it as it is).
std::optional<std::string> collapse_whitespace(std::string_view text);

}  // namespace telso
