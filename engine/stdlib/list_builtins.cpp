// The list builtins: lookups, searches, slices, joins, concatenation,
// flattening, ranges, sums and keyed sorting, charged to the list-step budget.
#include <cmath>
#include <string>
#include <vector>

#include "engine/core-eval/text_order.h"
#include "engine/stdlib/builtin_table.h"
#include "engine/stdlib/builtins.h"
#include "engine/stdlib/text_helpers.h"
#include "num/js_number.h"

namespace telso::stdlib {
namespace {

// The handlers below assign result before they return kOk. Another kind from a charge or check is
// returned at once, before further work is done.
constexpr EvalErrorKind kOk = EvalErrorKind::None;

// A first argument that isn't a list goes to the text version, so one table entry serves both
// kinds and the text version decides about other kinds.
EvalErrorKind length(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return text_length(call, result);
  result = Value::number(static_cast<double>(call.arg(0).items().size()));
  return kOk;
}

EvalErrorKind is_empty(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return text_is_empty(call, result);
  result = Value::boolean(call.arg(0).items().empty());
  return kOk;
}

// An empty list is not an error: it gives none, while a found item is wrapped in some, so the two
// cases stay distinct.
EvalErrorKind first(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return call.type_mismatch();
  const auto items = call.arg(0).items();
  result = items.empty() ? Value::none() : Value::some(items[0]);
  return kOk;
}

// The position is truncated toward zero and NaN counts as 0. A negative position counts from the
// end: with 5 items, -2 becomes 3, while -7 becomes -2 and gives none.
EvalErrorKind at(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list() || !call.arg(1).is_number()) return call.type_mismatch();
  const auto items = call.arg(0).items();
  const double p = call.arg(1).as_number();
  double index = std::isnan(p) ? 0 : std::trunc(p);
  if (index < 0) index += static_cast<double>(items.size());
  // The range is tested on the double, before the conversion to an unsigned index. An infinite or
  // huge position therefore ends in none and is never converted.
  if (index >= 0 && index < static_cast<double>(items.size())) {
    result = Value::some(items[static_cast<std::size_t>(index)]);
  } else {
    result = Value::none();
  }
  return kOk;
}

// Whether a list item matches the needle of includes (NaN matching NaN)
// or indexOf (NaN matching nothing).
bool item_matches(const Value& item, const Value& needle, bool nan_matches) {
  if (item.is_number() && needle.is_number()) {
    const double a = item.as_number(), b = needle.as_number();
    return a == b || (nan_matches && std::isnan(a) && std::isnan(b));
  }
  if (item.is_bool() && needle.is_bool()) return item.as_bool() == needle.as_bool();
  if (item.is_text() && needle.is_text()) return item.as_text() == needle.as_text();
  // Values of different kinds do not match, and neither do two lists or two units, so searching
  // for a list inside a list finds nothing.
  return false;
}

// The index of the first match, or the item count; charges the items visited.
EvalErrorKind search_list(BuiltinCall& call, bool nan_matches, std::size_t& found) {
  const auto items = call.arg(0).items();
  found = items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (item_matches(items[i], call.arg(1), nan_matches)) {
      found = i;
      break;
    }
  }
  // The charge follows the search because its size depends on the outcome: a match at index 2
  // costs 3 steps, a miss costs the whole item count.
  return call.charge_steps(found == items.size() ? items.size() : found + 1);
}

EvalErrorKind includes(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return text_includes(call, result);
  std::size_t found = 0;
  // NaN matches NaN here, unlike in index_of. A result equal to the item count means no match.
  if (const EvalErrorKind k = search_list(call, true, found); k != kOk) return k;
  result = Value::boolean(found < call.arg(0).items().size());
  return kOk;
}

EvalErrorKind index_of(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return text_index_of(call, result);
  std::size_t found = 0;
  if (const EvalErrorKind k = search_list(call, false, found); k != kOk) return k;
  result = Value::number(found < call.arg(0).items().size() ? static_cast<double>(found) : -1.0);
  return kOk;
}

// Appends one join item; false for a kind join cannot write.
bool append_item(std::string& out, const Value& item) {
  if (item.is_text()) {
    out += item.as_text();
  } else if (item.is_number()) {
    js_number_to_string(out, item.as_number());
  } else if (item.is_bool()) {
    out += item.as_bool() ? "true" : "false";
  } else {
    // Lists, units and other remaining kinds end up here, and join turns that into a type
    // mismatch.
    return false;
  }
  return true;
}

