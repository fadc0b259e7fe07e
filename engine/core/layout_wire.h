// The layout section of the translation wire (LAY1 / LAY2): one typed record
// per element slot with its kind, parent, viewport and style.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/style_declarations.h"
#include "support/result.h"

namespace telso {

inline constexpr std::uint32_t kNoParentSlot = 0xFFFFFFFF;

struct LayoutSlotRecord {
  bool has_parent = false;
  std::uint32_t parent = 0;
  std::int32_t viewport_width = 0;                     // 1/64 pt
  std::int32_t viewport_height = 0;                    // 1/64 pt
  std::uint32_t element_kind = 0;                      // 0..34
  std::shared_ptr<const StyleDeclarationTable> style;  // none writes an empty table
};

// The section bytes (tag and records) for `records`, checked as the reader
// checks them.
support::Result<std::vector<std::uint8_t>, CoreStatus> encode_layout_section(
    std::span<const LayoutSlotRecord> records);

support::Result<std::vector<LayoutSlotRecord>, CoreStatus> read_layout_section(
    std::span<const std::uint8_t> section, std::uint32_t slot_count);

}  // namespace telso
