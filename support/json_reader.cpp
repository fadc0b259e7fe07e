/*
 * Reads JSON text on demand: the caller asks for the value it expects next, and the reader moves
 * index_ over the text and returns it. The first error is kept in error_ with its place; reads
 * made after it return at once with an empty or zero value, so a caller may read on and ask
 * failed() at the end. The array, map and struct readers work on the same JsonReader, so the value
 * that next() announces must be read before next() is called again, and end() must follow to take
 * the closing bracket.
 */
#include "support/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/hex_digit.h"
#include "support/json_escape.h"
#include "support/json_plain_bytes.h"
#include "support/unicode.h"

namespace support {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_ws(uint8_t c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Roughly log10 of a JSON number's magnitude: positive for huge numbers,
// zero or negative for tiny ones. Only its sign is used.
long long decimal_magnitude(std::string_view number) {
  size_t i = 0;
  if (i < number.size() && number[i] == '-') ++i;
  long long mag = 0;
  bool nonzero = false;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
    if (number[i] != '0') nonzero = true;
    if (nonzero) ++mag;
    ++i;
  }
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
      // Zeros between the point and the first nonzero digit lower the result, so 0.001 gives -2,
      // while 120 gives 3.
      if (!nonzero && number[i] == '0') --mag;
      if (number[i] != '0') nonzero = true;
      ++i;
    }
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) neg = number[i++] == '-';
    long long e = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
      // Further digits are dropped once e reaches 1000000000, so a very long exponent cannot
      // overflow.
      if (e < 1000000000) e = e * 10 + (number[i] - '0');
      ++i;
    }
    mag += neg ? -e : e;
  }
  return mag;
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {}

// Scans from the start of the text, so that reading itself need not count lines. For i = 5 in a
// text whose only newline is byte 3, line is 2 and column is 1.
void JsonReader::position_of(size_t i, size_t& line, size_t& column) const {
  size_t start_of_line = 0;
  line = 1;
  for (size_t j = 0; j < i; ++j) {
    if (text_[j] == '\n') {
      ++line;
      start_of_line = j + 1;
    }
  }
  column = i - start_of_line;
}

// A later error never replaces the first, so callers can report a failure without asking whether
// one came before.
void JsonReader::set_error(std::string message, size_t line, size_t column) {
  if (error_) return;
  error_ = JsonError{std::move(message), line, column};
}

void JsonReader::fail_here(std::string_view message) {
  size_t line, column;
  position_of(index_, line, column);
  set_error(std::string(message), line, column);
}

// Counts the byte not yet taken as well: index_ 4 on the first line gives column 5, where
// fail_here gives 4. At the end of the text the limit keeps position_of from reading past it.
void JsonReader::fail_at_peek(std::string_view message) {
  size_t line, column;
  position_of(std::min(text_.size(), index_ + 1), line, column);
  set_error(std::string(message), line, column);
}

void JsonReader::fail(std::string message) {
  if (failed()) return;
  fail_here(message);
}

std::optional<uint8_t> JsonReader::peek_after_whitespace() {
  while (index_ < text_.size() && is_ws(static_cast<uint8_t>(text_[index_]))) ++index_;
  if (index_ >= text_.size()) return std::nullopt;
  return static_cast<uint8_t>(text_[index_]);
}

// The limit is hit when the count reaches zero, so a count of 3 allows two nested containers and
// refuses the third. The refused level is given back here, so leave_container must not be called
// for it.
bool JsonReader::enter_container() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    fail_at_peek(kRecursionLimit);
    return false;
  }
  return true;
}

bool JsonReader::open_container(char open, std::string_view expected) {
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return false;
  }
  if (*c != static_cast<uint8_t>(open)) {
    fail_invalid_type(expected);
    return false;
  }
  if (!enter_container()) return false;
  eat();
  return true;
}

// The caller has taken the first letter and passes the others. `nul` at the end of the text
// reports an early end; `nulx` is refused with the x counted in the column.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) {
      fail_here(kEofValue);
      return false;
    }
    char c = text_[index_++];
    if (c != expected) {
      fail_here(kExpectedIdent);
      return false;
    }
  }
  return true;
}

