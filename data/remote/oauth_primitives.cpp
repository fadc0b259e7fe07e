/*
 * Small helpers for digests, random bytes, PKCE challenges, access codes and JSON token
 * parameters. They share no state; the access code draws on random_bytes, and the challenge on
 * sha256_bytes.
 */
#include "data/remote/oauth_primitives.h"

#include <fcntl.h>
#include <unistd.h>

#include "support/base64.h"
#include "support/sha256.h"
#include "support/unicode.h"
#include "support/uuid.h"

namespace sonvale {

std::array<uint8_t, 32> sha256_bytes(std::string_view bytes) {
  return support::sha256(bytes);
}

std::string sha256_hex(std::string_view text) {
  return support::sha256_hex_of(text);
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (n == 0) return out;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    size_t got = 0;
    // A read may deliver fewer bytes than asked, so it is repeated from where it stopped; an error
    // or end of file leads to the fallback.
    while (got < n) {
      ssize_t r = ::read(fd, out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ::close(fd);
    if (got == n) return out;
  }
  out.clear();
  while (out.size() < n) {
    support::Uuid u = support::Uuid::new_v4();
    out.append(reinterpret_cast<const char*>(u.bytes.data()), u.bytes.size());
  }
  // UUIDs come in 16-byte pieces: for n = 24 two are appended and the 32 bytes cut to 24.
  out.resize(n);
  return out;
}

std::string pkce_s256_challenge(std::string_view verifier) {
  auto digest = sha256_bytes(verifier);
  return support::base64_encode(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
      support::Base64Alphabet::UrlSafe, false);
}

std::string generate_access_code() {
  static constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  std::string bytes = random_bytes(12);
  std::string code = "SONVALE-";
  for (size_t i = 0; i < 12; ++i) {
    if (i == 4 || i == 8) code += '-';
    // The alphabet has 32 symbols, which divides 256 evenly, so each is equally likely. Byte 35
    // gives index 3, "5".
    code += kAlphabet[static_cast<uint8_t>(bytes[i]) % 32];
  }
  return code;
}

// Members that are not strings are dropped, and a body that is not an object gives an empty map.
std::map<std::string, std::string> token_json_params(const support::JsonValue& body) {
  std::map<std::string, std::string> out;
  if (const auto* o = body.as_object()) {
    for (const auto& [k, v] : *o) {
      if (const auto* s = v.as_string()) out[k] = *s;
    }
  }
  return out;
}

}  // namespace sonvale
