/*
 * Builds JSON text by appending to one string. Each value first goes through before_value, which
 * reads the stack of open containers to choose the comma and indentation; in an object, key has
 * done that work already and a flag lets its value pass straight through. Calls must nest
 * properly, with a key before each object member. Number and string formatting sits in free
 * functions that need no writer.
 */
#include "support/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "support/check.h"
#include "support/json_plain_bytes.h"
#include "support/shortest_digits.h"

namespace support {

namespace {

template <typename Int>
void append_int(std::string& out, Int value) {
  // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so the conversion
  // always fits and its error code needs no check.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Plain from 1e-5 up to 16 places before the point; whole numbers keep a
// ".0" so that they read back as floats.
void append_json_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit sees the minus of -0.0, which a comparison with zero would miss.
  if (std::signbit(value)) out += '-';
  if (value == 0) {
    out += "0.0";
    return;
  }
  const ShortestDigits digits = shortest_digits(value);
  // The digit 1 with its point at -4 is 1e-5 and stays plain, while 1e-6 has point -5 and takes an
  // exponent. At the other end 1e15 has point 16 and is plain, and 1e16 has 17.
  if (digits.point <= -5 || digits.point > 16) {
    append_exponent_digits(out, digits, false);
    return;
  }
  append_plain_digits(out, digits);
  if (digits.point >= static_cast<int32_t>(digits.length)) out += ".0";
}

// Bytes a JSON string literal holds as they are.
constexpr bool is_plain_string_byte(unsigned char c) {
  return c >= 0x20 && c != '"' && c != '\\';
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
  const ShortestDigits digits = shortest_digits(value);
  append_plain_digits(out, digits);
  if (digits.point >= static_cast<int32_t>(digits.length)) out += ".0";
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
    // Loading through memcpy allows any alignment. The loop ends at a word that needs an escape or
    // with fewer than 8 bytes left, and the byte loop below finds the exact place.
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
  // Runs before the push, so the comma and indentation belong to the enclosing container.
  before_value();
  out_ += '{';
  levels_.push_back({true, false});
}

void JsonWriter::end_object() {
  expect(!levels_.empty() && levels_.back().object && !after_key_, "an open object to close");
  bool had = levels_.back().has_members;
  levels_.pop_back();
  // An empty object stays {} in pretty style; otherwise the brace lines up with the parent's
  // depth, since its own level is already popped.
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
  // No after_key_ test is needed: key demands an open object, and begin_array clears the flag
  // before its level is pushed.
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
