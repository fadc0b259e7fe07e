// The computed-value resolver: one value of one binding becomes a
// ComputedValue through the precomputed literal table, the paint classes and
// the general style grammar; anything none of them takes is unresolved.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/paint_value.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// The part of a binding row the resolvers read.
struct BindingView {
  std::uint16_t key = 0;  // a style property id when `style`, else a node prop id
  bool style = false;
  bool precomputed = false;
};

// The plan's bindings row as the resolvers see it. The plan format carries
// no precomputed flag, so a row read from it never asks the literal table.
BindingView binding_view(const BindingRow& row);

// One literal of the precomputed table: a Number by its bit pattern or a text.
struct PrecomputedEntry {
  std::variant<std::uint64_t, std::string> literal;
  ComputedValue value;
};
using PrecomputedTable = std::map<std::uint16_t, std::vector<PrecomputedEntry>>;

// The table generated with this application's plan.
const PrecomputedTable& application_precomputed_table();

// One row of the viewport length table: the axis and the percentage of it.
struct ViewportLengthRow {
  std::uint8_t axis_mode = 0;  // 0 width, 1 height, 2 smaller, 3 larger, 4 and 5 height
  float percent = 0;
};
struct ViewportExtent {
  float width = 0;
  float height = 0;
};
// This application's rows, unit ids 1, 2 and 3.
std::span<const ViewportLengthRow> application_viewport_lengths();

// percent × axis / 100 for unit ids 1..rows; none for another id or a
// result that is not finite; a negative result is 0 unless allowed.
std::optional<float> resolve_viewport_length(
    std::uint32_t unit, ViewportExtent viewport, bool allow_negative,
    std::span<const ViewportLengthRow> rows = application_viewport_lengths());

// Pure: reads the plan; kind 255 when nothing resolves the value.
ComputedValue compute_styles(const Plan& plan, const BindingView& binding, const Value& value,
                             const PrecomputedTable& table = application_precomputed_table());

// A light and a dark colour packed as light in the low half.
constexpr std::uint64_t colour_pair(std::uint32_t light, std::uint32_t dark) {
  return static_cast<std::uint64_t>(light) | static_cast<std::uint64_t>(dark) << 32;
}

// A setter value of the property's paint class with its four numbers.
ComputedValue setter_value(PaintSetter setter, std::uint8_t sub_kind, std::uint8_t paint_class,
                           std::uint8_t index, std::array<std::uint32_t, 4> numbers,
                           std::uint8_t extra = 0);
ComputedValue plain_value(StyleValue value);
ComputedValue computed_of_kind(ComputedValue::Kind kind);

// Whether two computed values are the same paint: shared lists by their
// items, setter values by what their sub-kind uses, payload-free kinds by
// kind alone.
bool computed_values_equal(const ComputedValue& a, const ComputedValue& b);

}  // namespace telso
