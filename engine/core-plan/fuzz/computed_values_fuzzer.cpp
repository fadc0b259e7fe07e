// Random literal texts and numbers for every style property (and so every
// paint class) through the computed-value and grouped resolvers: never a
// crash, every answer a valid kind, every paintable answer applies cleanly.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/core-plan/computed/computed_values.h"
#include "engine/core-plan/computed/grouped_values.h"
#include "engine/core-plan/paint/evaluate_paint.h"
#include "engine/core-plan/paint/paint_operands_table.h"
#include "engine/core-plan/paint_operands.h"
#include "engine/core/core_state.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"
#include "support/check.h"

namespace {

using telso::ComputedValue;

// Decoded on the first call and kept for the life of the process, so later inputs skip the
// decoding and the returned reference stays valid.
const telso::Plan& theme_plan() {
  static const telso::Plan plan = [] {
    telso::testing::PlanBuilder b;
    b.tables.theme.push_back(
        telso::ThemeRow{b.text("brand"), b.text(""), b.text("#0088ff"), 0, telso::RowRange{0, 0}});
    b.tables.theme.push_back(telso::ThemeRow{b.text("pair"), b.text(""),
                                             b.text("light-dark(#ffffff, #000000)"), 0,
                                             telso::RowRange{0, 0}});
    return std::move(telso::decode_plan(b.bytes())).value();
  }();
  return plan;
}

bool valid_kind(ComputedValue::Kind kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  return k <= 10 || k == 255;
}

void check(const ComputedValue& value) {
  support::expect(valid_kind(value.kind), "a computed value kind");
  auto operand = telso::paint_value_of(value);
  // Values with no paint operand end here; only paintable ones are applied.
  if (!operand) return;
  // The core is shared by successive inputs, while the context and overlay are new for each value.
  static telso::CoreState core;
  telso::CoreCallContext context{core, {}};
  telso::PaintOverlay overlay;
  telso::apply_paint_operand(*operand, overlay, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first two bytes choose the property and the mode, so a shorter input has nothing to test.
  if (size < 2) return 0;
  const std::uint16_t property = data[0];
  const std::uint8_t mode = data[1];
  data += 2;
  size -= 2;
  // An exact-size heap copy, so that a read past the text is caught.
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  // This text also goes to parse_length_pair at the end, whatever kind of value the mode selects.
  const std::string_view text(copy.get(), size);
  telso::Value value = telso::Value::text(text);
  // The mode's low two bits pick the value: 1 a number, 2 a boolean, 3 none, otherwise the text. A
  // number needs 8 bytes; with fewer the text stays. Copied raw, the bytes can also form NaN or an
  // infinity.
  if ((mode & 3) == 1 && size >= 8) {
    double d;
    std::memcpy(&d, data, sizeof d);
    value = telso::Value::number(d);
  } else if ((mode & 3) == 2) {
    value = telso::Value::boolean(size > 0);
  } else if ((mode & 3) == 3) {
    value = telso::Value::none();
  }
  // Bits 4 and 8 of the mode set the two flags: mode 9 gives a number with both true, mode 5 a
  // number with both false.
  const telso::BindingView binding{property, (mode & 4) == 0, (mode & 8) != 0};
  check(telso::compute_styles(theme_plan(), binding, value));
  // Each input runs through the grouped resolver with styles 0 to 6.
  for (std::uint8_t style = 0; style < 7; ++style)
    check(telso::resolve_grouped_value(property, (mode & 8) != 0, value, style));
  (void)telso::parse_length_pair(text);
  return 0;
}
