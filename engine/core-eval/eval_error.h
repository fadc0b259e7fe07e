// EvalError: the failure the plan machine raises, its kinds by number and its
// debug text. Seams that only classify a failure pass an EvalFault (the kind
// and the byte offset); the full record travels where the text is needed.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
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

// Where within a resource question an evaluation failed.
struct QuestionSite {
  enum class Tag : std::uint64_t {
    Gate = 0,
    Argument = 1,
    List = 2,
    Key = 3,
    PageKey = 4,
    Continuation = 5
  };
  Tag tag = Tag::Gate;
  std::uint64_t argument = 0;  // Argument only
  friend bool operator==(const QuestionSite&, const QuestionSite&) = default;
};

// Which plan body was being read.
struct ReaderSite {
  enum class Tag : std::uint32_t { Derive = 0, Binding = 1, Resource = 2, Region = 3 };
  Tag tag = Tag::Derive;
  std::uint64_t index = 0;  // the derive row, binding, resource or region number
  friend bool operator==(const ReaderSite&, const ReaderSite&) = default;
};

// The machine's error record: the kind and the kind's fields. Fields a kind
// does not have stay at their defaults. Only Question and Reader own
// anything (the nested cause); the texts are engine constants.
struct EvalError {
  EvalErrorKind kind = EvalErrorKind::None;
  std::optional<std::uint64_t> pc;  // the failing instruction's byte offset in its body
  // op (TypeMismatch), slot (WriteNotDeclared, SlotValue), index (BadParam,
  // BadField), depth (BadScope), target (BadJump), argument
  // (NonFiniteSourceArgument), expected (Arity).
  std::uint64_t detail = 0;
  bool flag = false;      // non_finite (RangeCount), typed (SlotValue)
  std::string_view text;  // Constraint, MissingCapability
  QuestionSite question;
  ReaderSite reader;
  std::shared_ptr<const EvalError> cause;  // Question, Reader

  EvalFault fault() const { return EvalFault{kind, pc}; }
};

// The error of the instruction at `pc` with its one number field.
inline EvalError eval_error_at(EvalErrorKind kind, std::uint64_t pc, std::uint64_t detail = 0) {
  EvalError e;
  e.kind = kind;
  e.pc = pc;
  e.detail = detail;
  return e;
}

namespace eval_error_detail {
inline void append_number(std::string& out, std::uint64_t n) {
  out += std::to_string(n);
}
inline void append_site(std::string& out, const QuestionSite& site) {
  constexpr std::string_view names[] = {"Gate", "Argument", "List",
                                        "Key",  "PageKey",  "Continuation"};
  const auto i = static_cast<std::size_t>(site.tag);
  out += i < std::size(names) ? names[i] : std::string_view("?");
  if (site.tag == QuestionSite::Tag::Argument) {
    out += '(';
    append_number(out, site.argument);
    out += ')';
  }
}
inline void append_site(std::string& out, const ReaderSite& site) {
  switch (site.tag) {
    case ReaderSite::Tag::Derive:
      out += "Derive(DerivesId(";
      append_number(out, site.index);
      out += "))";
      return;
    case ReaderSite::Tag::Binding:
      out += "Binding(BindingsId(";
      append_number(out, site.index);
      out += "))";
      return;
    case ReaderSite::Tag::Resource:
      out += "Resource(";
      break;
    case ReaderSite::Tag::Region:
      out += "Region(";
      break;
  }
  append_number(out, site.index);
  out += ')';
}
}  // namespace eval_error_detail

// The structured debug text, e.g. TypeMismatch { pc: 4, op: 15 } or
// Question { site: Key, cause: NoResult }. Opcodes are written as their
// byte in decimal.
inline void describe_eval_error(const EvalError& e, std::string& out) {
  using eval_error_detail::append_number;
  const auto name = eval_error_kind_name(e.kind);
  if (!name) {
    out += "None";
    return;
  }
  out += *name;
  const auto field = [&out](std::string_view label, bool first) {
    out += first ? " { " : ", ";
    out += label;
    out += ": ";
  };
  const auto pc = [&](bool first) {
    field("pc", first);
    append_number(out, e.pc.value_or(0));
  };
  const auto number = [&](std::string_view label) {
    field(label, false);
    append_number(out, e.detail);
  };
  const auto boolean = [&](std::string_view label) {
    field(label, false);
    out += e.flag ? "true" : "false";
  };
  switch (e.kind) {
    case EvalErrorKind::Question:
    case EvalErrorKind::Reader:
      field("site", true);
      if (e.kind == EvalErrorKind::Question)
        eval_error_detail::append_site(out, e.question);
      else
        eval_error_detail::append_site(out, e.reader);
      field("cause", false);
      if (e.cause)
        describe_eval_error(*e.cause, out);
      else
        out += "None";
      break;
    case EvalErrorKind::NonFiniteSourceArgument:
      field("pc", true);
      if (e.pc) {
        out += "Some(";
        append_number(out, *e.pc);
        out += ')';
      } else {
        out += "None";
      }
      number("argument");
      break;
    case EvalErrorKind::TypeMismatch:
      pc(true);
      number("op");
      break;
    case EvalErrorKind::WriteNotDeclared:
      pc(true);
      number("slot");
      break;
    case EvalErrorKind::BadParam:
    case EvalErrorKind::BadField:
      pc(true);
      number("index");
      break;
    case EvalErrorKind::BadScope:
      pc(true);
      number("depth");
      break;
    case EvalErrorKind::BadJump:
      pc(true);
      number("target");
      break;
    case EvalErrorKind::RangeCount:
      pc(true);
      boolean("non_finite");
      break;
    case EvalErrorKind::Arity:
      pc(true);
      number("expected");
      break;
    case EvalErrorKind::NoResult:
      return;
    case EvalErrorKind::Constraint:
      out += "(\"";
      out += e.text;
      out += "\")";
      return;
    case EvalErrorKind::SlotValue:
      field("slot", true);
      append_number(out, e.detail);
      boolean("typed");
      break;
    case EvalErrorKind::MissingCapability:
      pc(true);
      field("capability", false);
      out += '"';
      out += e.text;
      out += '"';
      break;
    default:
      pc(true);
      break;
  }
  out += " }";
}

inline std::string eval_error_debug(const EvalError& e) {
  std::string out;
  describe_eval_error(e, out);
  return out;
}

}  // namespace telso
