/*
 * Measures values against the budgets and finds or replaces NaNs with odd bits. measure_value
 * recurses through lists, records and Options, adding up the parts and stopping at the first
 * budget exceeded; a cache local to the call spares larger shared blocks a second walk. The NaN
 * functions keep explicit stacks instead, so deep values do not use up the call stack.
 * canonicalize_value asks value_has_noncanonical_nan which parts to rebuild and which to share.
 */
#include "engine/core-eval/value_measure.h"

#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/core-eval/eval_budget.h"

namespace telso {
namespace {

using MeasureCache = std::unordered_map<const void*, ValueMeasure>;
using MeasureResult = support::Result<ValueMeasure, EvalError>;

// An unsigned sum that wrapped is smaller than its operands; the maximum returned instead then
// fails the byte budget.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

// `value` must be a List or Record, as the cast expects an ItemBlock. The count only steers
// caching, so an out-of-date relaxed read does not change a measure.
std::uint64_t block_count(const Value& value) {
  return static_cast<const ItemBlock*>(value.payload())->count.load(std::memory_order_relaxed);
}

// Limits are inclusive: depth 64 passes, 65 fails. Depth is tested first, so a value over several
// budgets at once is ValueTooDeep.
std::optional<EvalErrorKind> over_budget(const ValueMeasure& m) {
  if (m.depth > EvalLimits::kNesting) return EvalErrorKind::ValueTooDeep;
  if (m.nodes > EvalLimits::kValueNodes) return EvalErrorKind::ValueTooLarge;
  if (m.text_bytes > EvalLimits::kValueTextBytes) return EvalErrorKind::ValueTooLarge;
  return std::nullopt;
}

// The recursion is bounded: a level past 64 fails before it goes deeper.
MeasureResult measure_value_at(const Value& value, std::uint64_t level, bool through_optional,
                               MeasureCache& cache, std::uint64_t pc) {
  if (level > EvalLimits::kNesting) {
    return support::Err{eval_error_at(EvalErrorKind::ValueTooDeep, pc)};
  }
  // Texts get here only from inside an Option, since list items and the root take the flat path.
  if (value.is_text()) return ValueMeasure{1, value.as_text().size(), 0};
  if (value.is_optional()) {
    const Value* inner = value.option_value();
    if (!inner) return ValueMeasure{1, 0, 0};
    auto m = measure_value_at(*inner, level + 1, true, cache, pc);
    if (!m.ok()) return m;
    ValueMeasure out{m->nodes, m->text_bytes, m->depth + 1};
    if (auto kind = over_budget(out)) return support::Err{eval_error_at(*kind, pc)};
    return out;
  }
  if (!value.is_list() && !value.is_record()) return ValueMeasure{1, 0, 0};

  const void* block = value.payload();
  // The stored depth is relative to the block, so a hit holds at another level too; the callers
  // add their own levels and check the sum.
  if (auto hit = cache.find(block); hit != cache.end()) return hit->second;
  ValueMeasure out{1, 0, 0};
  for (const Value& item : value.items()) {
    std::uint64_t depth = 0, nodes = 1, bytes = 0;
    if (is_flat_value(item)) {
      if (item.is_text()) bytes = item.as_text().size();
    } else {
      auto m = measure_value_at(item, level + 1, false, cache, pc);
      if (!m.ok()) return m;
      depth = m->depth;
      nodes = m->nodes;
      bytes = m->text_bytes;
    }
    out.depth = std::max(out.depth, depth + 1);
    // Plain addition cannot overflow: both sides are within the node budget.
    out.nodes += nodes;
    out.text_bytes = add_saturating(out.text_bytes, bytes);
    if (auto kind = over_budget(out)) return support::Err{eval_error_at(*kind, pc)};
  }
  // Only blocks that can be met again (shared, or reached inside an Option)
  // and are worth a lookup are remembered; the root never is.
  if (out.nodes >= 64 && level != 0 && (through_optional || block_count(value) >= 2)) {
    cache.emplace(block, out);
  }
  return out;
}

// One open List or Record of the JSON writer.
struct OpenItems {
  // Points into the value being walked, which must stay alive and unchanged.
  const Value* items;
  std::size_t next;
  std::size_t count;
};

}  // namespace

MeasureResult measure_value(const Value& value, std::uint64_t pc) {
  if (is_flat_value(value)) return ValueMeasure{1, value.is_text() ? value.as_text().size() : 0, 0};
  // Keys are block addresses, so the cache must not outlive this call: a freed block's address can
  // be used again.
  MeasureCache cache;
  return measure_value_at(value, 0, false, cache, pc);
}

bool value_has_noncanonical_nan(const Value& value) {
  std::vector<OpenItems> open;
  const Value* v = &value;
  while (true) {
    while (v->is_optional() && v->option_value()) v = v->option_value();
    if (v->is_number()) {
      const double d = v->as_number();
      if (std::isnan(d) && std::bit_cast<std::uint64_t>(d) != kCanonicalNanBits) return true;
    } else if (v->is_list() || v->is_record()) {
      auto items = v->items();
      // An empty list is pushed too; the loop below drops it at once, as 0 equals 0.
      open.push_back({items.data(), 0, items.size()});
    }
    while (!open.empty() && open.back().next == open.back().count) open.pop_back();
    if (open.empty()) return false;
    v = open.back().items + open.back().next++;
  }
}

namespace {

// A block being rebuilt: its kind, its source items and the copies so far.
struct Rebuild {
  const Value* source;  // the List/Record, or a present Option
  std::vector<Value> built;
  std::size_t next = 0;
};

}  // namespace

// Rebuilds only the paths that lead to an odd NaN, bottom up with an
// explicit stack; everything else is shared.
Value canonicalize_value(const Value& value) {
  // Gives the finished value for a number or a part that can be shared, and nothing for a block
  // with an odd NaN inside.
  auto leaf = [](const Value& v) -> std::optional<Value> {
    if (v.is_number()) {
      const double d = v.as_number();
      return std::isnan(d) ? Value::number(std::bit_cast<double>(kCanonicalNanBits)) : v;
    }
    if (v.is_optional() && !v.option_value()) return v;
    if (!v.is_optional() && !v.is_list() && !v.is_record()) return v;
    if (!value_has_noncanonical_nan(v)) return v;
    return std::nullopt;  // to be rebuilt
  };
  if (auto done = leaf(value)) return *done;
  std::vector<Rebuild> open;
  open.push_back({&value, {}, 0});
  while (true) {
    Rebuild& top = open.back();
    const Value& source = *top.source;
    const bool option = source.is_optional();
    const std::size_t count = option ? 1 : source.items().size();
    if (top.next == count) {
      // `built` is not empty here: a frame is opened only around an odd NaN, so empty blocks and
      // absent Options were shared before.
      Value made = option             ? Value::some(std::move(top.built.front()))
                   : source.is_list() ? Value::list(std::move(top.built))
                                      : Value::record(std::move(top.built));
      open.pop_back();
      if (open.empty()) return made;
      open.back().built.push_back(std::move(made));
      continue;
    }
    const Value& item = option ? *source.option_value() : source.items()[top.next];
    // Advanced before the push below, which may move the frames and leave `top` dangling.
    ++top.next;
    if (auto done = leaf(item)) {
      top.built.push_back(std::move(*done));
    } else {
      open.push_back({&item, {}, 0});
    }
  }
}

}  // namespace telso
