/*
 * Checks, repairs and trims UTF-8 by stepping through the bytes one sequence at a time.
 * sequence_length decides what is valid, and decode_at relies on its non-zero result because it
 * checks nothing itself. utf8_lossy turns to invalid_length for the bytes that fail. Trimming and
 * prefixes return views into the caller's text, which must outlive them.
 */
#include "data/utf8_text.h"

#include <cstdint>

namespace sonvale {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
size_t sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  if (b < 0x80) return 1;
  size_t n;
  // The second byte's range is narrowed for four lead bytes: 0xE0 and 0xF0 to refuse overlong
  // forms, 0xED to refuse surrogates, 0xF4 to stay within U+10FFFF. ED A0 80, which would be
  // U+D800, therefore gives 0.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + 1 >= s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Length of the sequence at `i` that is decoded as one U+FFFD: the longest
// start of a valid sequence, at least one byte.
size_t invalid_length(std::string_view s, size_t i) {
  // The lead bytes and ranges must match those in sequence_length, or the two would disagree on
  // where a bad sequence ends.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = byte(i);
  size_t n;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // E2 82 41 gives 2, so one U+FFFD stands for E2 82 and the "A" survives. In ED A0 80 the second
  // byte is out of range, so each byte is replaced separately.
  size_t k = 1;
  if (i + k < s.size() && byte(i + k) >= lo && byte(i + k) <= hi) {
    ++k;
    while (k < n && i + k < s.size() && (byte(i + k) & 0xC0) == 0x80) ++k;
  }
  return k;
}

uint32_t decode_at(std::string_view s, size_t i, size_t n) {
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[k])); };
  if (n == 1) return byte(i);
  // The shift leaves the lead byte's value bits: 0x0F for n = 3. E2 82 AC goes 0x2, 0x82, 0x20AC.
  uint32_t c = byte(i) & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  return c;
}

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = sequence_length(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // At least 1, so the loop always advances.
      i += invalid_length(bytes, i);
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t n = sequence_length(text, begin);
    if (n == 0 || !is_white_space(decode_at(text, begin, n))) break;
    begin += n;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    size_t n = sequence_length(text, start);
    // The sequence must fill the whole stretch stepped over. For a space followed by a stray 0x80,
    // n is 1 but the stretch is 2, so trimming stops and both bytes stay.
    if (n != end - start || !is_white_space(decode_at(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_characters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t taken = 0; taken < count && i < text.size(); ++taken) {
    size_t n = sequence_length(text, i);
    // An invalid byte counts as one character, which keeps the loop moving.
    i += n ? n : 1;
  }
  return text.substr(0, i);
}

}  // namespace sonvale
