#include "plan/utf8.h"

#include <cstdint>
#include <cstring>

#include "support/unicode.h"

namespace telso {

bool is_valid_utf8(std::string_view bytes) {
  // Long texts skip leading ASCII eight bytes at a time; the rest goes to the
  // one UTF-8 check of support, so both paths accept exactly the same texts.
  size_t i = 0;
  if (bytes.size() >= 64) {
    while (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
  }
  return support::is_valid_utf8(bytes.substr(i));
}

}  // namespace telso