bool JsonReader::parse_colon() {
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofObject);
    return false;
  }
  if (*c != ':') {
    fail_at_peek(kExpectedColon);
    return false;
  }
  eat();
  return true;
}

std::optional<std::string> JsonReader::parse_string_body() {
  std::string out;
  if (!parse_string_body_into(out)) return std::nullopt;
  return out;
}

// Starts just after the opening quotation mark and appends to out, alternating between runs copied
// as they stand and single escapes. On failure out keeps what was decoded so far and must not be
// used.
bool JsonReader::parse_string_body_into(std::string& out) {
  const size_t n = text_.size();
  // Reads four hex digits of either case at index_: `00e9` gives 233. A wrong digit is taken
  // before the error, so the column includes it.
  auto hex4 = [&](uint32_t& v) -> bool {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (index_ >= n) {
        fail_here(kEofString);
        return false;
      }
      const int d = hex_digit_value(text_[index_++]);
      if (d < 0) {
        fail_here(kInvalidEscape);
        return false;
      }
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  };
  while (true) {
    size_t start = index_;
    while (index_ < n) {
      uint8_t c = static_cast<uint8_t>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    out.append(text_.substr(start, index_ - start));
    if (index_ >= n) {
      fail_here(kEofString);
      return false;
    }
    uint8_t c = static_cast<uint8_t>(text_[index_]);
    if (c == '"') {
      ++index_;
      // UTF-8 is checked once, over the whole result, so a bad byte is reported just past the
      // closing mark and not where it stands.
      if (!is_valid_utf8(out)) {
        fail_here(kInvalidCodePoint);
        return false;
      }
      return true;
    }
    if (c < 0x20) {
      ++index_;
      fail_here(kControlCharacter);
      return false;
    }
    ++index_;  // the backslash
    if (index_ >= n) {
      fail_here(kEofString);
      return false;
    }
    const char e = text_[index_++];
    if (const auto letter = json_letter_escape(e)) {
      out += *letter;
      continue;
    }
    if (e != 'u') {
      fail_here(kInvalidEscape);
      return false;
    }
    uint32_t n1;
    if (!hex4(n1)) return false;
    if (is_low_surrogate(n1)) {
      fail_here(kLoneSurrogate);
      return false;
    }
    if (!is_high_surrogate(n1)) {
      append_utf8(out, n1);
      continue;
    }
    // A high surrogate must be followed by a backslash, a 'u' and its low one.
    for (const char c : {'\\', 'u'}) {
      if (index_ >= n) {
        fail_here(kEofString);
        return false;
      }
      if (text_[index_++] != c) {
        fail_here(kUnexpectedEndOfHex);
        return false;
      }
    }
    uint32_t n2;
    if (!hex4(n2)) return false;
    if (!is_low_surrogate(n2)) {
      fail_here(kLoneSurrogate);
      return false;
    }
    append_utf8(out, join_surrogates(n1, n2));
  }
}

// Reads a string without copying it: the result is a view into the text and lasts only as long as
// the text does. For a string with escapes or a fault it returns nothing, sets no error and leaves
// index_ alone, so parse_string_body can start again from the same place.
std::optional<std::string_view> JsonReader::parse_plain_string_body() {
  const size_t n = text_.size();
  size_t end = index_;
  // Passes eight bytes at once while none of them ends the run; the loop below then finds the
  // exact byte. memcpy is used because the address may not be aligned.
  for (uint64_t w; n - end >= 8 && (std::memcpy(&w, text_.data() + end, 8), !word_needs_escape(w));)
    end += 8;
  while (end < n) {
    const uint8_t c = static_cast<uint8_t>(text_[end]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++end;
  }
  if (end >= n || text_[end] != '"') return std::nullopt;
  const std::string_view body = text_.substr(index_, end - index_);
  if (!is_valid_utf8(body)) return std::nullopt;
  index_ = end + 1;
  return body;
}

bool JsonReader::skip_string_body() {
  return parse_string_body().has_value();
}

// Checks the grammar while moving index_, then picks the kind. Whole numbers that fit become
// Unsigned or Signed; a fraction, an exponent or a whole number too large for 64 bits makes a
// Float, so `1.0` and `1e2` are Float.
std::optional<JsonReader::Number> JsonReader::parse_number() {
  const size_t n = text_.size();
  const size_t start = index_;
  bool negative = false;
  if (index_ < n && text_[index_] == '-') {
    negative = true;
    ++index_;
  }
  if (index_ >= n) {
    fail_here(negative ? kInvalidNumber : kEofValue);
    return std::nullopt;
  }
  char first = text_[index_++];
  bool integral = true;
  bool overflow = false;
  uint64_t significand = 0;
  if (first == '0') {
    if (index_ < n && text_[index_] >= '0' && text_[index_] <= '9') {
      fail_at_peek(kInvalidNumber);
      return std::nullopt;
    }
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (index_ < n && text_[index_] >= '0' && text_[index_] <= '9') {
      uint64_t d = static_cast<uint64_t>(text_[index_] - '0');
      // Asks before multiplying whether the digit still fits. 18446744073709551615 passes, since
      // (max - 5) / 10 is 1844674407370955161; with a last digit of 6 the bound is one less and
      // overflow is set. The scan goes on, as from_chars needs all the digits.
      if (significand > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++index_;
    }
  } else {
    fail_here(kInvalidNumber);
    return std::nullopt;
  }
  if (index_ < n && text_[index_] == '.') {
    integral = false;
    ++index_;
    bool digit = false;
    while (index_ < n && text_[index_] >= '0' && text_[index_] <= '9') {
      ++index_;
      digit = true;
    }
    if (!digit) {
      fail_at_peek(index_ < n ? kInvalidNumber : kEofValue);
      return std::nullopt;
    }
  }
  if (index_ < n && (text_[index_] == 'e' || text_[index_] == 'E')) {
    integral = false;
    ++index_;
    if (index_ < n && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ >= n) {
      fail_here(kEofValue);
      return std::nullopt;
    }
    if (text_[index_] < '0' || text_[index_] > '9') {
      ++index_;
      fail_here(kInvalidNumber);
      return std::nullopt;
    }
    while (index_ < n && text_[index_] >= '0' && text_[index_] <= '9') ++index_;
  }
  Number number;
  if (integral && !overflow) {
    if (!negative) {
      number.kind = Number::Kind::Unsigned;
      number.u = significand;
      return number;
    }
    // An integer has no negative zero, so `-0` becomes a Float to keep its sign.
    if (significand == 0) {
      number.kind = Number::Kind::Float;
      number.f = -0.0;
      return number;
    }
    // The magnitude of the lowest int64_t, 2^63, does not fit int64_t, so that value is named and
    // not negated. Anything lower, such as -9223372036854775809, goes on to be read as a double.
    if (significand <= (uint64_t{1} << 63)) {
      number.kind = Number::Kind::Signed;
      number.i = significand == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(significand);
      return number;
    }
  }
  double value = 0;
  auto res = std::from_chars(text_.data() + start, text_.data() + index_, value);
  // from_chars gives this one code for both too large and too small. `1e400` has magnitude 401 and
  // fails; `1e-400` has -399 and becomes zero, with its sign kept.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small reads as zero; only too large is out of range.
    if (decimal_magnitude(text_.substr(start, index_ - start)) > 0) {
      fail_here(kNumberOutOfRange);
      return std::nullopt;
    }
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    fail_here(kInvalidNumber);
    return std::nullopt;
  }
  if (std::isinf(value)) {
    fail_here(kNumberOutOfRange);
    return std::nullopt;
  }
  number.kind = Number::Kind::Float;
  number.f = value;
  return number;
}

// Reads the value that stands where another kind was wanted, to name it: `true` where "a string"
// is expected gives "invalid type: boolean `true`, expected a string" at column 4. If that value
// is itself malformed, its own error stands instead.
void JsonReader::fail_invalid_type(std::string_view expected) {
  if (failed()) return;
  auto c = peek_after_whitespace();
  JsonUnexpected got;
  if (!c) {
    fail_at_peek(kExpectedValue);
    return;
  }
  switch (*c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return;
      got = JsonUnexpected::null();
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return;
      got = JsonUnexpected::of_bool(true);
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return;
      got = JsonUnexpected::of_bool(false);
      break;
    case '"': {
      eat();
      auto s = parse_string_body();
      if (!s) return;
      got = JsonUnexpected::of_str(std::move(*s));
      break;
    }
    // The bracket is not taken, so for a container the error points just before it, while for
    // other values it points after them.
    case '[':
      got = JsonUnexpected::seq();
      break;
    case '{':
      got = JsonUnexpected::map();
      break;
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        auto num = parse_number();
        if (!num) return;
        got = num->unexpected();
        break;
      }
      fail_at_peek(kExpectedValue);
      return;
  }
  fail_here(json_message::invalid_type(got, expected));
}

void JsonReader::finish() {
  if (failed()) return;
  if (peek_after_whitespace()) fail_at_peek(kTrailingCharacters);
}

std::string JsonReader::read_string(std::string_view expected) {
  if (failed()) return {};
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return {};
  }
  if (*c != '"') {
    fail_invalid_type(expected);
    return {};
  }
  eat();
  auto s = parse_string_body();
  return s ? std::move(*s) : std::string();
}

