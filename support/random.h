// Bytes from the system's secure random source, for identifiers and secrets.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace support {

// Fills `out` with cryptographically secure random bytes; fails with
// "secure random source failed" when the source cannot deliver.
Status<std::string> secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace support
