// Fuzz target: the decimal reader on any bytes, checked against the literal test and itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "num/decimal.h"
#include "num/js_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = telso::parse_f64(text);
  (void)telso::parse_decimal_float(text, telso::kFloat32Format);
  (void)telso::is_f32_literal(text);
  // Every literal is in the reader's grammar.
  if (telso::is_decimal_literal(text) && !value.ok()) std::abort();
  if (value.ok()) {
    std::string written;
    telso::js_number_to_string(written, *value);
    auto back = telso::parse_f64(written);
    if (!back.ok()) std::abort();
    if (*back == *back && *back != *value) std::abort();
  }
  return 0;
}
