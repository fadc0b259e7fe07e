/*
 * Tests the fields of one side-table record against a fixed list of rules and answers with a
 * message for the first field that breaks its rule. check_record_fields picks the rules of the
 * record's table out of kChecks, and check_field reads four bytes at each rule's offset and judges
 * them as an integer, a float or four separate bytes. The list must stay sorted by table and
 * offset, because the walk stops at the first rule of a later table; a compile-time check holds it
 * to that. Nothing is stored between calls.
 */
#include "scene/field_checks.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "scene/records.h"
#include "scene/scene_tables.h"

namespace telso {
namespace {

using namespace scene_row;

// Tells check_field how to read a field's four bytes and which test to apply. Only Range uses the
// limits in the rule; the other kinds have their bounds written into the switch, so their rows in
// kChecks carry 0 for both limits. A new kind needs a case there, or its fields would pass
// unchecked.
enum class Check : std::uint8_t {
  Range,              // u32 in lo..=hi
  FiniteNotNegative,  // f32, both zeros pass
  UnitInterval,       // f32 in 0.0..=1.0
  Finite,             // f32
  Pattern,            // four style bytes, each 0, 4 or 5, not all 0
};

// One rule for one field. The offset counts bytes from the start of the record, and coming from
// offsetof it follows the struct when members move. A field with no rule in the list is accepted
// with whatever value it has.
struct FieldCheck {
  SceneTable table;
  std::size_t offset;
  // Used only in the message, so it has no effect on which bytes are read.
  const char* field;
  // Both limits are inclusive.
  std::uint32_t lo;
  std::uint32_t hi;
  // Range is the default, so a row that gives just two limits is an integer check.
  Check check = Check::Range;
};

// Sorted by table, then by offset within a table.
constexpr FieldCheck kChecks[] = {
    {SceneTable::Entry, offsetof(Entry, presentation), "presentation", 0, 4},
    {SceneTable::Entry, offsetof(Entry, column), "column", 0, 3},
    {SceneTable::Heading, offsetof(Heading, level), "level", 1, 6},
    {SceneTable::TextStyle, offsetof(TextStyle, weight), "weight", 0, 1000},
    {SceneTable::TextStyle, offsetof(TextStyle, alignment), "alignment", 0, 5},
    {SceneTable::TextStyle, offsetof(TextStyle, own_weight), "own_weight", 0, 1},
    {SceneTable::TextStyle, offsetof(TextStyle, line_height_set), "line_height_set", 0, 1},
    {SceneTable::TextStyle, offsetof(TextStyle, overflow), "overflow", 0, 1},
    {SceneTable::TextStyle, offsetof(TextStyle, whitespace), "whitespace", 0, 4},
    {SceneTable::TextStyle, offsetof(TextStyle, slant), "slant", 0, 1},
    {SceneTable::TextStyle, offsetof(TextStyle, numeric), "numeric", 0, 1},
    {SceneTable::TextStyle, offsetof(TextStyle, decoration), "decoration", 0, 3},
    {SceneTable::TextStyle, offsetof(TextStyle, direction), "direction", 0, 2},
    {SceneTable::TextStyle, offsetof(TextStyle, hyphens), "hyphens", 0, 2},
    {SceneTable::TextStyle, offsetof(TextStyle, trim), "trim", 0, 3},
    {SceneTable::TextStyle, offsetof(TextStyle, edge), "edge", 0, 6},
    {SceneTable::ImageSource, offsetof(ImageSource, kind), "kind", 0, 2},
    {SceneTable::ImageStyle, offsetof(ImageStyle, fit), "fit", 0, 5},
    {SceneTable::ImageStyle, offsetof(ImageStyle, extend), "extend", 0, 15},
    {SceneTable::ImageStyle, offsetof(ImageStyle, tint), "tint", 0, 1},
    {SceneTable::ImageStyle, offsetof(ImageStyle, symbol_ink), "symbol_ink", 0, 255},
    {SceneTable::ImageStyle, offsetof(ImageStyle, symbol_rendering), "symbol_rendering", 0, 3},
    {SceneTable::ImageStyle, offsetof(ImageStyle, palette_count), "palette_count", 0, 3},
    {SceneTable::ImageStyle, offsetof(ImageStyle, palette_1_role), "palette_1_role", 0, 44},
    {SceneTable::ImageStyle, offsetof(ImageStyle, palette_2_role), "palette_2_role", 0, 44},
    {SceneTable::ImageStyle, offsetof(ImageStyle, palette_3_role), "palette_3_role", 0, 44},
    {SceneTable::FieldHints, offsetof(FieldHints, capitalization), "capitalization", 0, 3},
    {SceneTable::FieldHints, offsetof(FieldHints, keyboard), "keyboard", 0, 7},
    {SceneTable::FieldHints, offsetof(FieldHints, returnkey), "returnkey", 0, 5},
    {SceneTable::FieldHints, offsetof(FieldHints, content), "content", 0, 38},
    {SceneTable::FieldHints, offsetof(FieldHints, correction_off), "correction_off", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, spelling_off), "spelling_off", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, multiple), "multiple", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, markdown), "markdown", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, content_sizing), "content_sizing", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, substitutions_off), "substitutions_off", 0, 7},
    {SceneTable::FieldHints, offsetof(FieldHints, secure), "secure", 0, 1},
    {SceneTable::FieldHints, offsetof(FieldHints, coloured), "coloured", 0, 1},
    {SceneTable::Dialog, offsetof(Dialog, kind), "kind", 0, 3},
    {SceneTable::Dialog, offsetof(Dialog, commanded), "commanded", 0, 1},
    {SceneTable::Dialog, offsetof(Dialog, closedby), "closedby", 0, 2},
    {SceneTable::Dialog, offsetof(Dialog, has_detents), "has_detents", 0, 1},
    {SceneTable::Dialog, offsetof(Dialog, grabber), "grabber", 0, 2},
    {SceneTable::DialogPart, offsetof(DialogPart, part), "part", 1, 4},
    {SceneTable::DialogPart, offsetof(DialogPart, style), "style", 0, 2},
    {SceneTable::Invocation, offsetof(Invocation, command), "command", 1, 6},
    {SceneTable::Effect, offsetof(Effect, interactive), "interactive", 0, 1},
    {SceneTable::Effect, offsetof(Effect, disabled_styled), "disabled_styled", 0, 1},
    {SceneTable::SnapPort, offsetof(SnapPort, axes), "axes", 1, 3},
    {SceneTable::SnapPort, offsetof(SnapPort, mandatory), "mandatory", 0, 1},
    {SceneTable::SnapArea, offsetof(SnapArea, x_align), "x_align", 0, 3},
    {SceneTable::SnapArea, offsetof(SnapArea, y_align), "y_align", 0, 3},
    {SceneTable::Href, offsetof(Href, external), "external", 0, 1},
    {SceneTable::Href, offsetof(Href, springload), "springload", 0, 1},
    {SceneTable::Reorder, offsetof(Reorder, role), "role", 0, 2},
    {SceneTable::Chrome, offsetof(Chrome, bar), "bar", 0, 2},
    {SceneTable::Chrome, offsetof(Chrome, mode), "mode", 0, 2},
    {SceneTable::Chrome, offsetof(Chrome, large), "large", 0, 1},
    {SceneTable::Chrome, offsetof(Chrome, title_weight), "title_weight", 0, 1000},
    {SceneTable::Chrome, offsetof(Chrome, implicit_backgrounds), "implicit_backgrounds", 0, 3},
    {SceneTable::ViewportFit, offsetof(ViewportFit, cover), "cover", 0, 1},
    {SceneTable::Covered, offsetof(Covered, whole), "whole", 0, 1},
    {SceneTable::VideoMedia, offsetof(VideoMedia, fit), "fit", 0, 5},
    {SceneTable::Material, offsetof(Material, material), "material", 0, 36},
    {SceneTable::Material, offsetof(Material, group), "group", 0, 2},
    {SceneTable::Material, offsetof(Material, interactive), "interactive", 0, 2},
    {SceneTable::Material, offsetof(Material, tinted), "tinted", 0, 1},
    {SceneTable::Material, offsetof(Material, button_style), "button_style", 0, 12},
    {SceneTable::Material, offsetof(Material, control_size), "control_size", 0, 3},
    {SceneTable::TabBar, offsetof(TabBar, hidden), "hidden", 0, 1},
    {SceneTable::ColourScope, offsetof(ColourScope, scheme), "scheme", 0, 2},
    {SceneTable::ColourScope, offsetof(ColourScope, accent), "accent", 0, 2},
    {SceneTable::ColourScope, offsetof(ColourScope, caret), "caret", 0, 2},
    {SceneTable::ScrollExtent, offsetof(ScrollExtent, keyboard_dismissal), "keyboard_dismissal", 0,
     4},
    {SceneTable::PointerTarget, offsetof(PointerTarget, down), "down", 0, 1},
    {SceneTable::PointerTarget, offsetof(PointerTarget, motion), "motion", 0, 1},
    {SceneTable::PointerTarget, offsetof(PointerTarget, up), "up", 0, 1},
    {SceneTable::DragOffer, offsetof(DragOffer, has_pictures), "has_pictures", 0, 1},
    {SceneTable::DragOffer, offsetof(DragOffer, drag_start), "drag_start", 0, 1},
    {SceneTable::DragOffer, offsetof(DragOffer, drag_end), "drag_end", 0, 1},
    {SceneTable::DragOffer, offsetof(DragOffer, lift_shape), "lift_shape", 0, 1},
    {SceneTable::DragOffer, offsetof(DragOffer, lift_radius), "lift_radius", 0, 0,
     Check::FiniteNotNegative},
    {SceneTable::DragOffer, offsetof(DragOffer, lift_ground), "lift_ground", 0, 5},
    {SceneTable::DropTarget, offsetof(DropTarget, drag_enter), "drag_enter", 0, 1},
    {SceneTable::DropTarget, offsetof(DropTarget, drag_over), "drag_over", 0, 1},
    {SceneTable::DropTarget, offsetof(DropTarget, drag_leave), "drag_leave", 0, 1},
    {SceneTable::PressCue, offsetof(PressCue, cue), "cue", 1, 7},
    {SceneTable::ScrollEdge, offsetof(ScrollEdge, effect), "effect", 0, 3},
    {SceneTable::ScrollEdge, offsetof(ScrollEdge, soft), "soft", 0, 63},
    {SceneTable::ScrollEdge, offsetof(ScrollEdge, hard), "hard", 0, 63},
    {SceneTable::ScrollEdge, offsetof(ScrollEdge, hidden), "hidden", 0, 63},
    {SceneTable::Refresh, offsetof(Refresh, flags), "flags", 0, 3},
    {SceneTable::PressFeedback, offsetof(PressFeedback, opacity), "opacity", 0, 0,
     Check::UnitInterval},
    {SceneTable::PressFeedback, offsetof(PressFeedback, scale), "scale", 0, 0,
     Check::FiniteNotNegative},
    {SceneTable::PressFeedback, offsetof(PressFeedback, flags), "flags", 0, 15},
    {SceneTable::KeyframeAnim, offsetof(KeyframeAnim, flags), "flags", 0, 3},
    {SceneTable::TextSelection, offsetof(TextSelection, enabled), "enabled", 0, 1},
    {SceneTable::KeyboardHints, offsetof(KeyboardHints, flags), "flags", 0, 11},
    {SceneTable::ScrollPlacement, offsetof(ScrollPlacement, kind), "kind", 0, 1},
    {SceneTable::ScrollPlacement, offsetof(ScrollPlacement, total), "total", 0, 0, Check::Finite},
    {SceneTable::BorderPattern, offsetof(BorderPattern, styles), "styles", 0, 0, Check::Pattern},
    {SceneTable::SystemBars, offsetof(SystemBars, style), "style", 0, 3},
    {SceneTable::SystemBars, offsetof(SystemBars, visibility), "visibility", 0, 2},
    {SceneTable::SystemBars, offsetof(SystemBars, fade), "fade", 0, 1},
};