bool JsonReader::read_bool(std::string_view expected) {
  if (failed()) return false;
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return false;
  }
  if (*c == 't') {
    eat();
    return parse_ident("rue");
  }
  if (*c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  fail_invalid_type(expected);
  return false;
}

std::optional<JsonReader::Number> JsonReader::read_number_value(std::string_view expected) {
  if (failed()) return std::nullopt;
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return std::nullopt;
  }
  if (!(*c == '-' || (*c >= '0' && *c <= '9'))) {
    fail_invalid_type(expected);
    return std::nullopt;
  }
  return parse_number();
}

double JsonReader::read_f64(std::string_view expected) {
  auto num = read_number_value(expected);
  return num ? num->as_f64() : 0;
}

// The kind decides the message. With a max of 255, `256` and `-1` are invalid values, while `1.0`,
// `-0` and 18446744073709551616 are invalid types because they were read as Float.
uint64_t JsonReader::read_unsigned(uint64_t max, std::string_view expected) {
  auto num = read_number_value(expected);
  if (!num) return 0;
  switch (num->kind) {
    case Number::Kind::Unsigned:
      if (num->u <= max) return num->u;
      fail_here(json_message::invalid_value(num->unexpected(), expected));
      return 0;
    case Number::Kind::Signed:
      fail_here(json_message::invalid_value(num->unexpected(), expected));
      return 0;
    case Number::Kind::Float:
      fail_here(json_message::invalid_type(num->unexpected(), expected));
      return 0;
  }
  return 0;
}

