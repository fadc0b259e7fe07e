// The date and time builtins: clock times, dates in four styles, days
// relative to now, and whole months or years between two date texts.
#include <cmath>
#include <optional>

#include "engine/stdlib/builtin_call.h"
#include "engine/stdlib/builtin_table.h"
#include "engine/stdlib/date_format.h"
#include "num/calendar_date.h"
#include "num/clock_time.h"

namespace telso::stdlib {
namespace {

constexpr EvalErrorKind kOk = EvalErrorKind::None;
constexpr double kMsPerDay = 86'400'000;

// An unknown style is refused like a wrongly typed argument. Argument 0 is the time and argument 1
// the offset in minutes; only "2-digit" sets the flag passed to format_clock_time.
EvalErrorKind format_time(BuiltinCall& call, Value& result) {
  std::string_view style;
  if (!call.text_arg(2, style) || (style != "short" && style != "2-digit") ||
      !call.empty_text_arg(3) || !call.arg(0).is_number() || !call.arg(1).is_number()) {
    return call.type_mismatch();
  }
  return call.text_result(
      format_clock_time(style == "2-digit", call.arg(0).as_number(), call.arg(1).as_number()),
      result);
}

std::optional<DateStyle> date_style(std::string_view name) {
  if (name == "medium") return DateStyle::Medium;
  if (name == "month-year") return DateStyle::MonthYear;
  if (name == "month-day") return DateStyle::MonthDay;
  if (name == "iso") return DateStyle::Iso;
  return std::nullopt;
}

std::optional<DayStyle> day_style(std::string_view name) {
  if (name == "day") return DayStyle::Day;
  if (name == "day-time") return DayStyle::DayTime;
  if (name == "list") return DayStyle::List;
  if (name == "section") return DayStyle::Section;
  return std::nullopt;
}

// The offset is in minutes, so the limit is 18 hours either way, inclusive.
bool valid_offset(double offset) {
  return std::isfinite(offset) && std::fabs(offset) <= 1080;
}

// Bad input ends in two ways: a wrong style, a non-number offset or a non-empty last argument
// fails the call, while a date that cannot be used yields empty text.
EvalErrorKind format_date(BuiltinCall& call, Value& result) {
  std::string_view style_name;
  if (!call.empty_text_arg(3) || !call.text_arg(2, style_name) || !call.arg(1).is_number()) {
    return call.type_mismatch();
  }
  const std::optional<DateStyle> style = date_style(style_name);
  if (!style) return call.type_mismatch();
  const double offset = call.arg(1).as_number();
  std::optional<double> local;
  // An offset out of range leaves `local` unset for a date text too, although that branch never
  // applies the offset. A date that is neither number nor text also falls through to the empty
  // result.
  if (valid_offset(offset)) {
    const Value& date = call.arg(0);
    if (date.is_number()) {
      local = local_time_ms(date.as_number(), offset);
    } else if (date.is_text()) {
      // A date text names a day, not an instant: no offset applies.
      const std::optional<CalendarDate> day = parse_iso_date(date.as_text());
      // Year 0 is refused even when it parses. Otherwise the day becomes its midnight in
      // milliseconds: 1970-01-02 is day 1, so 86,400,000, which format_date_text floors back to
      // day 1.
      if (day && day->year != 0) local = static_cast<double>(days_from_civil(*day)) * kMsPerDay;
    }
  }
  if (!local) {
    result = Value::text("");
    return kOk;
  }
  return call.text_result(format_date_text(*style, *local), result);
}

// Arguments 0 to 2 are the time, the current time and the offset. The offset's range is not tested
// here; format_day_text returns empty text when either time has no local form.
EvalErrorKind format_day(BuiltinCall& call, Value& result) {
  std::string_view style_name;
  if (!call.empty_text_arg(4) || !call.text_arg(3, style_name)) return call.type_mismatch();
  const std::optional<DayStyle> style = day_style(style_name);
  if (!style || !call.arg(0).is_number() || !call.arg(1).is_number() || !call.arg(2).is_number()) {
    return call.type_mismatch();
  }
  return call.text_result(format_day_text(*style, call.arg(0).as_number(), call.arg(1).as_number(),
                                          call.arg(2).as_number()),
                          result);
}

// Only a wrong unit or a non-text date fails the call. When calendar_difference gives no count the
// result is none, so callers can tell that from a difference of 0.
EvalErrorKind calendar_diff(BuiltinCall& call, Value& result) {
  std::string_view unit, from, to;
  if (!call.text_arg(2, unit) || (unit != "months" && unit != "years")) {
    return call.type_mismatch();
  }
  if (!call.text_arg(0, from) || !call.text_arg(1, to)) return call.type_mismatch();
  const std::optional<std::int64_t> count = calendar_difference(from, to, unit == "months");
  result = count ? Value::some(Value::number(static_cast<double>(*count))) : Value::none();
  return kOk;
}

}  // namespace

// Each count appears twice, as the template argument that sets how many values are popped and as
// the arity build_table checks. Both include the optional argument.
void add_date_builtins(BuiltinTable& table) {
  table[1] = {builtin_handler<4, format_time>, 4};
  table[29] = {builtin_handler<4, format_date>, 4};
  table[48] = {builtin_handler<3, calendar_diff>, 3};
  table[51] = {builtin_handler<5, format_day>, 5};
}

}  // namespace telso::stdlib
