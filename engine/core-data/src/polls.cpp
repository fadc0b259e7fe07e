#include "engine/core-data/src/polls.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "plan/value_type.h"

namespace telso {

double next_periodic_due(double start, double interval, double now) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  double t = start + interval;
  if (!std::isfinite(t)) return kNever;
  if (!(t <= now)) return t > start ? t : kNever;
  double k = std::floor((now - start) / interval) + 1;
  if (!std::isfinite(k)) return kNever;
  if (k < 1) k = 1;
  double candidate = start + interval * k;
  while (k > 1 && std::isfinite(candidate)) {
    double p = start + interval * (k - 1);
    if (!(start < p && p < candidate && p > now)) break;
    k -= 1;
    candidate = p;
  }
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

namespace {

// The value a field outside the tick's own takes: the empty value of its
// kind. Records nest no further defaults here.
std::optional<Value> empty_value_of(const Plan& plan, std::uint32_t type) {
  if (type >= plan.types.size()) return std::nullopt;
  switch (static_cast<TypeKind>(plan.types[type].kind)) {
    case TypeKind::Number:
      return Value::number(0);
    case TypeKind::Bool:
      return Value::boolean(false);
    case TypeKind::Text:
      return Value::text("");
    case TypeKind::Unit:
      return Value::unit();
    case TypeKind::Option:
      return Value::none();
    case TypeKind::List:
      return Value::list({});
    case TypeKind::Record:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value> tick_record(const Plan& plan, std::uint32_t type, double timestamp,
                                 std::optional<double> marker, std::uint64_t sequence) {
  if (type >= plan.types.size()) return std::nullopt;
  const TypeRow& row = plan.types[type];
  if (row.kind != static_cast<std::uint8_t>(TypeKind::Record)) return std::nullopt;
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
    } else {
      value = empty_value_of(plan, field.ty);
    }
    if (!value || !value_has_type_finite(*value, plan, field.ty)) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return Value::record(std::move(values));
}

}  // namespace telso
