// Resolving style lengths, calc expressions and aspect ratios into signed
// 32-bit 1/64-point units, deterministically to the bit: percentages in
// 128-bit integers, every conversion truncating toward zero and saturating.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/api/calc_table.h"
#include "layout/api/layout_refusal.h"
#include "layout/api/length_resolution.h"
#include "layout/api/ratio_scale.h"
#include "layout/api/style_length.h"

namespace telso {

// A calc expression as the layout driver hands it over for interning.
struct CalcExpr {
  enum class Kind : std::uint8_t { Leaf, Number, Composite };
  // Operator codes: min 1, max 2, clamp 3 (not arithmetic: 1 + operator);
  // add 4, subtract 5, multiply 6, divide 7 (arithmetic: 4 + operator).
  Kind kind = Kind::Leaf;
  CalcRecord leaf;
  double number = 0;
  std::vector<CalcExpr> children;
  bool arithmetic = false;
  std::uint8_t op = 0;
  bool length_typed = false;

  static CalcExpr of(CalcRecord r) { return {Kind::Leaf, r, 0, {}, false, 0, false}; }
  static CalcExpr unitless(double v) { return {Kind::Number, {}, v, {}, false, 0, false}; }
  static CalcExpr composite(bool arithmetic, std::uint8_t op, std::vector<CalcExpr> children,
                            bool length_typed = true) {
    return {Kind::Composite, {}, 0, std::move(children), arithmetic, op, length_typed};
  }
  std::uint8_t code() const { return static_cast<std::uint8_t>((arithmetic ? 4 : 1) + op); }
};

// x × 64 truncated toward zero and saturated to the signed 32-bit range.
std::int32_t trunc_sat(double points);

// `basis` (1/64 pt) is read only when `has_basis`.
LengthResolution resolve_length(const StyleLength& length, bool has_basis, std::int32_t basis,
                                const CalcTable& calc);

// Points of a linear record against `basis` (1/64 pt); the decimal term is
// taken in 128-bit integers.
double eval_calc(const CalcRecord& r, std::int32_t basis);

// Find or append a linear record.
std::uint32_t intern_calc(CalcTable& table, const CalcRecord& r);
// Always appends: an invalid record, a folded constant, or a composite
// header with its children when some leaf depends on the basis (then the
// table's evaluator is installed).
std::uint32_t intern_calc_expr(CalcTable& table, CalcExpr expr);

// The table's evaluator: the value of the composite at `index` (a NaN value
// becomes 0, others are clamped to the 1/64-pt range), NaN for the invalid
// record.
double calc_tree_callback(const CalcTable& table, std::uint32_t index, std::int32_t basis);

}  // namespace telso
