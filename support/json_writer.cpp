#include "support/json_writer.h"

#include <cmath>

#include "support/check.h"
#include "support/shortest_digits.h"

namespace support {

std::string format_json_f64(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  const ShortestDigits digits = shortest_digits(value);
  // Plain from 1e-5 up to 16 places before the point; whole numbers keep a
  // ".0" so that they read back as floats.
  if (digits.point <= -5 || digits.point > 16) {
    append_exponent_digits(out, digits, false);
    return out;
  }
  append_plain_digits(out, digits);
  if (digits.point >= static_cast<int32_t>(digits.digits.size())) out += ".0";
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
  if (digits.point >= static_cast<int32_t>(digits.digits.size())) out += ".0";
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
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
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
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
  out_ += format_json_f64(value);
}

void JsonWriter::i64(int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::u64(uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

}  // namespace support
