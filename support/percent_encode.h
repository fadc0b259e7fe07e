// Percent-encoding of bytes for URLs and form texts.
#pragma once

#include <string>
#include <string_view>

namespace support {

// Every byte of `text` except ASCII letters, digits and the characters of
// `kept` as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view kept = {});

}  // namespace support
