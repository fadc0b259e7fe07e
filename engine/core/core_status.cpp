/*
 * Turns a status byte into debug text through two name tables laid end to end: bytes 0 to 14 index
 * the first, and 15 to 34 the second after subtracting its size.
 */
#include "engine/core/core_status.h"

#include <array>
#include <string_view>

#include "support/check.h"

namespace telso {
namespace {

// Indexed by the raw byte, so the order must follow LayoutRefusalReason.
constexpr std::array<std::string_view, 15> kReasonNames = {
    "GridTrackLimit",
    "WritingMode",
    "PositionedBlockAlignment",
    "UnlinkedFlex",
    "UnlinkedGrid",
    "UnlinkedInline",
    "UnlinkedColumns",
    "UnlinkedSolver",
    "Space",
    "Fragmentation",
    "Length",
    "Leaf",
    "Node",
    "FontRange",
    "ReverseScroll",
};

// Entry i names status 15 + i: StaleSlot is 31, so it sits at index 16.
constexpr std::array<std::string_view, 20> kKindNames = {
    "DivByZero",           "CycleDetected",   "InvalidPhase",      "StepBudgetExceeded",
    "DepthBudgetExceeded", "InvalidOpcode",   "UnsupportedOpcode", "TypeMismatch",
    "StackUnderflow",      "OutOfBounds",     "AllocationRefused", "ResourceExhausted",
    "InvalidPlan",         "MalformedRecord", "MalformedStyle",    "IntegerOverflow",
    "StaleSlot",           "StaleBase",       "BudgetExceeded",    "StaleScope",
};

}  // namespace

std::string core_status_debug(CoreStatus status, bool alternate) {
  const auto byte = static_cast<std::uint8_t>(status);
  if (byte < kReasonNames.size()) {
    const std::string reason(kReasonNames[byte]);
    if (alternate) return "LayoutRefused(\n    " + reason + ",\n)";
    return "LayoutRefused(" + reason + ")";
  }
  // The subtraction can't wrap, since smaller bytes returned above. Success gives 255 - 15 = 240,
  // beyond the 20 names, and fails here.
  support::expect(byte - kReasonNames.size() < kKindNames.size(),
                  "internal error: entered unreachable code");
  return std::string(kKindNames[byte - kReasonNames.size()]);
}

}  // namespace telso
