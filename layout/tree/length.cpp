/*
 * Resolves style lengths to 1/64-point integers and keeps calc expressions as flat records in a
 * table. Interning folds a tree whose leaves ignore the basis into one constant; otherwise it
 * appends the tree in prefix order, header before children, and installs the evaluator. Resolution
 * later reads a record by index, computes a linear one directly and passes a header to the
 * evaluator, which walks the records that follow. NaN carries failure between these steps, so it
 * has to be tested before a value is truncated to an integer.
 */
#include "layout/tree/length.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "support/check.h"

namespace telso {
namespace {

using i128 = __int128;
constexpr i128 kI128Max = static_cast<i128>(~static_cast<unsigned __int128>(0) >> 1);
constexpr i128 kI128Min = -kI128Max - 1;
constexpr double kMaxPoints = 33'554'431.984375;  // INT32_MAX / 64
constexpr double kMinPoints = -33'554'432.0;
constexpr char kBadTag[] = "internal error: entered unreachable code: invalid calculation tag";

// 10^e for 0 <= e, or none when it does not fit in 128 bits (e >= 39).
std::optional<i128> pow10_128(std::int64_t e) {
  // 10^38 is the last power below 2^127. Callers pass a non-negative exponent; a negative one
  // would never shift down to zero.
  if (e >= 39) return std::nullopt;
  i128 result = 1;
  i128 square = 10;
  for (std::int64_t bits = e; bits != 0; bits >>= 1) {
    if (bits & 1) result *= square;
    // Skipped on the last bit, because for e = 38 the square is already 10^32 and squaring it
    // again would overflow.
    if (bits > 1) square *= square;
  }
  return result;
}

i128 saturating_mul(i128 a, i128 b) {
  i128 out;
  // On overflow neither operand is zero, so their signs alone tell which end to saturate to.
  if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? kI128Min : kI128Max;
  return out;
}

std::int32_t clamp_i32(i128 v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool is_infinite(double v) {
  return std::isinf(v);
}
bool depends_on_basis(const CalcRecord& r) {
  return r.fraction != 0.0 || r.decimal_mantissa != 0;
}
// A composite is marked by an infinite fraction, with its child count and operator code packed in
// the points, which are therefore at least 1.
bool is_header(const CalcRecord& r) {
  return is_infinite(r.fraction) && r.points >= 1.0;
}
// An infinite fraction is refused in a leaf because, once flattened, the leaf could be read as a
// header.
bool unusable_leaf(const CalcRecord& r) {
  return is_infinite(r.fraction) || std::isnan(r.points) || std::isnan(r.fraction);
}

double clamp_points(double v) {
  if (std::isnan(v)) return 0.0;
  return v < kMinPoints ? kMinPoints : (v > kMaxPoints ? kMaxPoints : v);
}

// How a leaf of a tree answers: against the basis at full or single
// precision, or (folding a constant tree) by its points alone.
enum class LeafMode : std::uint8_t { Full, Single, Fold };

double eval_leaf(const CalcRecord& r, LeafMode mode, std::int32_t basis) {
  const bool absolute = r.fraction == 0.0 && r.decimal_mantissa == 0;
  switch (mode) {
    case LeafMode::Fold:
      return r.points;
    case LeafMode::Full:
      return absolute ? r.points : eval_calc(r, basis);
    // Each term is rounded to float before it is combined, so reordering these operations can
    // change the last bits. With basis 6400, bf is 100, and mantissa 5 with exponent -1 gives d =
    // 0.5 and a term of 50.
    case LeafMode::Single: {
      if (absolute) return static_cast<float>(r.points);
      const float bf = static_cast<float>(basis / 64.0);
      const float d = static_cast<float>(std::pow(10.0, r.decimal_exponent) *
                                         static_cast<double>(r.decimal_mantissa) * 100.0) /
                      100.0f;
      return static_cast<float>(r.fraction) * bf + (d * bf + static_cast<float>(r.points));
    }
  }
  return r.points;
}

// Reads the prefix form from `pos`; answers the position after the
// subtree and its value.
std::pair<std::size_t, double> eval_tree(std::span<const CalcRecord> records, std::size_t pos,
                                         LeafMode mode, std::int32_t basis) {
  support::expect(pos < records.size(), "index out of bounds");
  const CalcRecord& r = records[pos];
  if (!is_header(r)) return {pos + 1, eval_leaf(r, mode, basis)};
  // Points of 27 unpack to operator 3, clamp, with 27 >> 3 = 3 children.
  const auto code = static_cast<std::uint64_t>(r.points);
  const std::uint64_t op = code & 7;
  const std::uint64_t n = code >> 3;
  // Leaves under min, max or clamp are read in single precision, and the mode is inherited by
  // arithmetic nested below them. Folding keeps its own mode throughout.
  const LeafMode child_mode =
      (op >= 1 && op <= 3 && mode != LeafMode::Fold) ? LeafMode::Single : mode;
  std::size_t next = pos + 1;
  if (n == 0) return {next, std::numeric_limits<double>::quiet_NaN()};
  double values[3] = {0, 0, 0};
  double running = 0;
  // Every child is evaluated even after a NaN, since only its evaluation tells where the next
  // sibling starts.
  for (std::uint64_t i = 0; i < n; ++i) {
    auto [after, v] = eval_tree(records, next, child_mode, basis);
    next = after;
    if (i == 0) {
      running = v;
      values[0] = v;
      continue;
    }
    if (op == 3) {
      if (i < 3) {
        values[i] = v;
        if (i == 1) running = v;
        if (i == 2) {
          // The first value wins when the bounds cross: 10, 20, 5 gives max(10, min(20, 5)) = 10.
          // NaN is tested by hand because std::min and std::max may drop it, depending on argument
          // order.
          running = (std::isnan(values[0]) || std::isnan(values[1]) || std::isnan(v))
                        ? std::numeric_limits<double>::quiet_NaN()
                        : std::max(values[0], std::min(values[1], v));
        }
        continue;
      }
      if (std::isnan(running) || std::isnan(v)) {
        running = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      support::fatal(kBadTag);
    }
    // Once NaN, the running value stays NaN. Without this test, min and max would ignore a NaN
    // child, as comparisons with it are false.
    if (std::isnan(running) || std::isnan(v)) {
      running = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    switch (op) {
      case 1:
        running = v < running ? v : running;
        break;
      case 2:
        running = v > running ? v : running;
        break;
      case 4:
        running += v;
        break;
      case 5:
        running -= v;
        break;
      case 6:
        running *= v;
        break;
      case 7:
        running /= v;
        break;
      default:
        support::fatal(kBadTag);
    }
  }
  return {next, running};
}

void flatten(const CalcExpr& expr, std::vector<CalcRecord>& out) {
  switch (expr.kind) {
    case CalcExpr::Kind::Leaf:
      out.push_back(expr.leaf);
      return;
    case CalcExpr::Kind::Number:
      out.push_back({expr.number, 0, 0, 0});
      return;
    case CalcExpr::Kind::Composite:
      // The operator code must fit in the low three bits or it would spill into the child count.
      // An addition of two children is stored as 2 * 8 + 4 = 20.
      out.push_back({static_cast<double>(expr.children.size() * 8 + expr.code()),
                     std::numeric_limits<double>::infinity(), 0, 0});
      for (const CalcExpr& child : expr.children) flatten(child, out);
      return;
  }
}

template <typename P>
bool any_leaf(const CalcExpr& expr, P&& pred) {
  if (expr.kind == CalcExpr::Kind::Leaf) return pred(expr.leaf);
  for (const CalcExpr& child : expr.children) {
    if (any_leaf(child, pred)) return true;
  }
  return false;
}

}  // namespace

// The range is tested before the cast, because converting an out-of-range double to an integer is
// undefined. NaN passes both tests, so callers must exclude it first. For example, 1.99 points is
// 127.36 units and gives 127.
std::int32_t trunc_sat(double points) {
  const double units = points * 64.0;
  if (units >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (units <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(units);
}

double eval_calc(const CalcRecord& r, std::int32_t basis) {
  const i128 product = static_cast<i128>(r.decimal_mantissa) * basis;
  double d = 0;
  if (product != 0) {
    const std::int32_t e = r.decimal_exponent;
    if (e == 0) {
      d = static_cast<double>(product);
    } else if (e > 0) {
      const auto factor = pow10_128(e);
      // A power too large for 128 bits makes the term infinite with the product's sign, which
      // saturates later on truncation.
      d = factor ? static_cast<double>(saturating_mul(product, *factor))
                 : (product < 0 ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    } else {
      // Widened before negation, since the lowest 32-bit exponent has no 32-bit positive
      // counterpart.
      const auto divisor = pow10_128(-static_cast<std::int64_t>(e));
      if (divisor) {
        // Quotient and remainder are converted separately to keep the fractional part. Mantissa
        // 333, exponent -3 and basis 640 give 213120 / 1000: q = 213, rem = 120, d = 213.12. When
        // the divisor does not fit, the term stays 0.
        const i128 q = product / *divisor;
        const i128 rem = product - q * *divisor;
        d = static_cast<double>(q) + static_cast<double>(rem) / static_cast<double>(*divisor);
      }
    }
  }
  // The terms are summed in 1/64-point units and scaled back once: 10 points plus half of basis
  // 6400 is 640 + 3200 = 3840 units, or 60 points.
  return ((r.points * 64.0) + (r.fraction * static_cast<double>(basis)) + d) * (1.0 / 64.0);
}

LengthResolution resolve_length(const StyleLength& length, bool has_basis, std::int32_t basis,
                                const CalcTable& calc) {
  using Tag = StyleLength::Tag;
  switch (length.tag) {
    case Tag::Auto:
      return LengthResolution::indefinite();
    case Tag::Points: {
      const float p = length.value();
      if (std::isnan(p)) return LengthResolution::invalid(LengthFailure::NanInput);
      return LengthResolution::of(trunc_sat(p));
    }
    case Tag::Fraction: {
      const float f = length.value();
      // Tested before the basis, so a non-finite fraction is refused even where a finite one would
      // be indefinite.
      if (!std::isfinite(f)) return LengthResolution::invalid(LengthFailure::NanInput);
      if (!has_basis) return LengthResolution::indefinite();
      return LengthResolution::of(trunc_sat((basis / 64.0) * static_cast<double>(f)));
    }
    case Tag::Decimal: {
      if (!has_basis) return LengthResolution::indefinite();
      const i128 product = static_cast<i128>(length.mantissa()) * basis;
      if (product == 0) return LengthResolution::of(0);
      const std::int32_t e = length.exponent();
      if (e >= 0) {
        // A factor that does not fit becomes the largest value, so the product ends at the 32-bit
        // limit of its own sign.
        const i128 factor = pow10_128(e).value_or(kI128Max);
        return LengthResolution::of(clamp_i32(saturating_mul(product, factor)));
      }
      const auto divisor = pow10_128(-static_cast<std::int64_t>(e));
      if (!divisor) return LengthResolution::of(0);
      // Integer division drops the remainder toward zero: 213120 / 1000 gives 213, and -213120 /
      // 1000 gives -213.
      return LengthResolution::of(clamp_i32(product / *divisor));
    }
    case Tag::Calc: {
      const std::uint32_t index = length.calc_index();
      const CalcRecord& r = calc.record(index);
      // Composite headers and invalid records both land here, as their fields cannot be used in
      // the linear formula.
      if (std::isnan(r.points) || std::isnan(r.fraction) || is_infinite(r.fraction)) {
        if (calc.evaluator() == nullptr) {
          return LengthResolution::invalid(LengthFailure::NanInput);
        }
        if (!has_basis) return LengthResolution::indefinite();
        const double v = calc.evaluator()(calc, index, basis);
        if (std::isnan(v)) return LengthResolution::invalid(LengthFailure::NanInput);
        return LengthResolution::of(trunc_sat(v));
      }
      // A constant record resolves without a basis; 0 is passed only to fill the argument.
      if (r.fraction == 0.0 && r.decimal_mantissa == 0) {
        return LengthResolution::of(trunc_sat(eval_calc(r, 0)));
      }
      if (!has_basis) return LengthResolution::indefinite();
      const double v = eval_calc(r, basis);
      // Infinite points and an infinite decimal term of opposite sign can sum to NaN.
      if (std::isnan(v)) return LengthResolution::invalid(LengthFailure::NanInput);
      return LengthResolution::of(trunc_sat(v));
    }
    case Tag::Keyword:
      // Relies on the enumerator order: keywords from Content onward need an intrinsic size,
      // earlier ones are indefinite.
      if (static_cast<std::uint8_t>(length.keyword) >=
          static_cast<std::uint8_t>(SizeKeyword::Content)) {
        return LengthResolution::invalid(LengthFailure::NeedsIntrinsicSize);
      }
      return LengthResolution::indefinite();
  }
  return LengthResolution::invalid(LengthFailure::NanInput);
}

std::uint32_t intern_calc(CalcTable& table, const CalcRecord& r) {
  return table.intern(r);
}

std::uint32_t intern_calc_expr(CalcTable& table, CalcExpr expr) {
  switch (expr.kind) {
    case CalcExpr::Kind::Leaf:
      return table.append(unusable_leaf(expr.leaf) ? CalcRecord::invalid() : expr.leaf);
    case CalcExpr::Kind::Number:
      return table.append(CalcRecord::invalid());  // a unitless result is not a length
    case CalcExpr::Kind::Composite:
      break;
  }
  if (!expr.length_typed || any_leaf(expr, unusable_leaf)) {
    return table.append(CalcRecord::invalid());
  }
  std::vector<CalcRecord> flat;
  flatten(expr, flat);
  if (any_leaf(expr, depends_on_basis)) {
    // The whole expression fits, or nothing of it is appended.
    support::expect(table.count() + flat.size() <= CalcTable::kMaxRecords, "calc table exhausted");
    const auto header = static_cast<std::uint32_t>(table.count());
    // Appended rather than interned, because the evaluator expects children right after their
    // header and a reused record could sit elsewhere.
    for (const CalcRecord& r : flat) table.append(r);
    table.install_evaluator(&calc_tree_callback);
    return header;
  }
  // No leaf uses the basis here, so points alone decide the value, in double precision even under
  // min, max or clamp.
  const double folded = eval_tree(flat, 0, LeafMode::Fold, 0).second;
  return table.append({clamp_points(folded), 0, 0, 0});
}

double calc_tree_callback(const CalcTable& table, std::uint32_t index, std::int32_t basis) {
  const CalcRecord& r = table.record(index);
  // NaN is kept for records that are not headers. A composite that computes NaN, such as 0 / 0,
  // answers 0 through the clamp.
  if (!is_header(r)) return std::numeric_limits<double>::quiet_NaN();
  return clamp_points(eval_tree(table.records(), index, LeafMode::Full, basis).second);
}

}  // namespace telso
