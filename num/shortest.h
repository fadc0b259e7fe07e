// A double's shortest round-trip text, plain or with an exponent, written to a sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/shortest_digits.h"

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

// The digits come from the tree's one generator, which already makes the
// choice ECMAScript asks for (see support/shortest_digits.h).
using support::shortest_digits;
using support::ShortestDigits;

// "inf", "-inf" and "NaN" for non-finite values; "-" for a set sign bit (also -0); zero is "0"
// in plain mode and "0e0" in exponent mode. Answers false only when the sink failed.
bool format_shortest(double x, ShortestMode mode, TextSink& sink);

// Appends the plain shortest text of x.
void append_shortest_plain(std::string& out, double x);

}  // namespace telso