// A number read as Unsigned is compared with max alone, so min must not be above zero, and max
// must not be negative or the cast would turn it into a huge bound.
int64_t JsonReader::read_signed(int64_t min, int64_t max, std::string_view expected) {
  auto num = read_number_value(expected);
  if (!num) return 0;
  switch (num->kind) {
    case Number::Kind::Unsigned:
      if (num->u <= static_cast<uint64_t>(max)) return static_cast<int64_t>(num->u);
      fail_here(json_message::invalid_value(num->unexpected(), expected));
      return 0;
    case Number::Kind::Signed:
      if (num->i >= min && num->i <= max) return num->i;
      fail_here(json_message::invalid_value(num->unexpected(), expected));
      return 0;
    case Number::Kind::Float:
      fail_here(json_message::invalid_type(num->unexpected(), expected));
      return 0;
  }
  return 0;
}

// False means that no null stands here: only white space was taken and no error is set, so another
// read can follow. True also comes back for a broken word such as `nul`, with the error set.
bool JsonReader::read_null() {
  if (failed()) return false;
  auto c = peek_after_whitespace();
  if (c && *c == 'n') {
    eat();
    parse_ident("ull");
    return true;
  }
  return false;
}

std::optional<std::string> JsonReader::read_optional_string(std::string_view expected) {
  if (read_null()) return std::nullopt;
  return read_string(expected);
}

