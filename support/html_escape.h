// Escaping text for HTML: the five characters that could open markup or end
// an attribute value.
#pragma once

#include <string>
#include <string_view>

namespace support {

// Appends `text` with & < > " ' written as "&amp;", "&lt;", "&gt;",
// "&quot;" and "&#39;".
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace support
