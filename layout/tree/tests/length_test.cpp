/*
 * Checks how style lengths turn into whole 1/64 pt values and how calculations are stored for that
 * purpose. A length resolves against an optional basis to a value, to indefinite or to invalid
 * with a reason; calc lengths hold only an index, so they must be resolved with the table that
 * interned them. Linear calculations are single records, while composite ones become trees that
 * need an evaluator installed in the table. The last test covers scaling by a ratio, which uses
 * the same integer unit and the same saturation at the 32-bit limits.
 */
#include "layout/tree/length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace telso {
namespace {

constexpr float kInfF = std::numeric_limits<float>::infinity();
const float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
// These two limits are what out-of-range results saturate to, so they appear as expected values
// and not only as inputs.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The result when a length depends on a basis that is missing or, as with auto, has no size of its
// own. It is not an error, unlike invalid.
const LengthResolution kIndef = LengthResolution::indefinite();
LengthResolution value(std::int32_t v) {
  return LengthResolution::of(v);
}
LengthResolution invalid(LengthFailure r = LengthFailure::NanInput) {
  return LengthResolution::invalid(r);
}

// One row of a table test. The basis is in 1/64 pt, so 6400 is 100 pt, and it has no meaning when
// has_basis is false.
struct Case {
  const char* what;
  StyleLength length;
  bool has_basis;
  std::int32_t basis;
  LengthResolution expected;
};

TEST(ResolveLength, PlainLengths) {
  // Stays empty, since none of these lengths refers to a calculation.
  const CalcTable calc;
  // Points are multiplied by 64 and cut toward zero: 10.5 gives 672, and -1.01 gives -64.64 and so
  // -64. Infinite points saturate, but an infinite fraction is invalid. A NaN fraction is invalid
  // even without a basis, so that check comes before the missing basis can make the result
  // indefinite. Decimals are mantissa times a power of ten and stay exact: 3333 * 1,000,001 /
  // 10,000 is 333,300.33, cut to 333,300.
  const Case cases[] = {
      {"auto", StyleLength{}, true, 6400, kIndef},
      {"10.5pt", StyleLength::points(10.5f), false, 0, value(672)},
      {"-0.01pt truncates toward zero", StyleLength::points(-0.01f), false, 0, value(0)},
      {"-1.01pt", StyleLength::points(-1.01f), false, 0, value(-64)},
      {"+inf pt saturates", StyleLength::points(kInfF), false, 0, value(kMax)},
      {"-inf pt saturates", StyleLength::points(-kInfF), false, 0, value(kMin)},
      {"huge pt saturates", StyleLength::points(1e30f), false, 0, value(kMax)},
      {"NaN pt", StyleLength::points(kNanF), true, 1, invalid()},
      {"50% of nothing", StyleLength::fraction(0.5f), false, 0, kIndef},
      {"NaN fraction without basis", StyleLength::fraction(kNanF), false, 0, invalid()},
      {"inf fraction", StyleLength::fraction(kInfF), true, 64, invalid()},
      {"0.5 of 6400", StyleLength::fraction(0.5f), true, 6400, value(3200)},
      {"1/3 of 100 truncates", StyleLength::fraction(1.0f / 3), true, 100, value(33)},
      {"-1/3 of 100 truncates", StyleLength::fraction(-1.0f / 3), true, 100, value(-33)},
      {"1e30 of max saturates", StyleLength::fraction(1e30f), true, kMax, value(kMax)},
      {"50% decimal", StyleLength::decimal(5000, -4), true, 6400, value(3200)},
      {"decimal without basis", StyleLength::decimal(5000, -4), false, 0, kIndef},
      {"33.33% of 1,000,001 exact", StyleLength::decimal(3333, -4), true, 1'000'001,
       value(333'300)},
      {"-33.33% truncates", StyleLength::decimal(-3333, -4), true, 7, value(-2)},
      {"100% of the largest basis", StyleLength::decimal(10000, -4), true, kMax, value(kMax)},
      {"huge mantissa of a huge basis",
       StyleLength::decimal(std::numeric_limits<std::int64_t>::max(), -4), true, kMax, value(kMax)},
      {"huge mantissa, negative basis",
       StyleLength::decimal(std::numeric_limits<std::int64_t>::max(), 0), true, kMin, value(kMin)},
      {"tiny exponent", StyleLength::decimal(1, -40), true, kMax, value(0)},
      {"10^-38 exponent of a huge product",
       StyleLength::decimal(std::numeric_limits<std::int64_t>::max(), -38), true, kMax, value(0)},
      {"lowest exponent", StyleLength::decimal(1, std::numeric_limits<std::int32_t>::min()), true,
       5, value(0)},
      {"10^40 of 1", StyleLength::decimal(1, 40), true, 1, value(kMax)},
      {"10^40 of -1", StyleLength::decimal(1, 40), true, -1, value(kMin)},
      {"10^3 of 2", StyleLength::decimal(7, 3), true, 2, value(14'000)},
      {"zero mantissa", StyleLength::decimal(0, 40), true, 5, value(0)},
      {"min-content", StyleLength::of(SizeKeyword::MinContent), true, 1, kIndef},
      {"stretch", StyleLength::of(SizeKeyword::Stretch), true, 1, kIndef},
      {"content", StyleLength::of(SizeKeyword::Content), true, 1,
       invalid(LengthFailure::NeedsIntrinsicSize)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_length(c.length, c.has_basis, c.basis, calc), c.expected) << c.what;
  }
}

TEST(ResolveLength, LinearCalcRecords) {
  CalcTable calc;
  // Interning happens while the table of cases is being built, so every record is in place before
  // the first length is resolved.
  const auto idx = [&](CalcRecord r) { return StyleLength::calc(intern_calc(calc, r)); };
  // A record holds points, a fraction, and a decimal as mantissa and exponent, and the parts are
  // added: 10 pt plus 50% of 6400 is 640 + 3200 = 3840. A basis is needed only if a part depends
  // on it, so 12 pt alone resolves without one.
  const Case cases[] = {
      {"12pt without basis", idx({12.0, 0, 0, 0}), false, 0, value(768)},
      {"half the basis needs one", idx({0, 0.5, 0, 0}), false, 0, kIndef},
      {"10pt + 50%", idx({10.0, 0.5, 0, 0}), true, 6400, value(640 + 3200)},
      {"10pt + 50% as a decimal", idx({10.0, 0, 5000, -4}), true, 6400, value(640 + 3200)},
      {"exact third of a huge basis", idx({0, 0, 1, 0}), true, kMax, value(kMax)},
      {"decimal 10^2", idx({0, 0, 3, 2}), true, 64, value(300 * 64)},
      {"decimal 10^40 overflows to infinity", idx({0, 0, 1, 40}), true, 64, value(kMax)},
      {"decimal 10^40 of a negative basis", idx({0, 0, 1, 40}), true, -64, value(kMin)},
      {"decimal below 10^-38 is nothing", idx({1.0, 0, 1, -39}), true, 64, value(64)},
      {"-100% - inf pt", idx({-kInf, 0, 1, 0}), true, 64, value(kMin)},
      {"inf - inf is NaN", idx({kInf, -kInf / kInf, 0, 0}), true, 64, invalid()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_length(c.length, c.has_basis, c.basis, calc), c.expected) << c.what;
  }
  // A linear record stays a linear record: interning twice shares one index.
  EXPECT_EQ(intern_calc(calc, {12.0, 0, 0, 0}), 0u);
}

TEST(ResolveLength, CompositeCalcTrees) {
  CalcTable calc;
  const auto pts = [](double p) { return CalcExpr::of({p, 0, 0, 0}); };
  const auto pct = [](double f) { return CalcExpr::of({0, f, 0, 0}); };

  // Before any composite, the invalid record cannot be evaluated.
  const auto bad = StyleLength::calc(intern_calc_expr(calc, CalcExpr::unitless(3)));
  // No evaluator is installed at this point, so the outcome is invalid although a basis is given.
  EXPECT_EQ(resolve_length(bad, true, 64, calc), invalid());

  // A constant composite folds at interning.
  const std::uint32_t folded =
      intern_calc_expr(calc, CalcExpr::composite(false, 1, {pts(10), pts(20)}));
  // The larger of 10 and 20 pt is known without a basis, so one plain record is stored and no
  // evaluator is needed yet.
  EXPECT_EQ(calc.record(folded), (CalcRecord{20.0, 0, 0, 0}));
  EXPECT_EQ(calc.evaluator(), nullptr);

  // min(10pt, 50%): children in single precision.
  const std::uint32_t min_index =
      intern_calc_expr(calc, CalcExpr::composite(false, 0, {pts(10), pct(0.5)}));
  // The tree takes three records, one for the operation and one for each child. Storing it is also
  // what installs the evaluator.
  EXPECT_EQ(calc.count(), folded + 1 + 3);
  EXPECT_NE(calc.evaluator(), nullptr);
  const StyleLength min_len = StyleLength::calc(min_index);
  // Half of 6400 is 3200, so the 640 units of the 10 pt win. With a basis of 640 the percentage
  // wins with 320.
  EXPECT_EQ(resolve_length(min_len, true, 6400, calc), value(640));
  EXPECT_EQ(resolve_length(min_len, true, 640, calc), value(320));
  EXPECT_EQ(resolve_length(min_len, false, 0, calc), kIndef);
  // With the evaluator in place the invalid record needs a basis, then is invalid.
  EXPECT_EQ(resolve_length(bad, false, 0, calc), kIndef);
  EXPECT_EQ(resolve_length(bad, true, 64, calc), invalid());

  // The flag and the number select the operation. With true, 0 to 3 are add, subtract, multiply
  // and divide; with false, 0 to 2 are min, max and clamp. For example, (50% + 1pt) * 2 at a basis
  // of 640 is (320 + 64) * 2 = 768. A NaN that arises inside a tree ends as 0, whereas a NaN in a
  // linear record is invalid.
  const struct {
    const char* what;
    CalcExpr expr;
    std::int32_t basis;
    LengthResolution expected;
  } cases[] = {
      {"100% - 10pt", CalcExpr::composite(true, 1, {pct(1), pts(10)}), 6400, value(6400 - 640)},
      {"(50% + 1pt) * 2",
       CalcExpr::composite(
           true, 2, {CalcExpr::composite(true, 0, {pct(0.5), pts(1)}), CalcExpr::unitless(2)}),
       640, value(768)},
      {"50% / 0 saturates", CalcExpr::composite(true, 3, {pct(0.5), CalcExpr::unitless(0)}), 640,
       value(kMax)},
      {"clamp(1pt, 50%, 3pt) low", CalcExpr::composite(false, 2, {pts(1), pct(0.5), pts(3)}), 64,
       value(64)},
      {"clamp(1pt, 50%, 3pt) mid", CalcExpr::composite(false, 2, {pts(1), pct(0.5), pts(3)}), 256,
       value(128)},
      {"clamp(1pt, 50%, 3pt) high", CalcExpr::composite(false, 2, {pts(1), pct(0.5), pts(3)}), 6400,
       value(192)},
      {"clamp of two is the second", CalcExpr::composite(false, 2, {pts(100), pct(0.5)}), 64,
       value(32)},
      {"max(50%, 0/0 * 1pt) is NaN, so 0",
       CalcExpr::composite(
           false, 1,
           {pct(0.5),
            CalcExpr::composite(true, 3, {CalcExpr::unitless(0), CalcExpr::unitless(0)})}),
       64, value(0)},
      {"huge product clamps", CalcExpr::composite(true, 2, {pct(1e30), pct(1e30)}), kMax,
       value(kMax)},
  };
  for (const auto& c : cases) {
    // The table rows are const, so the expression is copied before it can be moved into the
    // interner.
    CalcExpr copy = c.expr;
    const StyleLength len = StyleLength::calc(intern_calc_expr(calc, std::move(copy)));
    EXPECT_EQ(resolve_length(len, true, c.basis, calc), c.expected) << c.what;
  }
}

TEST(InternCalcExpr, UnusableExpressionsBecomeTheInvalidRecord) {
  CalcTable calc;
  // In order: a NaN term, an infinite fraction, a bare number where a length is needed, a
  // composite marked as not being a length, and a NaN deep inside a composite. One unusable child
  // spoils the whole expression.
  const CalcExpr cases[] = {
      CalcExpr::of({kNan, 0, 0, 0}),
      CalcExpr::of({1, kInf, 0, 0}),
      CalcExpr::unitless(4),
      CalcExpr::composite(true, 0, {CalcExpr::of({1, 0, 0, 0})}, /*length_typed=*/false),
      CalcExpr::composite(true, 0, {CalcExpr::of({1, 0, 0, 0}), CalcExpr::of({0, kNan, 0, 0})}),
  };
  for (const CalcExpr& e : cases) {
    const std::uint32_t i = intern_calc_expr(calc, e);
    EXPECT_EQ(calc.record(i), CalcRecord::invalid());
  }
  // Five inputs give five records, so equal invalid records are not shared the way equal linear
  // ones are.
  EXPECT_EQ(calc.count(), 5u);  // never searched
  // A constant composite's NaN folds to 0; its range is clamped.
  const auto nan_fold = intern_calc_expr(
      calc, CalcExpr::composite(true, 3, {CalcExpr::of({0, 0, 0, 0}), CalcExpr::of({0, 0, 0, 0})}));
  EXPECT_EQ(calc.record(nan_fold), (CalcRecord{0.0, 0, 0, 0}));
  const auto big = intern_calc_expr(
      calc,
      CalcExpr::composite(true, 0, {CalcExpr::of({3e7, 0, 0, 0}), CalcExpr::of({3e7, 0, 0, 0})}));
  // The sum of 6e7 pt is beyond the range. The limit is the largest 32-bit value divided by 64,
  // that is 2147483647 / 64.
  EXPECT_EQ(calc.record(big).points, 33'554'431.984375);
}

TEST(InternCalcExpr, MalformedTreesStop) {
  CalcTable calc;
  // Records are appended directly because interning a composite would not produce this shape. The
  // children follow their parent at indices 1 to 3.
  calc.append({3 * 8 + 0, kInf, 0, 0});  // operator 0 with three children
  calc.append({1, 0, 0, 0});
  calc.append({2, 0, 0, 0});
  calc.append({0, 0.5, 0, 0});
  // Interning a composite would install this, but append does not, so the test does it by hand to
  // have the tree walked at all.
  calc.install_evaluator(&calc_tree_callback);
  EXPECT_DEATH(resolve_length(StyleLength::calc(0), true, 64, calc),
               "internal error: entered unreachable code: invalid calculation tag");
  // The table has four records, so index 9 ends the process instead of giving an invalid result.
  EXPECT_DEATH(resolve_length(StyleLength::calc(9), true, 64, calc), "index out of bounds");
}

TEST(ScaleByRatio, ExactIntegerScaling) {
  // Forward multiplies by first / second and backward by second / first: 6400 * 16 / 9 is 11377.8,
  // cut to 11377, and 6400 * 9 / 16 is 3600. Negative lengths are also cut toward zero, and
  // results past either limit saturate.
  const struct {
    std::int32_t length;
    bool forward;
    float first, second;
    std::int32_t expected;
  } cases[] = {
      {6400, true, 16.0f, 9.0f, 11'377},   {6400, false, 16.0f, 9.0f, 3600},
      {-6400, true, 16.0f, 9.0f, -11'377}, {0, true, 16.0f, 9.0f, 0},
      {kMax, true, 2.0f, 1.0f, kMax},      {kMin, true, 3.0f, 1.0f, kMin},
      {100, true, 1e30f, 1.0f, kMax},      {-100, true, 1e30f, 1.0f, kMin},
      {100, true, 1.0f, 1e30f, 0},         {7, true, 1e-45f, 1e-45f, 7},  // subnormal terms
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_by_ratio(c.length, c.forward, c.first, c.second), c.expected)
        << c.length << " " << c.first << "/" << c.second;
  }
  // A zero divisor ends the process, so callers have to rule it out before they scale.
  EXPECT_DEATH(scale_by_ratio(5, true, 1e-40f, 0.0f), "attempt to divide by zero");
}

}  // namespace
}  // namespace telso