JsonReader::NumberOrString JsonReader::read_number_or_string(std::string_view expected) {
  NumberOrString out;
  if (failed()) return out;
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return out;
  }
  if (*c == '"') {
    eat();
    auto s = parse_string_body();
    if (s) out.text = std::move(*s);
    return out;
  }
  if (*c == '-' || (*c >= '0' && *c <= '9')) {
    auto num = parse_number();
    out.is_number = true;
    if (num) out.number = num->as_f64();
    return out;
  }
  if (*c == '[' || *c == '{') {
    // A container is entered and left as a whole value would be, so the
    // refusal points just inside it.
    bool seq = *c == '[';
    if (!enter_container()) return out;
    eat();
    leave_container();
    // An empty container is closed first, so the error is at column 2 for `[]` and at column 1 for
    // `[1]`.
    auto close = peek_after_whitespace();
    if (close && *close == (seq ? ']' : '}')) eat();
    fail_here(
        json_message::invalid_type(seq ? JsonUnexpected::seq() : JsonUnexpected::map(), expected));
    return out;
  }
  fail_invalid_type(expected);
  return out;
}

// Accepts a variant as a string, `"a"`, or as an object with one name and null, `{"a": null}`, and
// returns its index in names. An unknown name is reported just after it, before the colon is
// looked at.
std::optional<size_t> JsonReader::read_variant(std::span<const std::string_view> names) {
  if (failed()) return std::nullopt;
  auto match = [&](const std::string& name) -> std::optional<size_t> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    fail_here(json_message::unknown_variant(name, names));
    return std::nullopt;
  };
  auto c = peek_after_whitespace();
  if (!c) {
    fail_at_peek(kEofValue);
    return std::nullopt;
  }
  if (*c == '"') {
    eat();
    auto s = parse_string_body();
    if (!s) return std::nullopt;
    return match(*s);
  }
  if (*c != '{') {
    fail_at_peek(kExpectedValue);
    return std::nullopt;
  }
  if (!enter_container()) return std::nullopt;
  eat();
  std::string name = read_string("variant identifier");
  std::optional<size_t> index;
  if (!failed()) index = match(name);
  if (!failed() && parse_colon()) {
    auto v = peek_after_whitespace();
    if (!v) {
      fail_at_peek(kEofValue);
    } else if (*v == 'n') {
      eat();
      parse_ident("ull");
    } else {
      fail_invalid_type("unit");
    }
  }
  // Comes before the test for failure, so that the nesting level is given back on both paths.
  leave_container();
  if (failed()) return std::nullopt;
  auto end = peek_after_whitespace();
  if (end && *end == '}') {
    eat();
    return index;
  }
  if (end) {
    fail_here(kExpectedValue);
  } else {
    fail_here(kEofObject);
  }
  return std::nullopt;
}

