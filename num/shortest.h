// Shortest round-trip digits of a double and their plain or exponent layout.
#pragma once

#include <cstdint>
#include <optional>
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

// For a finite non-zero magnitude; the sign is ignored. Of two shortest digit strings equally
// near x, the upper one.
ShortestDigits shortest_digits(double x);
// The exact computation `shortest_digits` falls back on where a tie is possible; the reference
// its fast path is tested against.
ShortestDigits shortest_digits_exact(double x);
// False when x (finite, non-zero) cannot lie exactly halfway between two digit strings of 17
// digits or fewer: its exact decimal expansion has more than 18 significant digits. Only then
// do the nearest shortest digits not depend on a tie rule.
bool shortest_tie_possible(double x);
// The shortest digits that read back to x, by the standard library's conversion, when no tie is
// possible; nothing otherwise.
std::optional<ShortestDigits> shortest_digits_fast(double x);
// The same digits into a caller's buffer, without allocating: answers how many digits were
// written (0 when a tie is possible) and sets `point`.
size_t shortest_digits_fast(double x, char (&digits)[17], int32_t& point);

// "inf", "-inf" and "NaN" for non-finite values; "-" for a set sign bit (also -0); zero is "0"
// in plain mode and "0e0" in exponent mode. Answers false only when the sink failed.
bool format_shortest(double x, ShortestMode mode, TextSink& sink);

// Appends the plain shortest text of x.
void append_shortest_plain(std::string& out, double x);

}  // namespace telso
