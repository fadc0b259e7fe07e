// Base64 (RFC 4648), in the standard and the URL-safe alphabet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace support {

enum class Base64Alphabet { Standard, UrlSafe };

std::string base64_encode(std::string_view bytes,
                          Base64Alphabet alphabet = Base64Alphabet::Standard, bool pad = true);
// Accepts text with or without padding; nothing on a character outside the
// alphabet or a length no encoding gives.
std::optional<std::string> base64_decode(std::string_view text,
                                         Base64Alphabet alphabet = Base64Alphabet::Standard);

}  // namespace support