// Steps over one value of any kind while still checking its syntax; the nesting limit is not
// applied. frames holds the opening bracket of each container still open. The outer loop takes one
// value, the inner one closes what ends after it, and a key and colon are read if an object is
// still open. In `{"a":[1]}` both containers are closed in the inner loop after the 1.
void JsonReader::skip_value() {
  if (failed()) return;
  // Iterative, so deeply nested unknown values cannot exhaust the stack.
  std::vector<char> frames;
  while (true) {
    auto c = peek_after_whitespace();
    if (!c) {
      fail_at_peek(kEofValue);
      return;
    }
    bool opened = false;
    switch (*c) {
      case 'n':
        eat();
        if (!parse_ident("ull")) return;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return;
        break;
      case '"':
        eat();
        if (!skip_string_body()) return;
        break;
      case '[':
      case '{':
        frames.push_back(static_cast<char>(*c));
        eat();
        opened = true;
        break;
      default:
        if (*c == '-' || (*c >= '0' && *c <= '9')) {
          if (!parse_number()) return;
          break;
        }
        fail_at_peek(kExpectedValue);
        return;
    }
    // After a value, or just inside a new container: close what ends here.
    bool accept_comma = !opened;
    if (frames.empty()) return;
    while (true) {
      auto d = peek_after_whitespace();
      char frame = frames.back();
      if (!d) {
        fail_at_peek(frame == '[' ? kEofList : kEofObject);
        return;
      }
      // A comma counts only after a value. Right after an opening bracket it falls through, and
      // `[,` fails in the next round as a missing value.
      if (*d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((*d == ']' && frame == '[') || (*d == '}' && frame == '{')) {
        eat();
        frames.pop_back();
        if (frames.empty()) return;
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        fail_at_peek(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        return;
      }
      break;
    }
    if (frames.back() == '{') {
      auto k = peek_after_whitespace();
      if (!k) {
        fail_at_peek(kEofObject);
        return;
      }
      if (*k != '"') {
        fail_at_peek(kKeyMustBeString);
        return;
      }
      eat();
      if (!skip_string_body()) return;
      if (!parse_colon()) return;
    }
  }
}

// --- JsonArrayReader ---

JsonArrayReader::JsonArrayReader(JsonReader& r, std::string_view expected) : r_(r) {
  // open_ becomes true only if the bracket was taken; without it next() and end() do nothing.
  if (r_.failed()) return;
  open_ = r_.open_container('[', expected);
}

// True means that an element is due at index_ and the caller must read it. The closing bracket is
// looked at but left for end(), so asking again still answers false. Before each element but the
// first a comma is required.
bool JsonArrayReader::next() {
  if (!open_ || r_.failed()) return false;
  auto c = r_.peek_after_whitespace();
  if (!c) {
    r_.fail_at_peek(kEofList);
    return false;
  }
  if (*c == ']') return false;
  if (*c == ',' && !first_) {
    r_.eat();
    c = r_.peek_after_whitespace();
  } else if (first_) {
    first_ = false;
  } else {
    r_.fail_at_peek(kExpectedListCommaOrEnd);
    return false;
  }
  if (!c) {
    r_.fail_at_peek(kEofValue);
    return false;
  }
  if (*c == ']') {
    r_.fail_at_peek(kTrailingComma);
    return false;
  }
  return true;
}

// Closes the array and reports pending, an error about the content that was held back until now.
// It goes before any complaint about the ending, but an error already set wins over both. The
// nesting level is given back even after a failure, and closed_ keeps a second call from doing so
// again.
void JsonArrayReader::end(std::optional<std::string> pending) {
  if (!open_ || closed_) return;
  closed_ = true;
  r_.leave_container();
  if (r_.failed()) return;
  auto c = r_.peek_after_whitespace();
  std::optional<std::string_view> own;
  if (!c) {
    own = kEofList;
  } else if (*c == ']') {
    r_.eat();
  } else if (*c == ',') {
    // The caller stopped before the last element: `[1,2]` read for one element gives trailing
    // characters at the 2, and `[1,]` a trailing comma.
    r_.eat();
    auto d = r_.peek_after_whitespace();
    own = (d && *d == ']') ? kTrailingComma : kTrailingCharacters;
  } else {
    own = kTrailingCharacters;
  }
  if (pending) {
    r_.fail_here(*pending);
  } else if (own) {
    r_.fail_at_peek(*own);
  }
}

// --- JsonMapReader ---

JsonMapReader::JsonMapReader(JsonReader& r, std::string_view expected) : r_(r) {
  if (r_.failed()) return;
  open_ = r_.open_container('{', expected);
}

// Leaves the colon unread, which lets JsonStructReader report a repeated name at the name itself.
// Nothing is returned both at the closing brace and after an error, so failed() has to be asked.
std::optional<std::string> JsonMapReader::next_name() {
  if (!open_ || r_.failed()) return std::nullopt;
  auto c = r_.peek_after_whitespace();
  if (!c) {
    r_.fail_at_peek(kEofObject);
    return std::nullopt;
  }
  if (*c == '}') return std::nullopt;
  if (*c == ',' && !first_) {
    r_.eat();
    c = r_.peek_after_whitespace();
  } else if (first_) {
    first_ = false;
  } else {
    r_.fail_at_peek(kExpectedObjectCommaOrEnd);
    return std::nullopt;
  }
  if (!c) {
    r_.fail_at_peek(kEofValue);
    return std::nullopt;
  }
  if (*c == '}') {
    r_.fail_at_peek(kTrailingComma);
    return std::nullopt;
  }
  if (*c != '"') {
    r_.fail_at_peek(kKeyMustBeString);
    return std::nullopt;
  }
  r_.eat();
  return r_.parse_string_body();
}

std::optional<std::string> JsonMapReader::next_key() {
  auto key = next_name();
  if (!key || !r_.parse_colon()) return std::nullopt;
  return key;
}

void JsonMapReader::end(std::optional<std::string> pending) {
  if (!open_) return;
  open_ = false;
  r_.leave_container();
  if (r_.failed()) return;
  auto c = r_.peek_after_whitespace();
  std::optional<std::string_view> own;
  if (!c) {
    own = kEofObject;
  } else if (*c == '}') {
    r_.eat();
  } else if (*c == ',') {
    // Unlike in an array, the comma is not taken, so the error points at it whatever follows.
    own = kTrailingComma;
  } else {
    own = kTrailingCharacters;
  }
  if (pending) {
    r_.fail_here(*pending);
  } else if (own) {
    r_.fail_at_peek(*own);
  }
}

// --- JsonStructReader ---

JsonStructReader::JsonStructReader(JsonReader& r, std::string_view name,
                                   std::span<const std::string_view> fields)
    : r_(r), name_(name), fields_(fields), seen_(fields.size(), false) {
  if (r_.failed()) return;
  auto c = r_.peek_after_whitespace();
  if (!c) {
    r_.fail_at_peek(kEofValue);
    return;
  }
  // A struct may also be written as an array, with its values in the order of fields_.
  if (*c == '[') {
    positional_ = true;
    array_.emplace(r_);
    open_ = array_->open();
    return;
  }
  if (*c != '{') {
    r_.fail_invalid_type("struct " + name_);
    return;
  }
  map_.emplace(r_);
  open_ = map_->open();
}

// Gives the index of the next field, whose value the caller must then read. Names not in fields_
// are skipped with their values. Nothing is returned at the end, after an error or once pending_
// holds one.
std::optional<size_t> JsonStructReader::next() {
  if (!open_ || pending_ || r_.failed()) return std::nullopt;
  if (positional_) {
    // Stops at the number of known fields, so a third element for two fields is left for end() to
    // refuse as trailing characters.
    if (position_ >= fields_.size() || !array_->next()) return std::nullopt;
    seen_[position_] = true;
    return position_++;
  }
  while (true) {
    auto key = map_->next_name();
    if (!key) return std::nullopt;
    std::optional<size_t> field;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == *key) {
        field = i;
        break;
      }
    }
    // The error waits in pending_ for end(), which puts it before the complaint about the unread
    // colon. In `{"a":1,"a":2}` it points at column 10, just past the second name.
    if (field && seen_[*field]) {
      pending_ = json_message::duplicate_field(fields_[*field]);
      return std::nullopt;
    }
    if (!r_.parse_colon()) return std::nullopt;
    if (!field) {
      r_.skip_value();
      if (r_.failed()) return std::nullopt;
      continue;
    }
    seen_[*field] = true;
    return field;
  }
}

