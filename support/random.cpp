/*
 * Fills the span through OpenSSL's RAND_bytes, whose length is an int, so larger requests go in
 * chunks of at most INT_MAX bytes.
 */
#include "support/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace support {

Status<std::string> secure_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      // Bytes from earlier chunks stay in `out`.
      return Err{std::string("secure random source failed")};
    }
    done += chunk;
  }
  return Unit{};
}

}  // namespace support
