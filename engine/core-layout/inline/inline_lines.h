// The inline-lines payload of a text node: its displayed text, shaped lines,
// glyph runs and a trailing ellipsis, written as a base64 TLGL record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/core_id.h"

namespace telso {

class CoreLayoutDriver;

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// None without inline typography, a text-lines id, the mount, or a text
// kind (1, or 4 with attributed runs); also none when the lines record of
// the id is missing. `extra_flags` is ORed into the decoration flags.
std::optional<std::string> build_inline_lines(const CoreLayoutDriver& driver, CoreId node,
                                              std::uint8_t extra_flags);

}  // namespace telso