// Joins items in order with the separator between neighbours; an empty list gives the empty text.
// Steps are charged before the separator is checked, so an exhausted budget is reported ahead of a
// wrong separator.
EvalErrorKind join(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return call.type_mismatch();
  const auto items = call.arg(0).items();
  if (const EvalErrorKind k = call.charge_steps(items.size()); k != kOk) return k;
  std::string_view separator;
  if (!call.text_arg(1, separator)) return call.type_mismatch();
  // A single text is returned as it is, without building a new string; no separator would be
  // written for it anyway.
  if (items.size() == 1 && items[0].is_text()) {
    result = items[0];
    return kOk;
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    if (!append_item(out, items[i])) return call.type_mismatch();
    // The size is tested after each item, so the string passes the limit by at most one separator
    // and one item before the call fails.
    if (out.size() > EvalLimits::kTextBytes) return call.fail(EvalErrorKind::StringTooLong);
  }
  result = Value::text(out);
  return kOk;
}

EvalErrorKind concat(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list() || !call.arg(1).is_list()) return call.type_mismatch();
  const auto a = call.arg(0).items();
  const auto b = call.arg(1).items();
  // Charging comes before the reservation, so a call over budget allocates nothing.
  if (const EvalErrorKind k = call.charge_steps(a.size() + b.size()); k != kOk) return k;
  std::vector<Value> items;
  items.reserve(a.size() + b.size());
  items.insert(items.end(), a.begin(), a.end());
  items.insert(items.end(), b.begin(), b.end());
  return call.checked_result(Value::list(std::move(items)), result);
}

// The bounds are checked before the first argument.
EvalErrorKind slice(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return text_slice(call, result);
  if (!call.arg(1).is_number() || !call.arg(2).is_number()) return call.type_mismatch();
  const auto items = call.arg(0).items();
  const std::uint64_t from = relative_index(call.arg(1).as_number(), items.size());
  // Taking the larger of the two positions makes a reversed range empty. Without it, to - from
  // would wrap around as an unsigned number and the iterator pair would be invalid.
  const std::uint64_t to = std::max(from, relative_index(call.arg(2).as_number(), items.size()));
  if (const EvalErrorKind k = call.charge_steps(to - from); k != kOk) return k;
  return call.checked_result(
      Value::list(std::vector<Value>(items.begin() + from, items.begin() + to)), result);
}

// Removes one level of nesting. The first pass checks the kinds and counts, the second copies, so
// nothing is allocated before the charge succeeds.
EvalErrorKind flat(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return call.type_mismatch();
  const auto outer = call.arg(0).items();
  // Outer entries are charged too, so empty inner lists still cost something: [[1,2],[],[3]] costs
  // 3 + 3 = 6 steps.
  std::uint64_t steps = outer.size();
  for (const Value& inner : outer) {
    if (!inner.is_list()) return call.type_mismatch();
    steps += inner.items().size();
  }
  if (const EvalErrorKind k = call.charge_steps(steps); k != kOk) return k;
  std::vector<Value> items;
  // Subtracting the outer count leaves the number of inner items, 6 - 3 = 3 in that example.
  items.reserve(steps - outer.size());
  for (const Value& inner : outer) {
    const auto part = inner.items();
    items.insert(items.end(), part.begin(), part.end());
  }
  return call.checked_result(Value::list(std::move(items)), result);
}

// Builds the numbers 0 to n - 1, so 3 gives [0, 1, 2] and 0 gives an empty list.
EvalErrorKind range(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_number()) return call.type_mismatch();
  const double n = call.arg(0).as_number();
  if (!std::isfinite(n)) {
    EvalError e = eval_error_at(EvalErrorKind::RangeCount, call.pc);
    // The flag separates NaN and the infinities from the negative and fractional counts rejected
    // below, which share the same error kind.
    e.flag = true;  // non_finite
    return call.fail_error(std::move(e));
  }
  if (n < 0 || n != std::trunc(n)) return call.fail(EvalErrorKind::RangeCount);
  // Any count past the budget fails here, so the conversion below is exact.
  const std::uint64_t count = n > static_cast<double>(EvalLimits::kListSteps) + 1
                                  ? EvalLimits::kListSteps + 1
                                  : static_cast<std::uint64_t>(n);
  if (const EvalErrorKind k = call.charge_steps(count); k != kOk) return k;
  std::vector<Value> items;
  items.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) items.push_back(Value::number(static_cast<double>(i)));
  result = Value::list(std::move(items));
  return kOk;
}

