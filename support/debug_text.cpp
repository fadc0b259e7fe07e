/*
 * Quotes a text byte by byte onto the end of the caller's string; the by-value form does the same
 * from an empty one.
 */
#include "support/debug_text.h"

#include <cstdio>

namespace support {

void append_quoted_debug_text(std::string& out, std::string_view text) {
  out += '"';
  // Unsigned, so bytes from 0x80 up fail the `< 0x20` test and UTF-8 sequences pass through
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string quoted_debug_text(std::string_view text) {
  std::string out;
  append_quoted_debug_text(out, text);
  return out;
}

}  // namespace support
