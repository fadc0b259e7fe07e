/*
 * Writes, reads and runs a small bytecode that hands texts to numbered slots. The writer emits a
 * push and a store per slot; the reader checks the lengths, items and instructions before it
 * returns a wire; the runner then walks the instructions with a stack. A layout section is added
 * to a finished version 1 wire, which is first read back in full, and makes it version 2. Failures
 * come back as status codes, and the first one ends the work.
 */
#include "engine/core/translation_wire.h"

#include <algorithm>
#include <bit>

#include "engine/core/wire_bytes.h"
#include "support/unicode.h"

namespace telso {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', '3', 'M', 'P'};
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kInstructionBytes = 5;
constexpr std::uint8_t kTextItem = 1;
constexpr std::uint8_t kNumberItem = 2;

enum Opcode : std::uint8_t { kPush = 0, kStore = 1, kPlain = 2, kJump = 3, kPlainToo = 4 };

struct Instruction {
  std::uint8_t opcode;
  std::uint32_t operand;
};

// The caller keeps `i` below the instruction count, so the five bytes are there and both reads
// succeed. Braces evaluate left to right, which reads the opcode before the operand.
Instruction instruction_at(std::span<const std::uint8_t> code, std::size_t i) {
  WireCursor c(code.subspan(i * kInstructionBytes, kInstructionBytes));
  return {*c.u8(), *c.u32()};
}

support::Result<std::vector<TranslationItem>, CoreStatus> read_items(
    std::span<const std::uint8_t> section) {
  const auto refused = support::Err{CoreStatus::InvalidPlan};
  std::vector<TranslationItem> items;
  WireCursor c(section);
  while (!c.at_end()) {
    const std::uint8_t tag = *c.u8();
    if (tag == kTextItem) {
      const auto length = c.u32();
      if (!length) return refused;
      const auto text = c.bytes(*length);
      if (!text || !support::is_valid_utf8(as_text(*text))) return refused;
      items.emplace_back(std::string(as_text(*text)));
    } else if (tag == kNumberItem) {
      const auto bits = c.u64();
      if (!bits) return refused;
      items.emplace_back(std::bit_cast<double>(*bits));
    } else {
      return refused;
    }
  }
  return items;
}

}  // namespace

support::Result<std::vector<std::uint8_t>, CoreStatus> write_translation_wire(
    std::span<const std::string> items, std::span<const std::uint64_t> slot_items,
    const std::vector<LayoutSlotRecord>* records) {
  if (records && records->size() != slot_items.size()) return support::Err{CoreStatus::InvalidPlan};
  std::uint64_t item_bytes = 0;
  for (const std::string& item : items) item_bytes += 5 + std::uint64_t{item.size()};
  const std::uint64_t slots = slot_items.size();
  // `slots` is bounded first, so 10 * slots cannot wrap in 64 bits. The limits come from the
  // header's 32-bit length fields.
  if (item_bytes > UINT32_MAX || slots > UINT32_MAX || 10 * slots > UINT32_MAX) {
    return support::Err{CoreStatus::OutOfBounds};
  }
  WireWriter w;
  // Each slot takes 1 mark byte and 10 code bytes. One text "Go" in one slot makes 20 + 7 + 1 + 10
  // = 38 bytes.
  w.bytes().reserve(kHeaderBytes + item_bytes + 11 * slots);
  w.append(std::span<const std::uint8_t>(kMagic));
  w.u32(1);
  w.u32(static_cast<std::uint32_t>(item_bytes));
  w.u32(static_cast<std::uint32_t>(slots));
  w.u32(static_cast<std::uint32_t>(10 * slots));
  for (const std::string& item : items) {
    w.u8(kTextItem);
    w.u32(static_cast<std::uint32_t>(item.size()));
    w.append(item);
  }
  for (std::uint64_t i = 0; i < slots; ++i) w.u8(1);
  for (std::uint64_t i = 0; i < slots; ++i) {
    // An index past the items would make a wire the reader refuses.
    if (slot_items[i] >= items.size()) return support::Err{CoreStatus::OutOfBounds};
    w.u8(kPush);
    w.u32(static_cast<std::uint32_t>(slot_items[i]));
    w.u8(kStore);
    w.u32(static_cast<std::uint32_t>(i));
  }
  std::vector<std::uint8_t> wire = w.take();
  if (!records) return wire;
  return write_layout_section(wire, *records);
}

