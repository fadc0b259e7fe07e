/*
 * Writes parameter values and location errors as text; the static page and identity comparisons
 * rely on this value form.
 */
#include "location/location_records.h"

namespace telso {

std::string param_value_text(const ParamValue& value) {
  switch (value.tag) {
    case ParamKindTag::Text:
    case ParamKindTag::Enum:
      return value.text;
    case ParamKindTag::U64:
    case ParamKindTag::Binary64Unsigned:
      return std::to_string(value.whole);
    case ParamKindTag::Binary64Signed: {
      // Negating as unsigned also works for the lowest 64-bit value, whose magnitude
      // 9223372036854775808 has no signed form.
      const std::uint64_t magnitude = value.signed_whole < 0
                                          ? 0 - static_cast<std::uint64_t>(value.signed_whole)
                                          : static_cast<std::uint64_t>(value.signed_whole);
      return (value.signed_whole < 0 ? "-" : "") + std::to_string(magnitude);
    }
    case ParamKindTag::Bool:
      return value.flag ? "true" : "false";
  }
  // Reached only when the tag is none of the listed kinds.
  return value.text;
}

std::string location_error_text(const LocationError& error) {
  std::string out(location_error_kind_name(error.kind));
  out += ": ";
  out += error.subject;
  out += "; fix: ";
  out += error.fix;
  return out;
}

}  // namespace telso
