// Style conversion: a mount's ComputedStyle and kind into the LayoutStyle
// its layout node carries, with the scroll insets of scroll containers
// recorded on the way.
#pragma once

#include <cstdint>

#include "engine/core/computed_style.h"
#include "engine/core/core_status.h"
#include "layout/api/layout_style.h"
#include "support/result.h"

namespace telso {

class CoreLayoutDriver;

// Side-list keys the conversion and the mount style build read.
inline constexpr std::uint16_t kEntryLayoutTemplate = 0x8000 | 57;
inline constexpr std::uint16_t kEntryAspectRatio = 0x8000 | 67;
inline constexpr std::uint16_t kEntryTextTransform = 0x8000 | 71;
inline constexpr std::uint16_t kEntryGridColumn = 0x8000 | 72;
inline constexpr std::uint16_t kEntryGridRow = 0x8000 | 73;
inline constexpr std::uint16_t kEntrySafeArea = 0x8000 | 74;
inline constexpr std::uint16_t kEntryJustifyItems = 0x8000 | 84;
inline constexpr std::uint16_t kEntryFieldSizing = 0x8000 | 87;

// The entry of `key` in the sorted side list, or none.
const StyleValue* style_entry(const ComputedStyle& style, std::uint16_t key);

// Whether the node itself sets core style key `key`.
bool sets_key(const ComputedStyle& style, StyleKey key);

// Whether any length slot holds a style function (kinds 26 and 27): such
// styles are converted again when the root font or the environment changes.
bool style_uses_functions(const ComputedStyle& style);

// The whole conversion; the first refusal met is answered and nothing of
// the partial style survives. Needs an open layout session (calc records
// are interned in its store).
support::Result<LayoutStyle, CoreStatus> convert_layout_style(CoreLayoutDriver& driver,
                                                              std::uint32_t kind,
                                                              const ComputedStyle& style);

// What a length slot is: its fallback when a style function answers none
// (auto for sizes and insets, 0 pt for the rest), whether it may be
// negative (margins and insets), and which edge-relative kinds it takes.
enum class LengthSlot : std::uint8_t {
  Size,
  Inset,
  Gap,
  MarginTop,
  MarginRight,
  MarginBottom,
  MarginLeft,
  PaddingTop,
  PaddingRight,
  PaddingBottom,
  PaddingLeft,
};

// A converted slot; for a padding holding a style function reference, the
// evaluator's per-edge inset as well.
struct ConvertedLength {
  StyleLength length;
  bool applies = false;
  std::int32_t inset = 0;  // 1/64 pt
};

support::Result<ConvertedLength, CoreStatus> convert_length_slot(CoreLayoutDriver& driver,
                                                                 const StyleValue& slot,
                                                                 LengthSlot role);

}  // namespace telso