EvalErrorKind sum(BuiltinCall& call, Value& result) {
  if (!call.arg(0).is_list()) return call.type_mismatch();
  const auto items = call.arg(0).items();
  if (const EvalErrorKind k = call.charge_steps(items.size()); k != kOk) return k;
  // Starting from +0 makes the sum of an empty list 0. Items are added from left to right, an
  // order that can affect floating-point rounding, and a NaN item makes the total NaN.
  double total = 0;
  for (const Value& item : items) {
    if (!item.is_number()) return call.type_mismatch();
    total += item.as_number();
  }
  result = Value::number(total);
  return kOk;
}

// Stable bottom-up merge sort of positions 0..n-1 by `before(a, b)`, the
// strict order of the keys.
template <typename Before>
std::vector<std::size_t> merge_sort_positions(std::size_t n, Before before) {
  std::vector<std::size_t> order(n), scratch(n);
  // Sorting positions instead of values lets the caller keep keys and items in separate lists.
  // Keys 3, 1, 2 give the order 1, 0, 2 after width 1 and 1, 2, 0 after width 2.
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are capped at n, so a last run without a full partner is merged with a shorter
      // one or just copied to scratch.
      const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
      while (i < mid) scratch[k++] = order[i++];
      while (j < hi) scratch[k++] = order[j++];
    }
    // The merged pass is in scratch, so the swap makes it the input of the next pass and, after
    // the last one, the returned order.
    order.swap(scratch);
  }
  return order;
}

// Reorders the items by a parallel list of keys, one per item, with the third argument choosing
// descending order.
EvalErrorKind sort_by(BuiltinCall& call, Value& result) {
  if (!call.arg(2).is_bool() || !call.arg(0).is_list() || !call.arg(1).is_list()) {
    return call.type_mismatch();
  }
  const auto items = call.arg(0).items();
  const auto keys = call.arg(1).items();
  if (items.size() != keys.size()) return call.type_mismatch();
  const bool descending = call.arg(2).as_bool();
  // The first key decides the kind and the loop below holds the others to it, so mixed keys are a
  // mismatch. Empty lists skip that loop and sort to an empty list.
  const bool numbers = !keys.empty() && keys[0].is_number();
  for (const Value& key : keys) {
    if (numbers ? !key.is_number() : !key.is_text()) return call.type_mismatch();
  }
  std::vector<std::size_t> order;
  if (numbers) {
    const auto number = [&keys](std::size_t i) {
      const double d = keys[i].as_number();
      // NaN compares false with every number, which would make it tie with all keys and break the
      // consistent order the merge relies on. Reading it as 0 gives it a fixed place.
      return std::isnan(d) ? 0.0 : d;
    };
    order = merge_sort_positions(keys.size(), [&](std::size_t a, std::size_t b) {
      // Descending swaps the comparison rather than reversing the finished order, so items with
      // equal keys keep their input order in both directions.
      return descending ? number(a) > number(b) : number(a) < number(b);
    });
  } else {
    order = merge_sort_positions(keys.size(), [&](std::size_t a, std::size_t b) {
      const int c = compare_utf16(keys[a].as_text(), keys[b].as_text());
      return descending ? c > 0 : c < 0;
    });
  }
  std::vector<Value> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(items[i]);
  return call.checked_result(Value::list(std::move(sorted)), result);
}

}  // namespace

// The table index is the builtin's id. The argument count given to builtin_handler and the arity
// stored beside it must agree, since handlers read their arguments by position up to that count.
void add_list_builtins(BuiltinTable& table) {
  table[2] = {builtin_handler<1, length>, 1};
  table[3] = {builtin_handler<1, is_empty>, 1};
  table[22] = {builtin_handler<2, includes>, 2};
  table[24] = {builtin_handler<1, first>, 1};
  table[28] = {builtin_handler<2, join>, 2};
  table[33] = {builtin_handler<2, at>, 2};
  table[36] = {builtin_handler<3, slice>, 3};
  table[39] = {builtin_handler<2, concat>, 2};
  table[40] = {builtin_handler<2, index_of>, 2};
  table[54] = {builtin_handler<1, sum>, 1};
  table[55] = {builtin_handler<3, sort_by>, 3};
  table[57] = {builtin_handler<1, range>, 1};
  table[58] = {builtin_handler<1, flat>, 1};
}

}  // namespace telso::stdlib