support::Result<TranslationWire, CoreStatus> read_translation_wire(
    std::span<const std::uint8_t> bytes, std::size_t handler_count) {
  const auto refused = support::Err{CoreStatus::InvalidPlan};
  WireCursor c(bytes);
  const auto magic = c.bytes(4);
  const auto version = c.u32();
  if (!magic || !version || !std::equal(magic->begin(), magic->end(), kMagic)) return refused;
  if (*version != 1 && *version != 2) return refused;
  // Eight bytes are read by now; this check is what lets the next three reads be dereferenced
  // untested.
  if (bytes.size() < kHeaderBytes) return refused;
  const std::uint64_t item_length = *c.u32();
  const std::uint64_t slot_length = *c.u32();
  const std::uint64_t code_length = *c.u32();
  // Each length is compared with what the earlier ones leave, so no subtraction goes below zero
  // and the three section reads below cannot run short.
  if (item_length > c.remaining()) return refused;
  if (slot_length > c.remaining() - item_length) return refused;
  if (code_length > c.remaining() - item_length - slot_length) return refused;
  const std::uint64_t program_end = kHeaderBytes + item_length + slot_length + code_length;
  // Version 1 must end with its code; in version 2 the remaining bytes are the layout section.
  if (*version == 1 && program_end != bytes.size()) return refused;
  if (code_length % kInstructionBytes != 0) return refused;
  const auto item_section = *c.bytes(item_length);
  const auto slot_section = *c.bytes(slot_length);
  const auto code = *c.bytes(code_length);
  if (!std::all_of(slot_section.begin(), slot_section.end(),
                   [](std::uint8_t b) { return b == 1; })) {
    return refused;
  }
  auto items = read_items(item_section);
  if (!items.ok()) return support::Err{items.error()};
  const std::size_t instruction_count = code_length / kInstructionBytes;
  for (std::size_t i = 0; i < instruction_count; ++i) {
    const Instruction in = instruction_at(code, i);
    // Opcodes above 4 are unknown, while known ones past the handler count are unsupported: with
    // two handlers, 5 gives InvalidOpcode and 3 gives UnsupportedOpcode.
    if (in.opcode > kPlainToo) return support::Err{CoreStatus::InvalidOpcode};
    if (in.opcode >= handler_count) return support::Err{CoreStatus::UnsupportedOpcode};
    bool in_range = false;
    // What the operand is checked against depends on the opcode: the items, the slots, the
    // instructions for a jump, or plain 0.
    switch (in.opcode) {
      case kPush:
        in_range = in.operand < items->size();
        break;
      case kStore:
        in_range = in.operand < slot_length;
        break;
      case kJump:
        in_range = in.operand < instruction_count;
        break;
      default:
        in_range = in.operand == 0;
        break;
    }
    if (!in_range) return support::Err{CoreStatus::OutOfBounds};
  }
  TranslationWire wire;
  if (*version == 2) {
    auto layout =
        read_layout_section(bytes.subspan(program_end), static_cast<std::uint32_t>(slot_length));
    if (!layout.ok()) return support::Err{layout.error()};
    wire.layout = std::move(layout).value();
  }
  wire.items = std::move(items).value();
  wire.slots.assign(slot_section.begin(), slot_section.end());
  wire.instructions.assign(code.begin(), code.end());
  return wire;
}

support::Result<std::vector<std::uint8_t>, CoreStatus> write_layout_section(
    std::span<const std::uint8_t> wire, std::span<const LayoutSlotRecord> records) {
  // Reading with the default handler count means that only push and store instructions are
  // accepted here.
  auto read = read_translation_wire(wire);
  if (!read.ok()) return support::Err{read.error()};
  WireCursor c(wire.subspan(4));
  if (*c.u32() != 1 || read->slots.size() != records.size()) {
    return support::Err{CoreStatus::InvalidPlan};
  }
  auto section = encode_layout_section(records);
  if (!section.ok()) return support::Err{section.error()};
  std::vector<std::uint8_t> out(wire.begin(), wire.end());
  // The version word starts right after the four magic bytes, low byte first, so changing this one
  // byte turns 1 into 2.
  out[4] = 2;
  out.insert(out.end(), section->begin(), section->end());
  return out;
}

CoreStatus run_translation_program(const TranslationWire& wire, std::uint64_t step_budget,
                                   const SlotTextSink& store) {
  // The stack points into wire.items, so no text is copied; the wire has to stay unchanged while
  // `store` is called.
  std::vector<const TranslationItem*> stack;
  stack.reserve(4);
  const std::size_t count = wire.instructions.size() / kInstructionBytes;
  std::uint64_t steps = 0;
  for (std::size_t pc = 0; pc < count; ++pc) {
    // Counted before the instruction runs: a budget of 2 covers one push and store pair, and a
    // third instruction is stopped before it has any effect.
    if (++steps > step_budget) return CoreStatus::StepBudgetExceeded;
    const Instruction in = instruction_at(wire.instructions, pc);
    if (in.opcode == kPush) {
      if (in.operand >= wire.items.size()) return CoreStatus::OutOfBounds;
      stack.push_back(&wire.items[in.operand]);
    } else if (in.opcode == kStore) {
      // The bounds are tested again because a TranslationWire is a plain struct that a caller can
      // also fill by hand.
      if (in.operand >= wire.slots.size() || wire.slots[in.operand] != 1) {
        return CoreStatus::OutOfBounds;
      }
      if (stack.empty()) return CoreStatus::StackUnderflow;
      const TranslationItem* item = stack.back();
      stack.pop_back();
      const auto* text = std::get_if<std::string>(item);
      if (!text) return CoreStatus::TypeMismatch;
      // Texts stored before a later failure have already been handed over and are not taken back.
      const CoreStatus status = store(in.operand, *text);
      if (!is_success(status)) return status;
    } else {
      return CoreStatus::UnsupportedOpcode;
    }
  }
  return CoreStatus::Success;
}

}  // namespace telso
