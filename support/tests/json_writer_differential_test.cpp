// The JSON writer and the sorted-key dump against a plain writer kept here:
// byte for byte the same text for many generated values.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/json_value.h"
#include "support/json_writer.h"

namespace support {
namespace {

// The plain writer: one character at a time, numbers through std::string.
namespace plain {

// Splits a number into digits and a power of ten so that |value| = digits * 10^k. For 600.125 the
// text is 6.00125e+02, which gives digits "600125" and k = 2 - 5 = -3. The sign is dropped here,
// and callers deal with zero, infinities and NaN before they call.
void shortest_digits(double value, std::string& digits, int& k) {
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // 64 bytes are ample.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  // The copy into a std::string gives atoi the terminating zero that a string_view lacks.
  int exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
  digits.clear();
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Each digit after the first moves the point one place, so the exponent drops by that many once
  // the digits are read as an integer.
  k = exp10 - static_cast<int>(digits.size() - 1);
}

// The JSON form of a double: written out while the point lies near the digits, with an exponent
// otherwise. Values that are not finite become null.
std::string json_f64(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  std::string digits;
  int k;
  shortest_digits(value, digits, k);
  const int length = static_cast<int>(digits.size());
  // Where the decimal point falls, counted from the first digit: 6 - 3 = 3 for 600.125.
  const int kk = length + k;
  // Whole numbers of up to 16 digits. 1e15 has k = 15 and kk = 16 and is written out; 1e16 has kk
  // = 17 and falls through to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // For 0.00001 the digit is "1" and kk is -4, so four zeros go in between. 1e-6 has kk = -5 and
    // is past this branch.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // One digit stands before the point here, so the exponent is one less than kk. 1.5e-7 has
    // digits "15", k = -8 and kk = -6, which prints -7. Positive exponents get no plus sign.
    out += std::to_string(kk - 1);
  }
  return out;
}

// Same digits as json_f64 but no exponent at any size, so large or tiny values become long runs of
// zeros. Values that are not finite are given by name instead of null.
std::string plain_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";
  std::string digits;
  int k;
  shortest_digits(value, digits, k);
  const int length = static_cast<int>(digits.size());
  if (k >= 0) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (length + k > 0) {
    out += digits.substr(0, static_cast<size_t>(length + k));
    out += '.';
    out += digits.substr(static_cast<size_t>(length + k));
  } else {
    out += "0.";
    // For 1.5e-3 the digits are "15" and k is -4, so two zeros are put in and the result is
    // 0.0015.
    out.append(static_cast<size_t>(-(length + k)), '0');
    out += digits;
  }
  return out;
}

// Appends text as a quoted JSON string. Bytes from 0x20 up, other than the quote and the
// backslash, are copied as they are, so 0x7f and broken UTF-8 pass through unchanged.
void string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  // The bytes must be unsigned: where char is signed, 0xff would be negative, fall below 0x20 and
  // be escaped.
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
          // The two halves of the byte, high one first: 0x1f gives 1 and f.
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void indent(std::string& out, bool pretty, size_t depth) {
  if (!pretty) return;
  out += '\n';
  out.append(depth * 2, ' ');
}

// Appends v by recursion. depth is the level of v itself, so its members are indented one level
// deeper and its closing bracket lines up with the line it began on.
void value(std::string& out, const JsonValue& v, bool pretty, size_t depth) {
  switch (v.type()) {
    case JsonValue::Type::Null:
      out += "null";
      return;
    case JsonValue::Type::Bool:
      out += *v.as_bool() ? "true" : "false";
      return;
    case JsonValue::Type::Number: {
      const JsonNumber& n = *v.as_number();
      // Integers are printed from their own fields, not through a double, so the 64-bit limits
      // keep all their digits.
      if (n.kind == JsonNumber::Kind::Unsigned) out += std::to_string(n.u);
      if (n.kind == JsonNumber::Kind::Signed) out += std::to_string(n.i);
      if (n.kind == JsonNumber::Kind::Float) out += json_f64(n.f);
      return;
    }
    case JsonValue::Type::String:
      string(out, *v.as_string());
      return;
    case JsonValue::Type::Array: {
      out += '[';
      const auto& a = *v.as_array();
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        indent(out, pretty, depth + 1);
        value(out, a[i], pretty, depth + 1);
      }
      // Skipped for an empty array, so that it stays [] in the pretty style too.
      if (!a.empty()) indent(out, pretty, depth);
      out += ']';
      return;
    }
    case JsonValue::Type::Object: {
      out += '{';
      const auto& o = *v.as_object();
      for (size_t i = 0; i < o.size(); ++i) {
        if (i) out += ',';
        indent(out, pretty, depth + 1);
        // Keys go through the same escaping as values, and repeated keys are written as often as
        // they occur.
        string(out, o[i].first);
        out += pretty ? ": " : ":";
        value(out, o[i].second, pretty, depth + 1);
      }
      if (!o.empty()) indent(out, pretty, depth);
      out += '}';
      return;
    }
  }
}

std::string dump(const JsonValue& v, bool pretty) {
  std::string out;
  value(out, v, pretty, 0);
  return out;
}

}  // namespace plain

// Values of every shape, with the numbers and texts writers get wrong:
// exponent borders, subnormals, negative zero, not-finite floats, integer
// limits, every escape, control bytes, UTF-8 and stray high bytes, empty
// and repeated keys.
class Values {
 public:
  // A fixed seed makes a failing value come back on the next run of the same build.
  explicit Values(uint32_t seed) : rng_(seed) {}

