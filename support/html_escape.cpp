/*
 * Copies text byte by byte, writing an entity for each markup character; the bytes of multi-byte
 * UTF-8 characters match no case and pass through unchanged.
 */
#include "support/html_escape.h"

namespace support {

void append_html_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace support
