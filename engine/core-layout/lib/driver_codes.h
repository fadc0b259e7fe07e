// The codes the driver reads and writes by number: display and position
// values of the layout tree's style record, and the engine node kinds
// (mount kinds) the driver treats by role.
#pragma once

#include <cstdint>

namespace telso {

// `LayoutStyle::display`, in the layout tree's numbering.
inline constexpr std::uint8_t kDisplayNone = 1;
inline constexpr std::uint8_t kDisplayBlock = 2;
inline constexpr std::uint8_t kDisplayInlineBlock = 4;
inline constexpr std::uint8_t kDisplayFlex = 5;
inline constexpr std::uint8_t kDisplayGrid = 7;
inline constexpr std::uint8_t kDisplayTableGrid = 11;  // written only by the table pass

// `LayoutStyle::position_type`.
inline constexpr std::uint8_t kPositionAbsolute = 2;

// Mount kinds.
inline constexpr std::uint32_t kKindCompoundContent = 7;
inline constexpr std::uint32_t kKindCaption = 16;
inline constexpr std::uint32_t kKindCell = 21;

}  // namespace telso
