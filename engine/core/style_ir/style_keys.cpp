/*
 * Answers what a style key carries from one constant table: a name, an optional registry id, a
 * storage form and an inheritance rule. The lookup checks the key, takes the row at key - 1 and
 * returns a copy with the key added. Rows do not hold their own key, so position is the only link
 * between a key and its data, and moving or inserting a row renumbers the keys after it. The table
 * is constant, so lookups need no set-up and no order of calls.
 */
#include "engine/core/style_ir/style_keys.h"

#include <array>

namespace telso {
namespace {

using S = StyleKeyStorage;
using I = StyleInheritance;
// Absence needs a value of its own because 0 is a real registry id, the one of width.
constexpr std::optional<std::uint8_t> kNoProperty = std::nullopt;

// Rows are filled by position, so the order of these fields must match the braces below. An array
// with fewer than 87 rows would still compile: the rest would get an empty name, no id, Value
// storage and no inheritance.
struct Row {
  // Views a string literal, so the copy handed out in StyleKeyInfo stays valid for the whole run.
  std::string_view name;
  // Follows an order unrelated to the keys: key 3 has id 75 while key 28 has id 6. Keys 9 and 10
  // have none, though the single paddings and gaps they are written into do.
  std::optional<std::uint8_t> registry_id;
  S storage;
  // Not a plain yes or no: key 62 uses Propagates and key 63 KeywordZero, so code that tests only
  // for Yes would miss both.
  I inheritance;
};

// clang-format off
constexpr std::array<Row, 87> kKeys = {{
    {"width", 0, S::Value, I::No},                      // 1
    {"height", 1, S::Value, I::No},                     // 2
    {"text_color", 75, S::ColourWords, I::Yes},         // 3
    {"font_size", 64, S::FontSize, I::Yes},             // 4
    {"direction", 42, S::Byte, I::Yes},                 // 5
    {"display", 31, S::Byte, I::No},                    // 6
    {"flex_direction", 14, S::Byte, I::No},             // 7
    {"align_items", 17, S::Byte, I::No},                // 8
    {"padding", kNoProperty, S::AllPaddings, I::No},    // 9
    {"gap", kNoProperty, S::BothGaps, I::No},           // 10
    {"edge extension", kNoProperty, S::Value, I::No},   // 11
    {"box_sizing", 32, S::Flag, I::No},                 // 12
    {"flex_shrink", 21, S::Float, I::No},               // 13
    {"position_type", 23, S::Byte, I::No},              // 14
    {"text_align", 68, S::Byte, I::Yes},                // 15
    {"font_weight", 65, S::Half, I::Yes},               // 16
    {"appearance", 146, S::Byte, I::No},                // 17
    {"flag", kNoProperty, S::Flag, I::No},              // 18
    {"top", 24, S::Value, I::No},                       // 19
    {"right", 25, S::Value, I::No},                     // 20
    {"bottom", 26, S::Value, I::No},                    // 21
    {"left", 27, S::Value, I::No},                      // 22
    {"flex_wrap", 15, S::Half, I::No},                  // 23
    {"row_gap", 28, S::Value, I::No},                   // 24
    {"column_gap", 29, S::Value, I::No},                // 25
    {"justify_content", 16, S::Half, I::No},            // 26
    {"align_content", 19, S::Half, I::No},              // 27
    {"padding_top", 6, S::Value, I::No},                // 28
    {"padding_right", 7, S::Value, I::No},              // 29
    {"padding_bottom", 8, S::Value, I::No},             // 30
    {"padding_left", 9, S::Value, I::No},               // 31
    {"min_width", 2, S::Value, I::No},                  // 32
    {"min_height", 3, S::Value, I::No},                 // 33
    {"max_width", 4, S::Value, I::No},                  // 34
    {"max_height", 5, S::Value, I::No},                 // 35
    {"border_width_top", 43, S::Float, I::No},          // 36
    {"border_width_right", 44, S::Float, I::No},        // 37
    {"border_width_bottom", 45, S::Float, I::No},       // 38
    {"border_width_left", 46, S::Float, I::No},         // 39
    {"border_style_top", 88, S::Byte, I::No},           // 40
    {"border_style_right", 89, S::Byte, I::No},         // 41
    {"border_style_bottom", 90, S::Byte, I::No},        // 42
    {"border_style_left", 91, S::Byte, I::No},          // 43
    {"align_self", 18, S::Half, I::No},                 // 44
    {"overflow_x", 33, S::Half, I::No},                 // 45
    {"overflow_y", 34, S::Half, I::No},                 // 46
    {"flex_grow", 20, S::Float, I::No},                 // 47
    {"flex_basis", 22, S::Value, I::No},                // 48
    {"margin_top", 10, S::Value, I::No},                // 49
    {"margin_right", 11, S::Value, I::No},              // 50
    {"margin_bottom", 12, S::Value, I::No},             // 51
    {"margin_left", 13, S::Value, I::No},               // 52
    {"line_height", 69, S::Float, I::Yes},              // 53
    {"keyword 54", kNoProperty, S::Byte, I::Yes},       // 54
    {"keyword 55", kNoProperty, S::Byte, I::Yes},       // 55
    {"font_family", 67, S::Half, I::Yes},               // 56
    {"grid template reference", kNoProperty, S::Entry, I::No},  // 57
    {"number", kNoProperty, S::Entry, I::Yes},          // 58
    {"line_clamp", 73, S::Entry, I::No},                // 59
    {"white_space", 77, S::Entry, I::Yes},              // 60
    {"text_overflow", 74, S::Entry, I::No},             // 61
    {"text_decoration_line", 71, S::Entry, I::Propagates},  // 62
    {"keyword 63", kNoProperty, S::Entry, I::KeywordZero},  // 63
    {"opacity", 48, S::Byte, I::No},                    // 64
    {"scroll_snap_type", 81, S::Entry, I::No},          // 65
    {"scroll_snap_align", 82, S::Entry, I::No},         // 66
    {"aspect_ratio", 30, S::Entry, I::No},              // 67
    {"overflow_wrap", 87, S::Entry, I::Yes},            // 68
    {"hyphens", 178, S::Entry, I::Yes},                 // 69
    {"text_wrap_style", 204, S::Entry, I::Yes},         // 70
    {"text_transform", 140, S::Entry, I::Yes},          // 71
    {"grid_column", 39, S::Entry, I::No},               // 72
    {"grid_row", 40, S::Entry, I::No},                  // 73
    {"safe_area", 242, S::Entry, I::No},                // 74
    {"scrollbar_width", 85, S::Entry, I::No},           // 75
    {"length 76", kNoProperty, S::Entry, I::No},        // 76
    {"length 77", kNoProperty, S::Entry, I::No},        // 77
    {"length 78", kNoProperty, S::Entry, I::No},        // 78
    {"length 79", kNoProperty, S::Entry, I::No},        // 79
    {"length 80", kNoProperty, S::Entry, I::No},        // 80
    {"length 81", kNoProperty, S::Entry, I::No},        // 81
    {"length 82", kNoProperty, S::Entry, I::No},        // 82
    {"length 83", kNoProperty, S::Entry, I::No},        // 83
    {"justify_items", 41, S::Entry, I::No},             // 84
    {"text_box_trim", 201, S::Entry, I::No},            // 85
    {"text_box_edge", 202, S::Entry, I::Yes},           // 86
    {"field_sizing", 80, S::Entry, I::No},              // 87
}};
// clang-format on

}  // namespace

// Returns the row by value, so callers never hold a reference into the table. Key 16, for example,
// reads kKeys[15] and gives font_weight with id 65, Half storage and inheritance Yes.
std::optional<StyleKeyInfo> style_key_info(StyleKey key) {
  // Both tests must come before the index: key 0 would give -1, and a key past the last row would
  // read outside the array. The upper test protects the access only while kStyleKeyLast is not
  // above the row count.
  if (key == 0 || key > kStyleKeyLast) return std::nullopt;
  const Row& row = kKeys[key - 1];
  // Filled by position as well, so this list has to follow the field order of StyleKeyInfo.
  return StyleKeyInfo{key, row.name, row.registry_id, row.storage, row.inheritance};
}

}  // namespace telso
