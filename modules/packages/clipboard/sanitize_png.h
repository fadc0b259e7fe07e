// The strict PNG and APNG filter that image bytes pass before they reach the
// pasteboard: every chunk's length, letters and CRC are checked, a fixed set
// of chunks is kept byte for byte, unknown ancillary chunks are dropped and
// anything else is refused.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/api/telso_clipboard.h"
#include "support/result.h"

namespace telso::clipboard {

// The sanitised stream, never longer than `bytes`, or the refusal: one of
// PAYLOAD_TOO_LARGE, INVALID_PNG_SIGNATURE, TRUNCATED_CHUNK,
// INVALID_CHUNK_TYPE, BAD_CHUNK_CRC, MISSING_IHDR, MISSING_IEND and
// UNKNOWN_CRITICAL_CHUNK. Bytes after the first IEND chunk are ignored.
support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_png(
    std::span<const std::uint8_t> bytes);

}  // namespace telso::clipboard
