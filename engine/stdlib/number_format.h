// Number texts of the builtin library: the decimal, percent and currency
// styles, exact fixed-point digits of a double, and compact forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telso::stdlib {

// The text of x in `style` ("decimal", "percent" or "currency", with
// `currency` its three-letter code); `fraction_digits` sets both bounds of
// the decimal style. None for an unknown style or currency code; the empty
// text for NaN and the infinities.
std::optional<std::string> format_number_value(std::string_view style, std::string_view currency,
                                               std::optional<std::uint32_t> fraction_digits,
                                               double x);

// The decimal style with exactly `digits` fraction digits at most.
std::string format_decimal_fixed(std::uint32_t digits, double x);

// The integer and fraction digits of the plain shortest text of x (not
// negative); an integer part of 0 gives empty integer digits.
struct PlainDigits {
  std::string integer;
  std::string fraction;
};
PlainDigits plain_digits(double x);

// Pads `digits` with zeros on the left to at least f + 1 digits and puts a
// point before the last f.
void place_point(std::string_view digits, std::uint32_t f, std::string& out);

// The decimal digits of round(|x| * 10^digits), computed on the exact binary
// value of x with a tie rounding away from zero; x finite.
std::string exact_scaled_digits(double x, std::uint32_t digits);

// toFixed: the empty text for NaN and infinities, the Number-to-String text
// from 1e21 on, else the exact rounded digits with `digits` places.
std::string to_fixed_text(double x, std::uint32_t digits);

// formatDecimal: an integral n as units of 10^-digits; the empty text for
// anything not finite and integral.
std::string decimal_units_text(double n, std::uint32_t digits);

// The compact style: 1.9K, 12K, 1.5M, 10,000T, 0.012.
std::string compact_number_text(double x);

// parseNumber: a user-typed decimal number, correctly rounded; none for
// anything else and for values that do not fit.
std::optional<double> parse_user_number(std::string_view text);

}  // namespace telso::stdlib
