/*
 * Builds and checks the values and plan types that the data book works with. Failure values are
 * built and read by field position, so builder and reader must agree on the record's layout. The
 * type checks test indices against the table sizes before reading a row. Type measuring and the
 * finiteness walk keep explicit stacks, while type equality recurses under a depth bound.
 */
#include "engine/core-data/src/data_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "plan/value_type.h"
#include "support/check.h"

namespace telso {

Value failure_value(std::string_view code, std::string_view message) {
  return Value::record({text_value(code), text_value(message), text_value("")});
}

Value generic_failure_value() {
  return failure_value("error", "it failed");
}

std::optional<std::string> failure_message_of(const Value& value) {
  if (!value.is_record()) return std::nullopt;
  auto items = value.items();
  if (items.size() < 2 || !items[1].is_text()) return std::nullopt;
  return std::string(items[1].as_text());
}

std::optional<Value> staged_page_failure(const std::optional<Value>* staged) {
  if (staged == nullptr) return std::nullopt;
  // A null pointer gives none; a pointer to an empty optional must stop here, since dereferencing
  // it below would be undefined.
  support::expect(staged->has_value(), "a page limit traps before staging its failure");
  return **staged;
}

namespace {

// Linked plans have acyclic types; the bound keeps a malformed table from
// exhausting the stack.
constexpr int kMaxTypeRecursion = 4096;

// Equal indices answer true before any table is read. Otherwise kind, name, element type and
// fields must all match, the fields in order, so two records with the same fields in swapped
// places differ.
bool types_equal_at(const Plan& plan, std::uint32_t a, std::uint32_t b, int depth) {
  if (a == b) return true;
  if (depth > kMaxTypeRecursion || a >= plan.types.size() || b >= plan.types.size()) return false;
  const TypeRow& ta = plan.types[a];
  const TypeRow& tb = plan.types[b];
  if (ta.kind != tb.kind || ta.name != tb.name || ta.fields.count != tb.fields.count) return false;
  if (ta.elem.has_value() != tb.elem.has_value()) return false;
  if (ta.elem && !types_equal_at(plan, *ta.elem, *tb.elem, depth + 1)) return false;
  for (std::uint32_t i = 0; i < ta.fields.count; ++i) {
    // Widened to 64 bits so that start + i cannot wrap round to a valid row.
    std::uint64_t fa = std::uint64_t{ta.fields.start} + i;
    std::uint64_t fb = std::uint64_t{tb.fields.start} + i;
    if (fa >= plan.fields.size() || fb >= plan.fields.size()) return false;
    if (plan.fields[fa].name != plan.fields[fb].name) return false;
    if (!types_equal_at(plan, plan.fields[fa].ty, plan.fields[fb].ty, depth + 1)) return false;
  }
  return true;
}

struct TypeMeasure {
  std::uint32_t depth = 1;
  std::uint64_t size = 1;
};

// A type's children: its field types in field order, then its element type.
// None when a field row lies outside the table.
std::optional<std::vector<std::uint32_t>> type_children(const Plan& plan, const TypeRow& row) {
  std::vector<std::uint32_t> children;
  std::uint64_t end = std::uint64_t{row.fields.start} + row.fields.count;
  if (end > plan.fields.size()) return std::nullopt;
  children.reserve(row.fields.count + 1);
  for (std::uint64_t f = row.fields.start; f < end; ++f) children.push_back(plan.fields[f].ty);
  if (row.elem) children.push_back(*row.elem);
  return children;
}

}  // namespace

bool types_equal(const Plan& plan, std::uint32_t a, std::uint32_t b) {
  return types_equal_at(plan, a, b, 0);
}

// Measures children before parents: a frame is met once to push its children and again to combine
// their memoised results. A record of two childless fields has depth 2 and size 3; a non-record
// type with that record as its element has depth 3 but size 1.
bool type_within_limits(const Plan& plan, std::uint32_t type) {
  struct Frame {
    std::uint32_t type;
    bool expanded;
  };
  std::vector<Frame> stack{{type, false}};
  std::map<std::uint32_t, TypeMeasure> memo;
  // Each expansion costs one unit. A cycle keeps pushing types that have no memo entry yet, so it
  // uses up the budget and ends in false.
  std::uint64_t budget = std::uint64_t{plan.types.size()} + plan.fields.size() + 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    std::uint32_t u = top.type;
    if (memo.count(u) != 0) {
      stack.pop_back();
      continue;
    }
    if (u >= plan.types.size()) return false;
    const TypeRow& row = plan.types[u];
    auto children = type_children(plan, row);
    if (!children) return false;
    if (!top.expanded) {
      if (budget == 0) return false;
      --budget;
      // Must precede the pushes, which may reallocate the stack and leave `top` dangling.
      top.expanded = true;
      for (std::uint32_t child : *children) {
        if (memo.count(child) == 0) stack.push_back({child, false});
      }
      continue;
    }
    TypeMeasure measure;
    std::uint32_t deepest = 0;
    std::uint64_t field_sizes = 0;
    for (std::size_t i = 0; i < children->size(); ++i) {
      auto it = memo.find((*children)[i]);
      if (it == memo.end()) return false;  // a cycle
      deepest = std::max(deepest, it->second.depth);
      // The element type comes last among the children, so it adds depth but no size. A shared
      // type counts at every use: records with two fields of the previous record measure 1, 3, 7
      // and reach 8,191 after twelve levels, so the sum saturates instead of wrapping.
      if (i < row.fields.count) field_sizes = saturating_add(field_sizes, it->second.size);
    }
    if (!children->empty()) measure.depth = deepest == UINT32_MAX ? deepest : deepest + 1;
    if (row.kind == static_cast<std::uint8_t>(TypeKind::Record)) {
      measure.size = saturating_add<std::uint64_t>(1, field_sizes);
    }
    memo.emplace(u, measure);
    stack.pop_back();
  }
  const TypeMeasure& measure = memo.at(type);
  return measure.depth <= kMaxResourceTypeDepth && measure.size <= kMaxResourceTypeSize;
}

bool value_is_finite(const Value& value) {
  // Iterative: values may nest deeper than the stack allows.
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->is_number()) {
      if (!std::isfinite(v->as_number())) return false;
    } else if (v->is_optional()) {
      if (const Value* inner = v->option_value()) pending.push_back(inner);
    } else if (v->is_list() || v->is_record()) {
      for (const Value& item : v->items()) pending.push_back(&item);
    }
  }
  // Texts, bools, absent optionals and empty lists also end here, as they hold no number to
  // reject.
  return true;
}

FiniteCheck check_values_finite(std::span<const Value> values, std::uint64_t context_a,
                                std::uint64_t context_b) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!value_is_finite(values[i])) {
      return FiniteCheck{FiniteCheck::kNotFinite, i, context_a, context_b};
    }
  }
  return FiniteCheck{};
}

FiniteCheck check_record_values_finite(const Value& list, std::uint64_t context_b) {
  return check_values_finite(list.items(), 1, context_b);
}

bool is_not_true(const Value& value) {
  return !(value.is_bool() && value.as_bool());
}

Value text_value(std::string_view bytes) {
  return bytes.size() <= Value::kInlineCapacity ? Value::text(bytes) : Value::shared_text(bytes);
}

bool bytes_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  // Zero length is answered first because memcmp must not be given null pointers, even for no
  // bytes.
  return length == 0 || std::memcmp(a, b, length) == 0;
}

}  // namespace telso