// Call it after next() is done and before end(), with the fields in order, as only the first is
// kept. In an array the index of the first missing field is the number of elements read, so `[1]`
// for two fields says "invalid length 1". For `{}` the error points at column 2, after the brace
// that end() takes.
void JsonStructReader::missing(size_t field) {
  if (pending_ || r_.failed() || !open_) return;
  if (positional_) {
    pending_ = json_message::invalid_length(
        field, "struct " + name_ + " with " + std::to_string(fields_.size()) + " elements");
  } else {
    pending_ = json_message::missing_field(fields_[field]);
  }
}

void JsonStructReader::end() {
  if (!open_) return;
  open_ = false;
  if (positional_) {
    array_->end(pending_);
  } else {
    map_->end(pending_);
  }
}

// Tells faults in the JSON text from refusals of its content, such as a missing field. Only the
// message is compared, so any error carrying one of these texts counts, and a new syntax message
// has to be listed here.
bool is_syntax_error(const JsonError& error) {
  static constexpr std::string_view kSyntax[] = {
      kEofValue,
      kEofString,
      kEofList,
      kEofObject,
      kExpectedColon,
      kExpectedListCommaOrEnd,
      kExpectedObjectCommaOrEnd,
      kExpectedIdent,
      kExpectedValue,
      kInvalidEscape,
      kInvalidNumber,
      kNumberOutOfRange,
      kInvalidCodePoint,
      kControlCharacter,
      kKeyMustBeString,
      kLoneSurrogate,
      kTrailingComma,
      kTrailingCharacters,
      kUnexpectedEndOfHex,
      kRecursionLimit,
  };
  for (std::string_view message : kSyntax) {
    if (error.message == message) return true;
  }
  return false;
}

}  // namespace support
