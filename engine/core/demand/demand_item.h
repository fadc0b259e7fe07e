// DemandItem and DemandValue: one item of the demand graph and the tagged
// value it holds.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/core_status.h"

namespace telso {

struct DemandValue {
  enum Tag : std::uint8_t { kInteger = 0, kBoolean = 1, kFailure = 2 };
  std::uint8_t tag = kInteger;
  std::uint8_t byte = 0;                   // the boolean (0/1) or the failure's status
  std::array<std::uint8_t, 6> extra = {};  // carried with the value unchanged
  std::int64_t integer = 0;
  std::uint64_t stamp = 0;  // the phase counter at which the value last changed

  static DemandValue of_integer(std::int64_t v) { return {kInteger, 0, {}, v, 0}; }
  static DemandValue of_boolean(bool b) { return {kBoolean, std::uint8_t{b}, {}, 0, 0}; }
  static DemandValue failure(CoreStatus s) {
    return {kFailure, static_cast<std::uint8_t>(s), {}, 0, 0};
  }
  bool failed() const { return tag == kFailure; }
  CoreStatus status() const { return static_cast<CoreStatus>(byte); }
};

// Same tag and, for integers, the same integer, for booleans the same byte.
inline bool same_value(const DemandValue& a, const DemandValue& b) {
  if (a.tag != b.tag) return false;
  if (a.tag == DemandValue::kInteger) return a.integer == b.integer;
  if (a.tag == DemandValue::kBoolean) return a.byte == b.byte;
  return true;
}

enum class DemandOp : std::int64_t {
  Source = -1,
  Copy = 0,
  Add = 1,
  Divide = 2,
  Equal = 3,
  Select = 4,
  And = 5,
  Or = 6,
  Index = 7,  // and every larger number
};

// One end of a dependency edge: the reading item and its input slot.
struct DemandEdge {
  std::uint32_t item = 0;
  std::uint8_t slot = 0;
  friend bool operator==(const DemandEdge&, const DemandEdge&) = default;
};

struct DemandInputSlot {
  enum Link : std::uint64_t { kHead = 0, kAfter = 1, kEmpty = 2 };
  std::uint64_t link = kEmpty;
  DemandEdge previous;  // when linked after another edge
  bool next_present = false;
  DemandEdge next;
  std::uint32_t source = 0;
};

struct DemandRead {
  bool present = false;
  std::uint32_t item = 0;
  DemandValue value;
};

struct DemandItem {
  bool has_dependents = false;
  DemandEdge dependents_head;
  std::array<DemandInputSlot, 2> inputs;
  std::uint64_t retain = 0;
  DemandValue current;
  DemandValue published;
  std::array<DemandRead, 2> snapshot;  // the inputs that produced the published value
  // Words 0, 1 and 2 receive notices of kinds 1, 4 and 2; the others are
  // only tested for being set.
  std::array<std::uint32_t, 5> observers = {};
  bool evaluation_linked = false;
  std::uint64_t evaluation_turn = 0;
  std::uint32_t evaluation = 0;
  DemandOp op = DemandOp::Source;
  std::array<std::uint32_t, 3> operands = {};
  std::uint64_t visit_stamp = 0;
  std::uint8_t verdict = 2;  // 2: never visited
  std::uint64_t walk_turn = 0;
  std::uint64_t walk_sequence = 0;
  std::uint64_t changed_turn = 0;
  std::uint64_t observed_stamp = 0;
  std::uint8_t mirror = 0;
  std::array<std::uint32_t, 2> mirror_ids = {};
  std::uint64_t mirror_turn = 0;
  std::uint64_t journaled_turn = 0;  // saved into the undo log in this turn

  bool is_source() const { return op == DemandOp::Source; }
  bool observed() const {
    return (observers[0] | observers[1] | observers[2] | observers[3] | observers[4]) != 0;
  }
  bool has_published_inputs() const { return snapshot[0].present; }
};

}  // namespace telso
