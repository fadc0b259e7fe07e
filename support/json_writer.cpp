#include "support/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "support/check.h"

namespace support {

namespace {

// The shortest round-trip digits of a finite, non-zero |value|, without
// trailing zeros, and the decimal exponent k such that value = digits x 10^k.
struct ShortestDigits {
  char digits[32];
  int length;
  int k;
  std::string_view text(int from = 0) const {
    return {digits + from, static_cast<size_t>(length - from)};
  }
  std::string_view text(int from, int to) const {
    return {digits + from, static_cast<size_t>(to - from)};
  }
};

ShortestDigits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  // buf holds d[.ddd]e(+|-)xx
  ShortestDigits d{};
  const char* p = buf;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') d.digits[d.length++] = *p;
    ++p;
  }
  int exp10 = 0;
  if (p < res.ptr) ++p;
  if (p < res.ptr && *p == '+') ++p;
  (void)std::from_chars(p, res.ptr, exp10);
  while (d.length > 1 && d.digits[d.length - 1] == '0') --d.length;
  // mantissa = d.ddd x 10^exp10 = digits x 10^(exp10 - (length - 1))
  d.k = exp10 - (d.length - 1);
  return d;
}

template <typename Int>
void append_int(std::string& out, Int value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_json_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(value);
  const int kk = d.length + d.k;  // 10^(kk-1) <= |value| < 10^kk
  if (d.k >= 0 && kk <= 16) {
    out += d.text();
    out.append(static_cast<size_t>(d.k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += d.text(0, kk);
    out += '.';
    out += d.text(kk);
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.text();
  } else {
    out += d.digits[0];
    if (d.length > 1) {
      out += '.';
      out += d.text(1);
    }
    out += 'e';
    append_int(out, kk - 1);
  }
}

// Bytes a JSON string literal holds as they are.
constexpr bool is_plain_string_byte(unsigned char c) {
  return c >= 0x20 && c != '"' && c != '\\';
}

// Whether one of eight bytes needs an escape: below 0x20, a quotation mark
// or a backslash. Exact, from the usual "has a zero byte" test.
constexpr bool word_needs_escape(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto has_zero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  const bool below_space = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
  return below_space || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'));
}

}  // namespace

std::string format_json_f64(double value) {
  std::string out;
  append_json_f64(out, value);
  return out;
}

std::string format_plain_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  const ShortestDigits d = shortest_digits(value);
  if (d.k >= 0) {
    out += d.text();
    out.append(static_cast<size_t>(d.k), '0');
    out += ".0";
  } else if (d.length + d.k > 0) {
    out += d.text(0, d.length + d.k);
    out += '.';
    out += d.text(d.length + d.k);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-(d.length + d.k)), '0');
    out += d.text();
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Plain runs are copied whole; only the bytes that need an escape are
    // looked at one by one.
    const char* run = p;
    for (uint64_t w; end - p >= 8 && (std::memcpy(&w, p, 8), !word_needs_escape(w));) p += 8;
    while (p < end && is_plain_string_byte(static_cast<unsigned char>(*p))) ++p;
    out.append(run, p);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out += '"';
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  expect(!level.object, "a key before each object member");
  if (level.has_members) out_ += ',';
  if (style_ == Style::Pretty) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  level.has_members = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({true, false});
}

void JsonWriter::end_object() {
  expect(!levels_.empty() && levels_.back().object && !after_key_, "an open object to close");
  bool had = levels_.back().has_members;
  levels_.pop_back();
  if (style_ == Style::Pretty && had) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false, false});
}

void JsonWriter::end_array() {
  expect(!levels_.empty() && !levels_.back().object, "an open array to close");
  bool had = levels_.back().has_members;
  levels_.pop_back();
  if (style_ == Style::Pretty && had) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  out_ += ']';
}

void JsonWriter::key(std::string_view name) {
  expect(!levels_.empty() && levels_.back().object && !after_key_, "an open object for a key");
  Level& level = levels_.back();
  if (level.has_members) out_ += ',';
  if (style_ == Style::Pretty) {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
  }
  level.has_members = true;
  append_json_string(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::f64(double value) {
  before_value();
  append_json_f64(out_, value);
}

void JsonWriter::i64(int64_t value) {
  before_value();
  append_int(out_, value);
}

void JsonWriter::u64(uint64_t value) {
  before_value();
  append_int(out_, value);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace support
