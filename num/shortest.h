// Shortest round-trip digits of a double and their plain or exponent layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace telso {

enum class ShortestMode : uint8_t { Plain, Exponent };

// Where formatted text goes; either operation answers false when the sink failed.
class TextSink {
 public:
  virtual bool write_text(std::string_view text) = 0;
  virtual bool write_char(char c) = 0;

 protected:
  ~TextSink() = default;
};

class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  bool write_text(std::string_view text) override {
    out_.append(text);
    return true;
  }
  bool write_char(char c) override {
    out_.push_back(c);
    return true;
  }

 private:
  std::string& out_;
};

// The shortest digits d1..dk (d1 != '0') with value 0.d1..dk x 10^point.
struct ShortestDigits {
  std::string digits;
  int32_t point = 0;
};

// For a finite non-zero magnitude; the sign is ignored.
ShortestDigits shortest_digits(double x);

// "inf", "-inf" and "NaN" for non-finite values; "-" for a set sign bit (also -0); zero is "0"
// in plain mode and "0e0" in exponent mode. Answers false only when the sink failed.
bool format_shortest(double x, ShortestMode mode, TextSink& sink);

// Appends the plain shortest text of x.
void append_shortest_plain(std::string& out, double x);

}  // namespace telso
