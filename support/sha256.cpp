/*
 * Digests come from OpenSSL's one-shot EVP_Digest; sha256_hex_of views the 32 raw bytes as
 * characters and passes them to hex_lower.
 */
#include "support/sha256.h"

#include <openssl/evp.h>

#include "support/check.h"

namespace support {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> out{};
  unsigned int length = 0;
  bool ok = EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) == 1;
  expect(ok && length == out.size(), "SHA-256 digest computed");
  return out;
}

std::string hex_lower(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up.
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string sha256_hex_of(std::string_view bytes) {
  auto d = sha256(bytes);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace support
