// Texts the way debug output quotes them: in double quotes, with quotes,
// backslashes and control characters escaped ("a\"b\n", "\u{1b}").
#pragma once

#include <string>
#include <string_view>

namespace support {

void append_quoted_debug_text(std::string& out, std::string_view text);
std::string quoted_debug_text(std::string_view text);

}  // namespace support
