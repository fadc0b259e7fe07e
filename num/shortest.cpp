#include "num/shortest.h"

#include <bit>

#include "num/integer_text.h"

namespace telso {
namespace {

bool layout(const ShortestDigits& d, ShortestMode mode, TextSink& sink) {
  const int32_t k = static_cast<int32_t>(d.digits.size());
  const int32_t p = d.point;
  std::string_view digits = d.digits;
  if (mode == ShortestMode::Plain) {
    if (p < 1) {
      if (!sink.write_text("0.")) return false;
      for (int32_t i = 0; i < -p; ++i) {
        if (!sink.write_char('0')) return false;
      }
      return sink.write_text(digits);
    }
    if (p < k) {
      return sink.write_text(digits.substr(0, static_cast<size_t>(p))) && sink.write_char('.') &&
             sink.write_text(digits.substr(static_cast<size_t>(p)));
    }
    if (!sink.write_text(digits)) return false;
    for (int32_t i = 0; i < p - k; ++i) {
      if (!sink.write_char('0')) return false;
    }
    return true;
  }
  if (!sink.write_char(digits[0])) return false;
  if (k > 1 && !(sink.write_char('.') && sink.write_text(digits.substr(1)))) return false;
  if (!sink.write_char('e')) return false;
  int64_t exponent = static_cast<int64_t>(p) - 1;
  if (exponent < 0 && !sink.write_char('-')) return false;
  DigitBuffer buffer;
  return sink.write_text(
      write_u64_digits(static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), buffer));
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
