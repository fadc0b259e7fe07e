// The HTML sanitiser that pasteboard HTML passes: one forward scan that keeps
// a fixed list of formatting elements without attributes (a link keeps one
// checked `href`), removes script-like elements with their content, drops
// comments, declarations and every other tag (keeping its text), and always
// writes well-nested, fully escaped output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/telso_clipboard.h"
#include "support/result.h"

namespace telso::clipboard {

// The most elements held open at once; a further opening tag is dropped.
inline constexpr std::size_t kMaxOpenElements = 256;

// The sanitised HTML, or INVALID_UTF8 (checked first) or PAYLOAD_TOO_LARGE.
support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
    std::span<const std::uint8_t> bytes);

// Reads "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and numeric references
// (decimal or hexadecimal, the semicolon optional); any other "&" is text.
std::string decode_entities(std::string_view text);

// Appends `text` with & < > " ' escaped and U+0000 written as U+FFFD.
void escape_text(std::string_view text, std::string& out);

}  // namespace telso::clipboard