// Compares each rule with the one before it. Equal offsets within a table count as out of order,
// so a field listed twice is rejected as well. With Heading's level placed ahead of Entry's
// column, the first rule's table would be the greater and the answer false.
constexpr bool checks_in_row_order() {
  for (std::size_t i = 1; i < std::size(kChecks); ++i) {
    const FieldCheck& a = kChecks[i - 1];
    const FieldCheck& b = kChecks[i];
    if (a.table > b.table || (a.table == b.table && a.offset >= b.offset)) return false;
  }
  return true;
}
// A misplaced rule stops the build. Without this, a rule sitting behind one of a later table would
// never be reached by check_record_fields, and its field would go unchecked with no sign of it.
static_assert(checks_in_row_order(), "checks sorted by table, then by field offset");

// A scoped enum does not convert by itself, and both the table lookup by name and the comparison
// with the caller's table number need the plain integer.
std::uint32_t table_of(const FieldCheck& c) {
  return static_cast<std::uint32_t>(c.table);
}

// Starts a message with the table's name, a dot and the field's name, so the reader can tell which
// value to correct.
std::string prefix(const FieldCheck& c) {
  return std::string(scene_table_name(table_of(c))) + "." + c.field;
}

// Returns nothing when the field passes and the message when it fails. The record must hold at
// least four bytes from the rule's offset on, since no length is passed in to test against.
std::optional<std::string> check_field(const FieldCheck& c, const std::uint8_t* record) {
  std::uint32_t word = 0;
  float real = 0;
  // The same four bytes are copied out both as an integer and as a float, and each case uses the
  // one it needs. Copying avoids any demand on the record's alignment and keeps the
  // reinterpretation well defined.
  std::memcpy(&word, record + c.offset, 4);
  std::memcpy(&real, record + c.offset, 4);
  switch (c.check) {
    case Check::Range:
      // The word is unsigned, so a stored -1 reads as 4294967295 and fails the upper limit. For
      // Heading's level, with limits 1 and 6, the values 1 and 6 pass while 0 and 7 give a message
      // ending in "outside 1..=6; publish a valid value".
      if (word >= c.lo && word <= c.hi) return std::nullopt;
      return prefix(c) + " outside " + std::to_string(c.lo) + "..=" + std::to_string(c.hi) +
             "; publish a valid value";
    case Check::FiniteNotNegative:
      // isfinite turns away NaN and both infinities. Negative zero passes because it compares
      // equal to zero.
      if (std::isfinite(real) && real >= 0) return std::nullopt;
      return prefix(c) + " must be finite and non-negative; publish a valid value";
    case Check::UnitInterval:
      // Needs no separate finite test: NaN fails both comparisons and each infinity fails one of
      // them.
      if (real >= 0.0f && real <= 1.0f) return std::nullopt;
      return prefix(c) + " outside 0.0..=1.0; publish a valid value";
    case Check::Finite:
      // Negative numbers are accepted here, unlike in the non-negative check.
      if (std::isfinite(real)) return std::nullopt;
      return prefix(c) + " must be finite; publish a valid value";
    case Check::Pattern: {
      bool any = false, known = true;
      // Looks at the bytes one by one, so the result does not depend on byte order. Styles 4, 0,
      // 0, 5 pass; four zeros fail because none is set, and 4, 1, 0, 0 fail because 1 is not an
      // accepted style.
      for (int i = 0; i < 4; ++i) {
        const std::uint8_t style = record[c.offset + i];
        any = any || style != 0;
        known = known && (style == 0 || style == 4 || style == 5);
      }
      if (any && known) return std::nullopt;
      // The field name is written out because BorderPattern.styles is the only rule of this kind.
      // A second Pattern rule would need the text built from the rule instead.
      return std::string("BorderPattern.styles must contain a dash or dot and no other patterns");
    }
  }
  // Every case above returns, so this is reached only for a kind the switch does not list.
  return std::nullopt;
}

}  // namespace

// The first failure ends the walk, so a record with several bad fields reports just the one at the
// lowest offset. A table with no rules in the list succeeds without its record being read.
support::Status<std::string> check_record_fields(std::uint32_t table, const std::uint8_t* record) {
  for (const FieldCheck& c : kChecks) {
    if (table_of(c) < table) continue;
    // The sort order means no later rule can belong to this table.
    if (table_of(c) > table) break;
    // The message is moved out, as the optional holding it ends with this statement.
    if (auto failure = check_field(c, record)) return support::Err{std::move(*failure)};
  }
  return support::Unit{};
}

}  // namespace telso
