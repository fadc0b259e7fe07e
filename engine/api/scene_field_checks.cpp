/*
 * Validates side table records against a constant list instead of code written per table.
 * check_record_fields picks the rows of kChecks that belong to the table and passes each to
 * check_field, which reads four bytes at the row's offset and applies the row's rule. Rows run in
 * list order and the first failure ends the check, so the order also decides which message a
 * record with several bad fields produces. A table without rows succeeds untouched.
 */
#include "engine/api/scene_field_checks.h"

#include <cmath>
#include <cstring>

#include "engine/api/scene_reading.h"
#include "support/try.h"

namespace telso {
namespace {

enum class Check : std::uint8_t {
  Range,              // u32 in lo..=hi
  FiniteNotNegative,  // f32, both zeros pass
  UnitInterval,       // f32 in 0.0..=1.0
  Finite,             // f32
  Pattern,            // four style bytes, each 0, 4 or 5, not all 0
};

// One rule for one four-byte field. The bounds lo and hi count for Range only, which is why rows
// with another check carry 0, 0. The offset is in bytes from the record's start, and the record
// must reach at least four bytes beyond it.
struct FieldCheck {
  std::uint8_t table;
  std::uint8_t offset;
  const char* field;
  std::uint32_t lo;
  std::uint32_t hi;
  Check check = Check::Range;
};

// Sorted by table, then by offset within a table.
constexpr FieldCheck kChecks[] = {
    {6, 20, "presentation", 0, 4},
    {6, 40, "column", 0, 3},
    {12, 4, "level", 1, 6},
    {13, 4, "weight", 0, 1000},
    {13, 8, "alignment", 0, 5},
    {13, 12, "own_weight", 0, 1},
    {13, 16, "line_height_set", 0, 1},
    {13, 32, "overflow", 0, 1},
    {13, 36, "whitespace", 0, 4},
    {13, 44, "slant", 0, 1},
    {13, 48, "numeric", 0, 1},
    {13, 52, "decoration", 0, 3},
    {13, 56, "direction", 0, 2},
    {13, 64, "hyphens", 0, 2},
    {13, 68, "trim", 0, 3},
    {13, 72, "edge", 0, 6},
    {14, 4, "kind", 0, 2},
    {15, 4, "fit", 0, 5},
    {15, 8, "extend", 0, 15},
    {15, 12, "tint", 0, 1},
    {15, 24, "symbol_ink", 0, 255},
    {15, 28, "symbol_rendering", 0, 3},
    {15, 32, "palette_count", 0, 3},
    {15, 44, "palette_1_role", 0, 44},
    {15, 56, "palette_2_role", 0, 44},
    {15, 68, "palette_3_role", 0, 44},
    {16, 4, "capitalization", 0, 3},
    {16, 8, "keyboard", 0, 7},
    {16, 12, "returnkey", 0, 5},
    {16, 16, "content", 0, 38},
    {16, 20, "correction_off", 0, 1},
    {16, 24, "spelling_off", 0, 1},
    {16, 28, "multiple", 0, 1},
    {16, 32, "markdown", 0, 1},
    {16, 36, "content_sizing", 0, 1},
    {16, 40, "substitutions_off", 0, 7},
    {16, 44, "secure", 0, 1},
    {16, 48, "coloured", 0, 1},
    {17, 4, "kind", 0, 3},
    {17, 8, "commanded", 0, 1},
    {17, 12, "closedby", 0, 2},
    {17, 16, "has_detents", 0, 1},
    {17, 20, "grabber", 0, 2},
    {18, 8, "part", 1, 4},
    {18, 12, "style", 0, 2},
    {19, 8, "command", 1, 6},
    {20, 8, "interactive", 0, 1},
    {20, 12, "disabled_styled", 0, 1},
    {21, 4, "axes", 1, 3},
    {21, 8, "mandatory", 0, 1},
    {22, 8, "x_align", 0, 3},
    {22, 12, "y_align", 0, 3},
    {23, 4, "external", 0, 1},
    {23, 8, "springload", 0, 1},
    {25, 4, "role", 0, 2},
    {26, 4, "bar", 0, 2},
    {26, 8, "mode", 0, 2},
    {26, 12, "large", 0, 1},
    {26, 28, "title_weight", 0, 1000},
    {26, 36, "implicit_backgrounds", 0, 3},
    {28, 4, "cover", 0, 1},
    {29, 4, "whole", 0, 1},
    {30, 8, "fit", 0, 5},
    {32, 4, "material", 0, 36},
    {32, 8, "group", 0, 2},
    {32, 16, "interactive", 0, 2},
    {32, 20, "tinted", 0, 1},
    {32, 32, "button_style", 0, 12},
    {32, 36, "control_size", 0, 3},
    {33, 12, "hidden", 0, 1},
    {43, 4, "scheme", 0, 2},
    {43, 8, "accent", 0, 2},
    {43, 20, "caret", 0, 2},
    {45, 12, "keyboard_dismissal", 0, 4},
    {49, 4, "down", 0, 1},
    {49, 8, "motion", 0, 1},
    {49, 12, "up", 0, 1},
    {50, 24, "has_pictures", 0, 1},
    {50, 28, "drag_start", 0, 1},
    {50, 32, "drag_end", 0, 1},
    {50, 36, "lift_shape", 0, 1},
    {50, 44, "lift_radius", 0, 0, Check::FiniteNotNegative},
    {50, 48, "lift_ground", 0, 5},
    {51, 8, "drag_enter", 0, 1},
    {51, 12, "drag_over", 0, 1},
    {51, 16, "drag_leave", 0, 1},
    {52, 4, "cue", 1, 7},
    {54, 4, "effect", 0, 3},
    {54, 8, "soft", 0, 63},
    {54, 12, "hard", 0, 63},
    {54, 16, "hidden", 0, 63},
    {55, 4, "flags", 0, 3},
    {56, 4, "opacity", 0, 0, Check::UnitInterval},
    {56, 8, "scale", 0, 0, Check::FiniteNotNegative},
    {56, 20, "flags", 0, 15},
    {57, 4, "flags", 0, 3},
    {59, 4, "enabled", 0, 1},
    {60, 4, "flags", 0, 11},
    {61, 12, "kind", 0, 1},
    {61, 20, "total", 0, 0, Check::Finite},
    {62, 4, "styles", 0, 0, Check::Pattern},
    {63, 4, "style", 0, 3},
    {63, 8, "visibility", 0, 2},
    {63, 12, "fade", 0, 1},
};

std::string prefix(const FieldCheck& c) {
  return std::string(scene_table_name(c.table)) + "." + c.field;
}

support::Status<std::string> check_field(const FieldCheck& c, const std::uint8_t* record) {
  std::uint32_t word = 0;
  float real = 0;
  // The same four bytes are loaded both as an integer and as a float, and the rule picks the one
  // it needs. Copying avoids any demand on the record's alignment.
  std::memcpy(&word, record + c.offset, 4);
  std::memcpy(&real, record + c.offset, 4);
  switch (c.check) {
    case Check::Range:
      // Both ends are included: for "level" with 1 and 6, the words 1 and 6 pass, while 0 and 7
      // fail with "outside 1..=6" in the message.
      if (word >= c.lo && word <= c.hi) return support::Unit{};
      return support::Err{prefix(c) + " outside " + std::to_string(c.lo) +
                          "..=" + std::to_string(c.hi) + "; publish a valid value"};
    case Check::FiniteNotNegative:
      // Negative zero passes because it compares equal to zero; a NaN or an infinity is stopped by
      // isfinite.
      if (std::isfinite(real) && real >= 0) return support::Unit{};
      return support::Err{prefix(c) + " must be finite and non-negative; publish a valid value"};
    case Check::UnitInterval:
      // Needs no isfinite: a NaN fails both comparisons, and each infinity fails one of them.
      if (real >= 0.0f && real <= 1.0f) return support::Unit{};
      return support::Err{prefix(c) + " outside 0.0..=1.0; publish a valid value"};
    case Check::Finite:
      if (std::isfinite(real)) return support::Unit{};
      return support::Err{prefix(c) + " must be finite; publish a valid value"};
    case Check::Pattern: {
      // Two separate demands: at least one byte is set, and no byte is unknown. The bytes 0, 4, 0,
      // 5 pass; 0, 0, 0, 0 fails the first, and 0, 4, 1, 0 fails the second.
      bool any = false, known = true;
      for (int i = 0; i < 4; ++i) {
        const std::uint8_t style = record[c.offset + i];
        any = any || style != 0;
        known = known && (style == 0 || style == 4 || style == 5);
      }
      if (any && known) return support::Unit{};
      return support::Err{
          std::string("BorderPattern.styles must contain a dash or dot and no other patterns")};
    }
  }
  return support::Unit{};
}

}  // namespace

support::Status<std::string> check_record_fields(std::uint32_t table, const std::uint8_t* record) {
  for (const FieldCheck& c : kChecks) {
    // Relies on the list being sorted by table. For table 14 the rows of 6, 12 and 13 are passed
    // over, its single row is checked, and the first row of 15 ends the loop. A row added after a
    // higher table's rows would never be reached, and its field would go unchecked without any
    // error.
    if (c.table < table) continue;
    if (c.table > table) break;
    SUPPORT_TRY_STATUS(check_field(c, record));
  }
  return support::Unit{};
}

}  // namespace telso
