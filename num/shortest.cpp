#include "num/shortest.h"

#include <bit>

namespace telso {
namespace {

bool layout(const ShortestDigits& d, ShortestMode mode, TextSink& sink) {
  std::string text;
  if (mode == ShortestMode::Plain) {
    support::append_plain_digits(text, d);
  } else {
    support::append_exponent_digits(text, d, false);
  }
  return sink.write_text(text);
}

}  // namespace

bool format_shortest(double x, ShortestMode mode, TextSink& sink) {
  constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;
  uint64_t bits = std::bit_cast<uint64_t>(x);
  bool negative = (bits >> 63) != 0;
  if (((bits >> 52) & 0x7ff) == 0x7ff) {
    if ((bits & kFractionMask) != 0) return sink.write_text("NaN");
    return sink.write_text(negative ? "-inf" : "inf");
  }
  if (negative && !sink.write_char('-')) return false;
  if ((bits << 1) == 0) return sink.write_text(mode == ShortestMode::Plain ? "0" : "0e0");
  return layout(shortest_digits(x), mode, sink);
}

void append_shortest_plain(std::string& out, double x) {
  StringSink sink(out);
  format_shortest(x, ShortestMode::Plain, sink);
}

}  // namespace telso
