// Style functions: lengths that depend on the session's surroundings,
// evaluated through the root font record's evaluator with what it may read
// (environment, root font, the node's edge record and local insets).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/core-layout/environment_metrics.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core/core_status.h"
#include "layout/api/calc_table.h"
#include "layout/api/style_length.h"
#include "layout/tree/length.h"

namespace telso {

// Written by the evaluator: per-edge insets (1/64 pt, top, right, bottom,
// left) and what it read.
struct EvaluatorOut {
  std::int32_t insets[4] = {0, 0, 0, 0};
  std::uint8_t safe_area_read = 0;   // bits 0-3 the sides
  std::uint8_t intrusions_read = 0;  // bits 0-3 the sides, bit 4 the keyboard
  std::uint8_t rows_read = 0;        // non-zero: the twenty inset values
  std::uint8_t edge_read = 0;        // bit 0
};

struct EvaluationContext {
  std::optional<std::int32_t> edge_a;
  std::optional<std::int32_t> edge_b;
  const EnvironmentMetrics* environment = nullptr;  // points
  double argument = 0.0;
  std::shared_ptr<const InsetRows> rows;
  std::int32_t subtraction[4] = {0, 0, 0, 0};
  EvaluatorOut* out = nullptr;
  float root_font_points = 0;
  std::int32_t intrusions[4] = {0, 0, 0, 0};
  std::int32_t keyboard = 0;
};

// What an evaluator may ask of the driver: calc expressions interned in the
// open session's store.
class StyleFunctionDriver {
 public:
  virtual ~StyleFunctionDriver() = default;
  virtual std::uint32_t intern_calc(const CalcRecord& record) = 0;
  virtual std::uint32_t intern_calc_expr(CalcExpr expr) = 0;
};

// None: the caller's default stands.
using StyleEvaluator = std::function<std::optional<StyleLength>(
    std::uint32_t reference, const EvaluationContext& context, bool allow_negative,
    StyleFunctionDriver& driver)>;

struct RootFontRecord {
  StyleEvaluator evaluator;
  std::uint32_t size = 1024;  // 1/64 pt
  float points = 0.0f;        // 0: use `size`
  bool saved = false;
  std::uint32_t saved_size = 0;
  float saved_points = 0.0f;

  float root_points() const { return points != 0.0f ? points : static_cast<float>(size) / 64.0f; }
};

struct StyleFunctionCall {
  std::uint32_t reference = 0;
  bool allow_negative = false;
  StyleLength fallback;
  bool edge = false;  // combine the per-edge inset of `edge_index`
  std::uint8_t edge_index = 0;
  std::int32_t subtraction[4] = {0, 0, 0, 0};
  double argument = 0.0;
};

struct StyleFunctionAnswer {
  StyleLength length;
  bool applies = false;
  std::int32_t inset = 0;  // 1/64 pt
};

}  // namespace telso
