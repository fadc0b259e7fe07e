// The versions atomic_write_child writes, shared with the test that kills it.
// Version n is "v<n>\n" followed by one of sixteen bodies whose length and
// bytes follow from n, so a reader can tell a whole version from a torn one.
#pragma once

#include <cstddef>
#include <string>

namespace support::testing {

inline constexpr unsigned kVersionBodies = 16;

inline std::size_t version_body_length(unsigned n) {
  return 4096 + (n % kVersionBodies) * 125000u;
}

inline char version_body_byte(unsigned n, std::size_t i) {
  return static_cast<char>('a' + (n % kVersionBodies + i) % 26);
}

inline std::string version_body(unsigned n) {
  std::string body(version_body_length(n), '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = version_body_byte(n, i);
  return body;
}

inline bool is_whole_version(const std::string& text) {
  if (text.size() < 3 || text[0] != 'v') return false;
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos || newline == 1) return false;
  unsigned n = 0;
  for (std::size_t i = 1; i < newline; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<unsigned>(text[i] - '0');
  }
  const std::size_t length = version_body_length(n);
  if (text.size() != newline + 1 + length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[newline + 1 + i] != version_body_byte(n, i)) return false;
  }
  return true;
}

}  // namespace support::testing
