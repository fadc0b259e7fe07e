// Percent-encoding of bytes for URLs and form texts: the one home of the URL
// component encoders, shared by the routes and the plan builtins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

// Every byte of `text` except ASCII letters, digits and the characters of
// `kept` as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text, std::string_view kept = {});

// Every byte for which `kept` is false as "%" and two upper-case hexadecimal
// digits; the component encoders differ only in their kept sets.
std::string percent_encode_unless(std::string_view text, bool (*kept)(unsigned char));

// ECMAScript's encodeURIComponent over bytes: every byte but ASCII letters,
// digits and ! ' ( ) * - . _ ~ is escaped.
std::string encode_uri_component(std::string_view text);

// One URL path segment: the text as a component, or none for the empty
// text, "." and "..", which no path can carry as a segment of its own
// (compared whole, so "%2e" is encoded, not refused).
std::optional<std::string> encode_path_segment(std::string_view text);

}  // namespace support
