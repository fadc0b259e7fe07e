// The number builtins: rounding, max and min with signed zeros, sine and
// cosine, the host's performance time, parseNumber and the number texts.
#include <cmath>
#include <optional>

#include "engine/stdlib/builtin_call.h"
#include "engine/stdlib/builtin_table.h"
#include "engine/stdlib/number_format.h"

namespace telso::stdlib {
namespace {

constexpr EvalErrorKind kOk = EvalErrorKind::None;

// Wraps a plain double function as a handler. F is a template argument, so each function gets its
// own instance that can be stored in the table.
template <double (*F)(double)>
EvalErrorKind unary(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_number()) return call.type_mismatch();
  result = Value::number(F(call.arg(0).as_number()));
  return kOk;
}

// std::floor is overloaded; this wrapper, like the three after it, pins down the double version
// for unary.
double floor_of(double x) {
  return std::floor(x);
}
double ceil_of(double x) {
  return std::ceil(x);
}
double sin_of(double x) {
  return std::sin(x);
}
double cos_of(double x) {
  return std::cos(x);
}

// Math.round: halves go up, and a zero result keeps the sign of x.
double round_of(double x) {
  if (!std::isfinite(x)) return x;
  const double f = std::floor(x);
  // Comparing the distance to the floor avoids adding 0.5 to x, which could itself round up:
  // 0.49999999999999994 + 0.5 is 1. For -2.5 the floor is -3 and the distance 0.5, giving -2.
  const double r = x - f < 0.5 ? f : f + 1;
  // An x of -0.3 reaches zero as -1 + 1, which is +0, so the sign has to be copied back to give
  // -0.
  return r == 0 ? std::copysign(0.0, x) : r;
}

template <bool Max>
EvalErrorKind extreme(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_number() || !call.arg(1).is_number()) return call.type_mismatch();
  const double a = call.arg(0).as_number(), b = call.arg(1).as_number();
  double r;
  // NaN is handled first because comparisons with it are false, and the last branch would then
  // simply pick b.
  if (std::isnan(a) || std::isnan(b)) {
    r = std::nan("");
  } else if (a == b) {
    // Equal zeros differ only by sign: max takes +0, min takes -0.
    r = std::signbit(a) == Max ? b : a;
  } else {
    r = (Max ? a > b : a < b) ? a : b;
  }
  result = Value::number(r);
  return kOk;
}

EvalErrorKind performance_now(BuiltinCall& call, Value& result) {
  const std::optional<double> now = call.vm.host->now();
  // A host that supplies no time is reported as a type mismatch, though the call has no arguments.
  if (!now) return call.type_mismatch();
  result = Value::number(*now);
  return kOk;
}

EvalErrorKind parse_number(BuiltinCall& call, Value& result) {
  std::string_view text;
  if (!call.text_arg(0, text)) return call.type_mismatch();
  const std::optional<double> value = parse_user_number(text);
  // Text that isn't a number gives none rather than an error; only an argument that isn't text
  // fails the call.
  result = value ? Value::some(Value::number(*value)) : Value::none();
  return kOk;
}

// A digits argument: an integral Number from 0 to `limit`.
std::optional<std::uint32_t> digits_arg(const Value& v, double limit) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_number();
  // The negated form also rejects NaN, for which both comparisons are false. The limit rules out
  // infinity, so the conversion below is in range.
  if (!(d >= 0 && d <= limit) || d != std::trunc(d)) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

EvalErrorKind to_fixed(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_number()) return call.type_mismatch();
  const std::optional<std::uint32_t> digits = digits_arg(call.arg(1), 100);
  if (!digits) return call.type_mismatch();
  return call.text_result(to_fixed_text(call.arg(0).as_number(), *digits), result);
}

// The number counts units of the last decimal place: 12345 with 2 digits becomes 123.45. It is not
// rounded to that many digits, as to_fixed does.
EvalErrorKind format_decimal(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_number()) return call.type_mismatch();
  const std::optional<std::uint32_t> digits = digits_arg(call.arg(1), 20);
  if (!digits) return call.type_mismatch();
  return call.text_result(decimal_units_text(call.arg(0).as_number(), *digits), result);
}

EvalErrorKind format_number(BuiltinCall& call, Value& result) {
  std::string_view style;
  if (!call.empty_text_arg(3) || !call.text_arg(1, style)) return call.type_mismatch();
  if (!call.arg(0).is_number()) return call.type_mismatch();
  const double x = call.arg(0).as_number();
  // Compact returns before the option is looked at, so its value has no effect on this style.
  if (style == "compact") return call.text_result(compact_number_text(x), result);
  const Value& option = call.arg(2);
  std::optional<std::string> text;
  if (style == "decimal" && option.is_number()) {
    // A numeric option sets an exact count of fraction digits, from 0 to 100. Decimal without one
    // falls to the branch below and shows up to three.
    const std::optional<std::uint32_t> digits = digits_arg(option, 100);
    if (!digits) return call.type_mismatch();
    text = format_number_value(style, "", digits, x);
  } else {
    // For currency the option is the code. One that isn't text is passed on as an empty code,
    // which no currency matches, so the call ends in a type mismatch; percent ignores the option.
    text = format_number_value(style, option.is_text() ? option.as_text() : std::string_view(),
                               std::nullopt, x);
  }
  if (!text) return call.type_mismatch();
  return call.text_result(*text, result);
}

}  // namespace

// The table index is the builtin's id, and the two argument counts in an entry must stay equal.
// The template arguments select the variant, such as true for max and false for min.
void add_number_builtins(BuiltinTable& table) {
  table[0] = {builtin_handler<0, performance_now>, 0};
  table[5] = {builtin_handler<1, unary<floor_of>>, 1};
  table[6] = {builtin_handler<2, extreme<true>>, 2};
  table[7] = {builtin_handler<2, extreme<false>>, 2};
  table[30] = {builtin_handler<4, format_number>, 4};
  table[45] = {builtin_handler<1, parse_number>, 1};
  table[46] = {builtin_handler<1, unary<ceil_of>>, 1};
  table[47] = {builtin_handler<1, unary<round_of>>, 1};
  table[49] = {builtin_handler<2, to_fixed>, 2};
  table[50] = {builtin_handler<2, format_decimal>, 2};
  table[52] = {builtin_handler<1, unary<sin_of>>, 1};
  table[53] = {builtin_handler<1, unary<cos_of>>, 1};
}

}  // namespace telso::stdlib
