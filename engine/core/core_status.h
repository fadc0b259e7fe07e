// CoreStatus: the one status byte that every step of the engine core answers.
#pragma once

#include <cstdint>
#include <string>

namespace telso {

// Values 0 to 14 carry the layout driver's refusal reason in the byte itself;
// 15 and up are the core's own error kinds; 255 is success.
enum class CoreStatus : std::uint8_t {
  DivByZero = 15,
  CycleDetected = 16,
  InvalidPhase = 17,
  StepBudgetExceeded = 18,
  DepthBudgetExceeded = 19,
  InvalidOpcode = 20,
  UnsupportedOpcode = 21,
  TypeMismatch = 22,
  StackUnderflow = 23,
  OutOfBounds = 24,
  AllocationRefused = 25,
  ResourceExhausted = 26,
  InvalidPlan = 27,
  MalformedRecord = 28,
  MalformedStyle = 29,
  IntegerOverflow = 30,
  StaleSlot = 31,
  StaleBase = 32,
  BudgetExceeded = 33,
  StaleScope = 34,
  Success = 255,
};

enum class LayoutRefusalReason : std::uint8_t {
  GridTrackLimit = 0,
  WritingMode = 1,
  PositionedBlockAlignment = 2,
  UnlinkedFlex = 3,
  UnlinkedGrid = 4,
  UnlinkedInline = 5,
  UnlinkedColumns = 6,
  UnlinkedSolver = 7,
  Space = 8,
  Fragmentation = 9,
  Length = 10,
  Leaf = 11,
  Node = 12,
  FontRange = 13,
  ReverseScroll = 14,
};

constexpr bool is_success(CoreStatus s) {
  return s == CoreStatus::Success;
}

constexpr CoreStatus layout_refused(LayoutRefusalReason reason) {
  return static_cast<CoreStatus>(static_cast<std::uint8_t>(reason));
}

constexpr bool is_layout_refusal(CoreStatus s) {
  return static_cast<std::uint8_t>(s) < 15;
}

// The debug text of a failure: the kind's name, or "LayoutRefused(Reason)";
// `alternate` gives the multi-line form of the one-field tuple. Formatting
// success, or a byte the core never produces, is a broken invariant.
std::string core_status_debug(CoreStatus status, bool alternate = false);

}  // namespace telso
