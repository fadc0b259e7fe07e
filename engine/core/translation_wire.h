// T3MP: the translation wire that gives every element slot its text, with
// an optional layout section (version 2).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/layout_wire.h"
#include "support/result.h"

namespace telso {

// An item of the wire: a text, or an 8-byte number (the writer writes texts
// only; a store of a number is refused when the program runs).
using TranslationItem = std::variant<std::string, double>;

// The handlers a consumer runs the program with, indexed by opcode; the
// engine's table holds push (0) and store (1).
inline constexpr std::size_t kEngineTranslationHandlers = 2;

struct TranslationWire {
  std::vector<TranslationItem> items;
  std::vector<std::uint8_t> slots;                      // one byte per slot, all 1
  std::vector<std::uint8_t> instructions;               // 5 bytes each
  std::optional<std::vector<LayoutSlotRecord>> layout;  // version 2 only
};

// Items, the item of every slot and optionally one layout record per slot.
support::Result<std::vector<std::uint8_t>, CoreStatus> write_translation_wire(
    std::span<const std::string> items, std::span<const std::uint64_t> slot_items,
    const std::vector<LayoutSlotRecord>* records = nullptr);

support::Result<TranslationWire, CoreStatus> read_translation_wire(
    std::span<const std::uint8_t> bytes, std::size_t handler_count = kEngineTranslationHandlers);

// A version 1 wire with `records` appended as its layout section (version 2).
support::Result<std::vector<std::uint8_t>, CoreStatus> write_layout_section(
    std::span<const std::uint8_t> wire, std::span<const LayoutSlotRecord> records);

// Runs the program of a read wire with the engine's push and store handlers:
// each store hands (slot, text) to `store`, whose failure is answered as is.
// More than `step_budget` instructions answer 18.
using SlotTextSink = std::function<CoreStatus(std::uint32_t slot, std::string_view text)>;
CoreStatus run_translation_program(const TranslationWire& wire, std::uint64_t step_budget,
                                   const SlotTextSink& store);

}  // namespace telso
