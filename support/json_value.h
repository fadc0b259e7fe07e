// JsonValue: one JSON document in memory, for messages whose shape is open
// (JSON-RPC requests, tool arguments) and for answers built piece by piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_error.h"
#include "support/json_number.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace support {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  // Members in the order they were read or added.
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  enum class Type { Null, Bool, Number, String, Array, Object };

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  JsonValue(JsonNumber n) : v_(n) {}
  JsonValue(int v) : v_(JsonNumber::of_signed(v)) {}
  JsonValue(int64_t v) : v_(JsonNumber::of_signed(v)) {}
  JsonValue(uint64_t v) : v_(JsonNumber::of_unsigned(v)) {}
  JsonValue(double v) : v_(JsonNumber::of_f64(v)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(Object o) : v_(std::move(o)) {}

  static JsonValue object() { return JsonValue(Object{}); }
  static JsonValue array() { return JsonValue(Array{}); }

  // Parses one whole document (nothing but white space may follow).
  static Result<JsonValue, JsonError> parse(std::string_view text);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Number; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  // Each gives nothing (or null) when the value has another type.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const JsonNumber* as_number() const { return std::get_if<JsonNumber>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // The member `key` of an object; nothing when absent or not an object.
  const JsonValue* find(std::string_view key) const;
  // Sets member `key` of an object (replacing an earlier one in place).
  void set(std::string_view key, JsonValue value);
  // Appends to an array.
  void push(JsonValue value);

  // Writes the value; object members in their order.
  void write(JsonWriter& w) const;
  std::string dump(JsonWriter::Style style = JsonWriter::Style::Compact) const;

  bool operator==(const JsonValue& other) const { return v_ == other.v_; }

 private:
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, Array, Object> v_;
};

// Reads one value of any shape at the reader's place. A repeated object key
// keeps the later value.
JsonValue read_json_value(JsonReader& r);

// The value rebuilt with every object's keys in ascending byte order.
JsonValue sort_json_keys(JsonValue value);

// The text of sort_json_keys(value).dump(style), written straight from
// `value` without rebuilding it.
std::string dump_sorted_keys(const JsonValue& value,
                             JsonWriter::Style style = JsonWriter::Style::Compact);

}  // namespace support