  double f64() {
    // Of six equal draws, the last case takes two, so a third of the numbers are integers scaled
    // by a power of ten.
    switch (pick(6)) {
      case 0: {
        uint64_t bits = rng_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;  // any pattern: subnormals, NaN, infinities included
      }
      case 1: {
        static const double kEdges[] = {0.0,
                                        -0.0,
                                        1e15,
                                        1e16,
                                        1e17,
                                        9007199254740993.0,
                                        1e21,
                                        1e-4,
                                        1e-5,
                                        0.1,
                                        1.5e-7,
                                        std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::min(),
                                        std::numeric_limits<double>::denorm_min(),
                                        std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::quiet_NaN()};
        double d = kEdges[pick(std::size(kEdges))];
        return pick(2) ? -d : d;
      }
      case 2:
        // The second argument runs from -60 to 59, which gives binary fractions as well as large
        // whole numbers.
        return std::ldexp(static_cast<double>(rng_() % 1'000'000),
                          static_cast<int>(pick(120)) - 60);
      case 3:
        // The cast to a signed type comes before the subtraction; in unsigned arithmetic the lower
        // half of the range would wrap around.
        return static_cast<double>(static_cast<int64_t>(rng_() % 2'000'000) - 1'000'000) /
               std::pow(10.0, static_cast<double>(pick(22)));
      default:
        return static_cast<double>(rng_() % 100'000) *
               std::pow(10.0, static_cast<double>(pick(30)));
    }
  }

  std::string text() {
    // The zero byte needs its length given, as a literal would end at it and add nothing.
    static const std::string_view kPieces[] = {"a",
                                               "Standup",
                                               " ",
                                               "\"",
                                               "\\",
                                               "\b",
                                               "\f",
                                               "\n",
                                               "\r",
                                               "\t",
                                               std::string_view("\0", 1),
                                               "\x01",
                                               "\x1f",
                                               "\x7f",
                                               "é",
                                               "日本",
                                               "😀",
                                               "\xff",
                                               "\xc3",
                                               "/",
                                               "</script>",
                                               "\u2028"};
    std::string out;
    // A third of the texts are empty on purpose, and the second draw can give zero as well; the
    // rest have up to 39 pieces.
    const size_t n = pick(3) == 0 ? 0 : pick(40);
    for (size_t i = 0; i < n; ++i) out += kPieces[pick(std::size(kPieces))];
    return out;
  }

  JsonValue value(int depth) {
    // Cases 6 and 7 are the containers. Below depth 4 the draw stops at 5, so those values are
    // scalars and the recursion ends.
    switch (pick(depth > 4 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 1;
      case 2:
        return pick(4) == 0 ? std::numeric_limits<uint64_t>::max() : uint64_t{rng_() % 100'000};
      case 3:
        // The result is below zero in both branches, from -1 to -100000 or the limit, so this case
        // yields no number that also fits the unsigned one.
        return pick(4) == 0 ? std::numeric_limits<int64_t>::min()
                            : -static_cast<int64_t>(rng_() % 100'000) - 1;
      case 4:
        return f64();
      case 5:
        return text();
      case 6: {
        JsonValue::Array a;
        // pick(6) runs once, in the initializer, so the length is settled before any element is
        // made.
        for (size_t i = pick(6); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        static const char* kKeys[] = {"",   "id", "name", "Name", "name2",       "a",    "b",
                                      "ab", "é",  "\n",   "z",    "inputSchema", "type", "~"};
        JsonValue::Object o;  // keys may repeat, as a hand-built object may
        for (size_t i = pick(8); i > 0; --i) {
          o.emplace_back(kKeys[pick(std::size(kKeys))], value(depth + 1));
        }
        return o;
      }
    }
  }

 private:
  // Gives 0 to n - 1; n must not be zero.
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  // Shared by all the draws, so adding or moving one changes the values that follow it.
  std::mt19937_64 rng_;
};

TEST(JsonWriterDifferential, SameTextAsThePlainWriter) {
  Values values(21);
  for (int i = 0; i < 3000; ++i) {
    const JsonValue v = values.value(0);
    const std::string compact = plain::dump(v, false);
    ASSERT_EQ(v.dump(), compact);
    // The compact text is printed on failure as the short form of the value that broke.
    ASSERT_EQ(v.dump(JsonWriter::Style::Pretty), plain::dump(v, true)) << compact;
    // The expected text is the plain dump of a sorted copy, so dump_sorted_keys has to agree with
    // sort_json_keys on the order, repeated keys included.
    const JsonValue sorted = sort_json_keys(v);
    ASSERT_EQ(dump_sorted_keys(v), plain::dump(sorted, false)) << compact;
    ASSERT_EQ(dump_sorted_keys(v, JsonWriter::Style::Pretty), plain::dump(sorted, true)) << compact;
  }
}

TEST(JsonWriterDifferential, NumbersAndStringsAlone) {
  Values values(7);
  for (int i = 0; i < 20000; ++i) {
    const double d = values.f64();
    // Texts are compared rather than doubles, so NaN needs no special case. The message shows the
    // number in the other form.
    ASSERT_EQ(format_json_f64(d), plain::json_f64(d)) << plain::plain_f64(d);
    ASSERT_EQ(format_plain_f64(d), plain::plain_f64(d)) << plain::json_f64(d);
    const std::string t = values.text();
    // Both start with a character already in place, so a writer that cleared its output instead of
    // appending would differ.
    std::string mine = "x";
    std::string theirs = "x";
    append_json_string(mine, t);
    plain::string(theirs, t);
    ASSERT_EQ(mine, theirs);
  }
}

}  // namespace
}  // namespace support
