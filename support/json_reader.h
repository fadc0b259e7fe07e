// JsonReader: reads stored JSON leniently into records, with exact messages.
//
// The reader walks the text once, like a streaming deserializer: a record's
// reader asks for the value it expects next (a string, a number, a record, a
// list) and the reader either gives it or records the first error, with the
// line and column of the place where reading stopped. After the first error
// every further read is a no-op that gives a default value, so a record's
// reader can be written straight through and check `failed()` once.
//
//   JsonReader r(text);
//   JsonStructReader s(r, "Line", kLineFields);
//   while (auto field = s.next()) { switch (*field) { ... r.read_string() ... } }
//   if (!speaker) s.missing(0);
//   s.end();
//   r.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_error.h"
#include "support/json_number.h"
#include "support/result.h"

namespace support {

class JsonReader {
 public:
  // Containers nest at most this deep (the outermost counts as one).
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text);

  bool failed() const { return error_.has_value(); }
  const JsonError& error() const { return *error_; }

  // After the document's one value only JSON white space may follow;
  // anything else is "trailing characters".
  void finish();

  // Scalars. `expected` is the expected-part of an invalid-type message.
  std::string read_string(std::string_view expected = "a string");
  bool read_bool(std::string_view expected = "a boolean");
  // Any JSON number (integers are converted).
  double read_f64(std::string_view expected = "f64");
  // A whole number in [0, max], such as a u32 ("u32").
  uint64_t read_unsigned(uint64_t max, std::string_view expected);
  // A whole number in [min, max], such as an i64 ("i64").
  int64_t read_signed(int64_t min, int64_t max, std::string_view expected);

  // For optional values: consumes and answers true when the next value is
  // null; otherwise consumes nothing and the caller reads the value.
  bool read_null();
  // An optional text: nothing for null, otherwise the string that must come.
  std::optional<std::string> read_optional_string(std::string_view expected = "a string");

  // A value read by a custom reader that accepts a number or a string and
  // refuses everything else with an invalid-type error naming `expected`.
  struct NumberOrString {
    bool is_number = false;
    double number = 0;
    std::string text;
  };
  NumberOrString read_number_or_string(std::string_view expected);

  // An enumeration written as its name ("note") or as an object holding the
  // name with a null value ({"note":null}). Gives the index into `names`.
  std::optional<size_t> read_variant(std::span<const std::string_view> names);

  // Reads and drops one value of any shape.
  void skip_value();

  // A record reader's own refusal of the value it has just read (such as
  // "invalid date string"): positioned where that value ends.
  void fail(std::string message);

  // --- Lower level, for JsonStructReader, JsonArrayReader and JsonValue ---

  // Skips white space; gives the next byte without consuming it.
  std::optional<uint8_t> peek_after_whitespace();
  void eat() { ++index_; }
  // Sets the first error (keeps an earlier one).
  void set_error(std::string message, size_t line, size_t column);
  // Error at the place just read / at the next byte.
  void fail_here(std::string_view message);
  void fail_at_peek(std::string_view message);
  // The invalid-type refusal of whatever value comes next.
  void fail_invalid_type(std::string_view expected);
  // Enter or leave a container; false (with the error set) when too deep.
  bool enter_container();
  void leave_container() { ++remaining_depth_; }
  // At the next value: consumes `open` ('[' or '{') and enters the
  // container; false (with the error set) at the end of input, for another
  // type of value, or when too deep.
  bool open_container(char open, std::string_view expected);
  // After the opening quote: the string's text.
  std::optional<std::string> parse_string_body();
  // The same, appended to `out`; false for a malformed string.
  bool parse_string_body_into(std::string& out);
  // After the opening quote: the string's text as a view of the input when
  // it holds no escape, consuming the closing quote; none, consuming
  // nothing, for a string with an escape and for a malformed one (which
  // parse_string_body then reads or refuses).
  std::optional<std::string_view> parse_plain_string_body();
  using Number = JsonNumber;
  // At a '-' or digit: one number.
  std::optional<Number> parse_number();
  bool parse_ident(std::string_view rest);
  // After a key: the ':' separator.
  bool parse_colon();

  size_t index() const { return index_; }

 private:
  // The number that must come next, or the refusal of what came instead.
  std::optional<Number> read_number_value(std::string_view expected);
  void position_of(size_t i, size_t& line, size_t& column) const;
  bool skip_string_body();

  std::string_view text_;
  size_t index_ = 0;
  int remaining_depth_ = kMaxDepth + 1;
  std::optional<JsonError> error_;
};

// Elements of one JSON array: `while (a.next()) read the element; a.end();`.
class JsonArrayReader {
 public:
  // Refuses a non-array with an invalid-type error naming `expected`.
  explicit JsonArrayReader(JsonReader& r, std::string_view expected = "a sequence");
  // True when an element follows; the caller then reads exactly one value.
  bool next();
  // Closes the array. `pending` (such as an invalid-length refusal raised
  // by the caller at the array's end) is reported at the closing place.
  void end(std::optional<std::string> pending = std::nullopt);
  bool open() const { return open_; }

 private:
  JsonReader& r_;
  bool open_ = false;
  bool first_ = true;
  bool closed_ = false;
};

// Members of one JSON object used as a map from names to values:
// `while (auto key = m.next_key()) read the value; m.end();`.
class JsonMapReader {
 public:
  explicit JsonMapReader(JsonReader& r, std::string_view expected = "a map");
  // The next member's name, its ':' consumed; the caller then reads exactly
  // one value. Nothing at the end or after an error.
  std::optional<std::string> next_key();
  // The same without consuming the ':' (for a caller that may refuse the
  // name first); the caller then calls JsonReader::parse_colon.
  std::optional<std::string> next_name();
  // Closes the object; `pending` is reported at the closing place.
  void end(std::optional<std::string> pending = std::nullopt);
  bool open() const { return open_; }

 private:
  JsonReader& r_;
  bool open_ = false;
  bool first_ = true;
};

// One record read from an object (keys in any order, unknown keys skipped,
// a repeated key refused) or from an array of its values in field order.
class JsonStructReader {
 public:
  // `name` is the record's name in messages ("struct Meeting").
  JsonStructReader(JsonReader& r, std::string_view name, std::span<const std::string_view> fields);

  // The next field present, as its index in `fields`; nothing at the end or
  // after an error. The caller then reads exactly that field's value.
  std::optional<size_t> next();
  // Refuses the record for lacking `field` ("missing field `x`", or for the
  // array form "invalid length i, expected struct X with N elements").
  // Call in field order; the first call wins.
  void missing(size_t field);
  // Closes the record and reports a pending refusal at the closing place.
  void end();

  bool positional() const { return positional_; }

 private:
  JsonReader& r_;
  std::string name_;
  std::span<const std::string_view> fields_;
  std::vector<bool> seen_;
  std::optional<std::string> pending_;
  bool open_ = false;
  bool positional_ = false;
  size_t position_ = 0;
  std::optional<JsonArrayReader> array_;
  std::optional<JsonMapReader> map_;
};

// Reads a whole document with `read` and checks that nothing follows it.
template <typename T>
Result<T, JsonError> read_json(std::string_view text, const std::function<T(JsonReader&)>& read) {
  JsonReader r(text);
  T value = read(r);
  r.finish();
  if (r.failed()) return Err{r.error()};
  return value;
}

// True for the reader's syntax errors and its premature ends of input, as
// against errors of a well-formed text that does not fit the record.
bool is_syntax_error(const JsonError& error);

}  // namespace support
