/*
 * Works out when a poll fires next and what value its tick carries. next_periodic_due keeps due
 * times on the grid of start plus whole intervals, and tick_record builds the value that run_poll
 * stores. The two text scanners share after_colon, so a key counts for them only when a colon
 * follows it. No function here keeps state; each answer depends on the arguments alone.
 */
#include "engine/core-data/src/polls.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/host_facts/host_json.h"
#include "plan/value_type.h"
#include "support/unicode.h"

namespace telso {

// Jumps to the wanted multiple by division instead of stepping through the missed ones. With start
// 0, interval 10 and now 25, k becomes 3 and the result is 30; with now 30 it is 40, since a tick
// at `now` itself has passed. A zero or negative interval gives infinity.
double next_periodic_due(double start, double interval, double now) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  double t = start + interval;
  if (!std::isfinite(t)) return kNever;
  if (!(t <= now)) return t > start ? t : kNever;
  double k = std::floor((now - start) / interval) + 1;
  if (!std::isfinite(k)) return kNever;
  if (k < 1) k = 1;
  double candidate = start + interval * k;
  // Rounding in the division can leave k one step too high, so walk back while the earlier
  // multiple is still after `now`.
  while (k > 1 && std::isfinite(candidate)) {
    double p = start + interval * (k - 1);
    if (!(start < p && p < candidate && p > now)) break;
    k -= 1;
    candidate = p;
  }
  // The opposite rounding error: step forward until past `now`. The exits inside matter for huge
  // values, where adding one no longer changes k or the candidate and the loop would not end.
  while (std::isfinite(candidate) && candidate <= now) {
    double next_k = k + 1;
    if (!(next_k > k)) return kNever;
    double next = start + interval * next_k;
    if (!(next > candidate) || !std::isfinite(next)) return kNever;
    k = next_k;
    candidate = next;
  }
  return std::isfinite(candidate) && candidate > start ? candidate : kNever;
}

std::optional<Value> tick_record(const Plan& plan, std::uint32_t type, double timestamp,
                                 std::optional<double> marker, std::uint64_t sequence) {
  if (type >= plan.types.size()) return std::nullopt;
  const TypeRow& row = plan.types[type];
  if (row.kind != static_cast<std::uint8_t>(TypeKind::Record)) return std::nullopt;
  // Summed in 64 bits so that a start near the 32-bit limit cannot wrap around and pass the bound.
  if (std::uint64_t{row.fields.start} + row.fields.count > plan.fields.size()) return std::nullopt;
  std::vector<Value> values;
  values.reserve(row.fields.count);
  for (std::uint32_t i = 0; i < row.fields.count; ++i) {
    const FieldRow& field = plan.fields[row.fields.start + i];
    std::string_view name = lookup_string(plan, field.name).value_or("");
    std::optional<Value> value;
    if (name == "timestamp") {
      value = Value::number(timestamp);
    } else if (name == "marker") {
      value = Value::number(marker.value_or(0));
    } else if (name == "sequence") {
      value = Value::number(static_cast<double>(sequence));
    } else if (name == "dropped") {
      value = Value::number(0);
    } else if (name == "interrupted") {
      value = Value::boolean(false);
    } else if (name == "samples") {
      value = Value::list({});
    } else if (type_within_limits(plan, field.ty)) {
      // A type past the limits has no default; the tick is refused.
      value = default_value_of_type(plan, field.ty);
    }
    // One unfit field refuses the whole record; a timestamp that is not a number is enough.
    if (!value || !value_has_type_finite(*value, plan, field.ty)) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return Value::record(std::move(values));
}

namespace {

// The offset of the first byte at or after `at` that is not white space.
std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    support::Utf8Char c = support::decode_utf8_at(text, at);
    if (!c.valid || !support::is_white_space(c.code_point)) break;
    at += c.length;
  }
  return at;
}

// The offset after `key`, white space and a colon and more white space; none
// without the colon.
std::optional<std::size_t> after_colon(std::string_view text, std::size_t key_end) {
  std::size_t at = skip_white_space(text, key_end);
  if (at >= text.size() || text[at] != ':') return std::nullopt;
  return skip_white_space(text, at + 1);
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

// Counts braces from the opening one, so for `"poll": {"a": {}}` the result is `"a": {}`. Later
// occurrences of the key are not tried.
std::optional<std::string_view> find_object_after_key(std::string_view text, std::string_view key) {
  std::size_t found = text.find(key);
  if (found == std::string_view::npos || key.empty()) return std::nullopt;
  auto at = after_colon(text, found + key.size());
  if (!at || *at >= text.size() || text[*at] != '{') return std::nullopt;
  std::size_t open = *at + 1;
  std::size_t depth = 1;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (depth == 1) return text.substr(open, i - open);
      --depth;
    }
  }
  return std::nullopt;
}

// An occurrence without a usable number is passed over: in `"n": "x", "n": +5` the first run is
// empty and the result is 5.
std::optional<double> find_number_after_key(std::string_view text, std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (std::size_t found = text.find(key); found != std::string_view::npos;
       found = text.find(key, found + key.size())) {
    auto at = after_colon(text, found + key.size());
    if (!at) continue;
    std::size_t end = *at;
    while (end < text.size() && is_number_byte(text[end])) ++end;
    std::string_view run = text.substr(*at, end - *at);
    // from_chars takes no leading plus sign; the run may have one.
    std::string_view digits = run.starts_with('+') ? run.substr(1) : run;
    double number = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole run must parse. `1-2` is one run, but parsing stops after the 1, so it is
    // rejected; `+-5` is rejected for its two signs.
    if (ec == std::errc{} && ptr == digits.data() + digits.size() && !digits.empty() &&
        std::isfinite(number) && !(run.starts_with('+') && digits.starts_with('-')))
      return number;
  }
  return std::nullopt;
}

}  // namespace telso
