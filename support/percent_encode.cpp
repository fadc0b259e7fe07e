/*
 * The public encoders share one loop, encode_bytes, and differ in the predicate that says which
 * bytes pass through unchanged. The work goes byte by byte, so a multi-byte UTF-8 character comes
 * out as several escapes.
 */
#include "support/percent_encode.h"

namespace support {
namespace {

// Plain range tests, so the answer does not depend on the locale.
bool ascii_alphanumeric(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

bool component_unreserved(unsigned char b) {
  if (ascii_alphanumeric(b)) return true;
  switch (b) {
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '_':
    case '~':
      return true;
    default:
      return false;
  }
}

template <typename Kept>
std::string encode_bytes(std::string_view text, Kept kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As a signed char, a byte from 0x80 up would be negative and b >> 4 no valid index; unsigned,
    // 0xC3 gives "%C3".
    const auto b = static_cast<unsigned char>(c);
    if (kept(b)) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view text, std::string_view kept) {
  return encode_bytes(text, [kept](unsigned char b) {
    return ascii_alphanumeric(b) || kept.find(static_cast<char>(b)) != std::string_view::npos;
  });
}

std::string percent_encode_unless(std::string_view text, bool (*kept)(unsigned char)) {
  return encode_bytes(text, kept);
}

std::string encode_uri_component(std::string_view text) {
  return encode_bytes(text, component_unreserved);
}

std::optional<std::string> encode_path_segment(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return std::nullopt;
  return encode_uri_component(text);
}

}  // namespace support
