// EvalErrorKind: the kinds of failure the plan machine raises, by number.
// The payload of each kind belongs to the machine; the seams between
// subsystems only pass the kind (and a byte offset where one applies).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

enum class EvalErrorKind : std::uint8_t {
  Question = 0,
  Reader = 1,
  NonFiniteSourceArgument = 2,
  Malformed = 3,
  StackUnderflow = 4,
  UnwrapNone = 5,
  TypeMismatch = 6,
  WriteNotDeclared = 7,
  BadParam = 8,
  BadScope = 9,
  BadField = 10,
  BadJump = 11,
  StringTooLong = 12,
  ValueTooLarge = 13,
  ValueTooDeep = 14,
  RangeCount = 15,
  PathParameter = 16,
  IterationLimit = 17,
  Arity = 18,
  CallDepth = 19,
  CallLimit = 20,
  NonFiniteKey = 21,
  NoResult = 22,
  Constraint = 23,
  SlotValue = 24,
  MissingCapability = 25,
  // The status byte of a run that did not fail.
  None = 255,
};

constexpr std::optional<std::string_view> eval_error_kind_name(EvalErrorKind k) {
  constexpr std::string_view names[] = {
      "Question",
      "Reader",
      "NonFiniteSourceArgument",
      "Malformed",
      "StackUnderflow",
      "UnwrapNone",
      "TypeMismatch",
      "WriteNotDeclared",
      "BadParam",
      "BadScope",
      "BadField",
      "BadJump",
      "StringTooLong",
      "ValueTooLarge",
      "ValueTooDeep",
      "RangeCount",
      "PathParameter",
      "IterationLimit",
      "Arity",
      "CallDepth",
      "CallLimit",
      "NonFiniteKey",
      "NoResult",
      "Constraint",
      "SlotValue",
      "MissingCapability",
  };
  const auto i = static_cast<std::uint8_t>(k);
  if (i >= std::size(names)) return std::nullopt;
  return names[i];
}

// A failed operation of the evaluation host or the machine: the kind and the
// byte offset of the instruction that was running, when there was one.
struct EvalFault {
  EvalErrorKind kind = EvalErrorKind::None;
  std::optional<std::uint64_t> pc;
  friend bool operator==(const EvalFault&, const EvalFault&) = default;
};

}  // namespace telso
