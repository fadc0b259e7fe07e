// The driver's side of style functions: the context the evaluator reads,
// the dependencies it reports, and the per-edge combination with the safe
// area.
#include <algorithm>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "support/check.h"

namespace telso {

// The fresh record drops any earlier size and saved values, so the root font is 1024 / 64 = 16
// points until a size is set.
void CoreLayoutDriver::install_root_font(StyleEvaluator evaluator) {
  root_font_ = RootFontRecord{};
  root_font_->evaluator = std::move(evaluator);
}

std::uint32_t CoreLayoutDriver::intern_calc(const CalcRecord& record) {
  return telso::intern_calc(store().table.calc, record);
}

std::uint32_t CoreLayoutDriver::intern_calc_expr(CalcExpr expr) {
  return telso::intern_calc_expr(store().table.calc, std::move(expr));
}

// An empty record is enough: the edge-record pass visits just the nodes present in edges and fills
// in their values. The store is looked at read-only first, so an existing record costs no write
// access.
void CoreLayoutDriver::ensure_edge_record(CoreId node) {
  const ObservationStore* o = observations_.get();
  if (o && o->edges.contains(node)) return;
  observations_.writable().edges.emplace(node, EdgeRecord{});
}

EnvironmentMetrics CoreLayoutDriver::environment_context() const {
  const float vw = static_cast<float>(viewport_.width) / 64.0f;
  const float vh = static_cast<float>(viewport_.height) / 64.0f;
  if (environment_) {
    EnvironmentMetrics m = *environment_;
    // Written as a negation so that a NaN dimension also falls back to the driver's viewport. Both
    // dimensions are replaced together, even if one of them was usable; a viewport width of 24960
    // gives 390 points.
    if (!(m.viewport_width > 0 && m.viewport_height > 0)) {
      m.viewport_width = vw;
      m.viewport_height = vh;
    }
    return m;
  }
  EnvironmentMetrics m;
  for (int i = 0; i < 4; ++i) m.safe_area[i] = static_cast<float>(safe_area_[i]) / 64.0f;
  m.viewport_width = vw;
  m.viewport_height = vh;
  return m;
}

support::Result<StyleFunctionAnswer, CoreStatus> CoreLayoutDriver::evaluate_style_function(
    const StyleFunctionCall& call) {
  if (!root_font_) return support::Err{CoreStatus::MalformedStyle};
  const EnvironmentMetrics environment = environment_context();
  EvaluatorOut out;
  EvaluationContext context;
  context.environment = &environment;
  context.argument = call.argument;
  std::copy(call.subtraction, call.subtraction + 4, context.subtraction);
  context.out = &out;
  context.root_font_points = root_font_->root_points();
  const ObservationStore* o = observations_.get();
  if (current_node_ && o) {
    if (auto e = o->edges.find(*current_node_); e != o->edges.end()) {
      context.edge_a = e->second.a;
      context.edge_b = e->second.b;
    }
    if (auto l = o->local_insets.find(*current_node_); l != o->local_insets.end()) {
      context.rows = l->second.rows;
      // Space the caller has already accounted for is taken off and the rest held at 0: an
      // intrusion of 640 less 200 leaves 440, less 700 leaves 0.
      for (int i = 0; i < 4; ++i)
        context.intrusions[i] = std::max(l->second.intrusions[i] - call.subtraction[i], 0);
      context.keyboard = std::max(l->second.keyboard - call.subtraction[2], 0);
    }
  }

  const std::optional<StyleLength> answer =
      root_font_->evaluator(call.reference, context, call.allow_negative, *this);

  const bool edge_read = (out.edge_read & 1) != 0;
  const bool insets_read = out.intrusions_read != 0 || out.rows_read != 0;
  if (edge_read || insets_read) {
    // What was read must be recorded against a node so that later changes can reach it. Without a
    // current node the dependency would be lost, so the call fails although the evaluator has
    // already run.
    if (!current_node_) return support::Err{CoreStatus::InvalidPlan};
    if (edge_read) ensure_edge_record(*current_node_);
    if (insets_read) {
      LocalInsetRecord& record = observations_.writable().local_insets[*current_node_];
      // Non-null rows mark the node as depending on them. The evaluator was given null rows this
      // time, and later calls see the stored table.
      if (out.rows_read != 0 && !record.rows) record.rows = std::make_shared<const InsetRows>();
    }
  }

  StyleFunctionAnswer result;
  result.length = answer ? *answer : call.fallback;
  if (call.edge) {
    // The mask keeps the index within the four sides for whatever value the caller passes.
    const int i = call.edge_index & 3;
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    std::int32_t h = (out.safe_area_read & bit) ? safe_area_[i] : 0;
    if (out.intrusions_read & bit) h = std::max(h, context.intrusions[i]);
    // The evaluator's inset is limited by the intrusion, then raised to what was read directly.
    // With an inset of 500, an intrusion of 300 and a read safe area of 400, this is max(min(500,
    // 300), 400) = 400.
    std::int32_t amount = std::max(std::min(out.insets[i], context.intrusions[i]), h);
    // The keyboard affects the bottom side alone, and having read it makes the inset apply even if
    // no side bit is set.
    if (i == 2 && (out.intrusions_read & 0x10)) {
      amount = std::max(amount, context.keyboard);
      result.applies = true;
    } else {
      result.applies = ((out.safe_area_read | out.intrusions_read | out.rows_read) & bit) != 0;
    }
    result.inset = amount;
  }
  return result;
}

}  // namespace telso
