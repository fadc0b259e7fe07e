// JsonWriter: compact or pretty JSON text written in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The shortest decimal text that reads back to `value`, in the writer's
// ordinary float form: 3.0, 0.1, 1e21, 1.5e-7, -0.0. Not finite: "null".
std::string format_json_f64(double value);

// Same digits in plain positional notation, never an exponent ("1.5",
// "1000000000000000000000.0"); used in messages.
std::string format_plain_f64(double value);

// `text` as a JSON string literal: quotation mark and backslash escaped,
// \b \f \n \r \t, other bytes below 0x20 as \u00xx, everything else as is.
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  enum class Style { Compact, Pretty };

  explicit JsonWriter(Style style = Style::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Inside an object: the next member's key. Its value follows.
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void string(std::string_view text);
  void f64(double value);  // ordinary float form; not finite as null
  void i64(int64_t value);
  void u64(uint64_t value);
  // Already formatted JSON text of one value, such as a number.
  void raw(std::string_view json);

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();

  struct Level {
    bool object;
    bool has_members;
  };
  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace support
