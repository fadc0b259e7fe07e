// Static analysis of binding values: which literal values a body can yield,
// without running the plan, and the checks built on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "plan/keyword_maps.h"
#include "plan/literal.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// Distinct literal values: numbers by bit pattern, others by value equality.
struct ValueSet {
  std::vector<Value> values;
  void add(Value value);
};

// (derive, depth) pairs already analysed in one run.
using VisitedDerives = std::set<std::pair<uint32_t, uint32_t>>;

inline constexpr uint32_t kAnalysisDepthLimit = 32;

// Whether the possible values of an instruction list were all found.
bool collect_body_values(const Plan& plan, std::span<const BodyInstruction> instructions,
                         uint64_t end, ValueSet& values, VisitedDerives& visited, uint32_t depth);
// The same for a style binding, whose conditions may also call the builtins
// that style bindings are allowed.
bool collect_style_body_values(const Plan& plan, const BindingRow& binding,
                               std::span<const BodyInstruction> instructions, uint64_t end,
                               ValueSet& values, VisitedDerives& visited, uint32_t depth);

// The values the node's first style binding with `key` can take: none when
// the node has no such binding; an empty optional inside when not known.
struct BindingValues {
  bool has_binding = false;
  std::optional<std::vector<Value>> values;
};
BindingValues binding_values(const Plan& plan, uint32_t node, uint16_t key);

// Whether `predicate` holds for every value (false when not known or unbound).
bool all_binding_values(const Plan& plan, uint32_t node, uint16_t key,
                        const std::function<bool(const Value&)>& predicate);

bool height_is_px(const Plan& plan, uint32_t node);
bool flex_direction_is_column(const Plan& plan, uint32_t node);
bool style_binding_always_text(const Plan& plan, uint32_t node, uint16_t key,
                               std::string_view text);
// True when some value is "flex" or the values are not known.
bool display_may_be_flex(const Plan& plan, uint32_t node);
bool flex_column_without_px_height(const Plan& plan, uint32_t node);

// The literal values a slot can hold: its literal initial value and the
// literals that actions store into it; none when something cannot be followed.
std::optional<std::vector<Value>> slot_literal_values(const Plan& plan, uint32_t slot,
                                                      bool allow_text_toggle);

// The two texts of an action that toggles a string slot between them:
// `LoadSlot s; Str a; Eq; JumpIfFalse; Str b; Jump; Str c; StoreSlot s`.
std::optional<std::pair<Value, Value>> slot_text_toggle(const Plan& plan, uint32_t slot,
                                                        std::span<const uint8_t> body);

// A grid length check with the context's bounds and an optional resolver of
// style constants.
struct GridWidthContext {
  const Plan* plan = nullptr;
  float low = 0;
  float high = 0;
  std::function<std::optional<StyleConstant>(const Value&)> resolver;
};
bool is_positive_grid_value(const GridWidthContext& context, const Value& value);

}  // namespace telso
