// CodeError: why one bytecode body of a plan was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telso {

// Carries one refusal as a flat record: kind selects which of the later fields mean anything, and
// the others keep their defaults. The factories keep to this by starting from make() and filling
// in just the fields of their kind, so the defaulted comparison over all fields finds two errors
// of the same cause equal. For example, bad_jump(12, 90) sets pc to 12 and target to 90, while
// byte, index and value stay 0. The empty and no_return forms leave pc at 0. table and name are
// views, so the text behind them must outlive the error.
struct CodeError {
  enum class Kind : uint8_t {
    Empty = 0,
    Truncated = 1,
    UnknownOpcode = 2,
    NonFinite = 3,
    BadIndex = 4,
    BadEnum = 5,
    NoReturn = 6,
    BadJump = 7,
  };

  Kind kind = Kind::Empty;
  size_t pc = 0;
  uint8_t byte = 0;        // UnknownOpcode
  std::string_view table;  // BadIndex
  uint32_t index = 0;      // BadIndex
  std::string_view name;   // BadEnum
  uint8_t value = 0;       // BadEnum
  uint32_t target = 0;     // BadJump

  static CodeError make(Kind kind, size_t pc = 0) {
    CodeError e;
    e.kind = kind;
    e.pc = pc;
    return e;
  }
  static CodeError empty() { return make(Kind::Empty); }
  static CodeError truncated(size_t pc) { return make(Kind::Truncated, pc); }
  static CodeError unknown_opcode(size_t pc, uint8_t byte) {
    CodeError e = make(Kind::UnknownOpcode, pc);
    e.byte = byte;
    return e;
  }
  static CodeError non_finite(size_t pc) { return make(Kind::NonFinite, pc); }
  static CodeError bad_index(size_t pc, std::string_view table, uint32_t index) {
    CodeError e = make(Kind::BadIndex, pc);
    e.table = table;
    e.index = index;
    return e;
  }
  static CodeError bad_enum(size_t pc, std::string_view name, uint8_t value) {
    CodeError e = make(Kind::BadEnum, pc);
    e.name = name;
    e.value = value;
    return e;
  }
  static CodeError no_return() { return make(Kind::NoReturn); }
  static CodeError bad_jump(size_t pc, uint32_t target) {
    CodeError e = make(Kind::BadJump, pc);
    e.target = target;
    return e;
  }

  friend bool operator==(const CodeError&, const CodeError&) = default;
};

// Appends the structured text form, e.g. UnknownOpcode { pc: 0, byte: 200 }.
void describe_code_error(const CodeError& error, std::string& out);
std::string to_string(const CodeError& error);

}  // namespace telso
