/*
 * Answers questions about plan code by reading its bytes, without running it. Short bodies are
 * matched by their exact six-byte shape, while command searches first follow derive aliases and
 * then decode one instruction after another. Ranges, instructions and handler actions are expected
 * to be validated already, so a bad one stops the program; a body that merely has another shape
 * gives an empty or false answer.
 */
#include "engine/core-plan/code/code_bodies.h"

#include <array>

#include "plan/opcode.h"
#include "plan/validate.h"
#include "plan/value_type.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr std::uint8_t kReturn = static_cast<std::uint8_t>(Opcode::Return);
// Bounds the alias walk, so derives that load each other in a circle cannot loop forever.
constexpr int kAliasHops = 64;
constexpr std::uint64_t kLastBuiltin = 62;

// Little-endian: bytes 2, 1, 0, 0 read as 258. The caller makes sure that four bytes are there.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The operand of a six-byte body `op u32; Return`.
std::optional<std::uint32_t> one_operand_body(std::span<const std::uint8_t> bytes, Opcode op) {
  // One opcode byte, four operand bytes and the Return make six. The size is tested first, so the
  // indexing stays in range.
  if (bytes.size() != 6 || bytes[0] != static_cast<std::uint8_t>(op) || bytes[5] != kReturn)
    return std::nullopt;
  return u32_at(bytes, 1);
}

// Whether the body runs a Command whose text is one of `texts`.
bool runs_command(const Plan& plan, CodeRange body, std::span<const std::string_view> texts) {
  // No exclusions are passed, so every derive alias is followed here.
  const auto bytes = body_bytes(plan, resolve_alias(plan, body));
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedInstruction decoded = decode_instruction(bytes, pos);
    support::expect(decoded.ok, "validated instruction");
    const Instruction& ins = decoded.instruction;
    // A Call never matches; its operand is only checked against the last builtin.
    if (ins.op == Opcode::Call)
      support::expect(ins.operands[0] <= kLastBuiltin, "validated builtin");
    if (ins.op == Opcode::Command) {
      const std::string_view text = plan_string(plan, static_cast<StringId>(ins.operands[0]));
      for (const std::string_view wanted : texts)
        if (text == wanted) return true;
    }
    pos = ins.next;
  }
  return false;
}

// Subtracting after the lower bound check avoids a sum that could wrap. A run with first 10 and
// count 3 covers 10, 11 and 12.
bool excluded_derive(std::uint32_t derive, std::span<const DeriveExclusion> excluded) {
  for (const DeriveExclusion& run : excluded)
    if (derive >= run.first && derive - run.first < run.count) return true;
  return false;
}

}  // namespace

std::span<const std::uint8_t> body_bytes(const Plan& plan, CodeRange body) {
  // The length is compared with what remains after the offset, because offset plus length could
  // wrap. In a pool of 100 bytes, offset 90 allows length 10 but not 11.
  support::expect(body.offset <= plan.code.size() && body.length <= plan.code.size() - body.offset,
                  "body within the code pool");
  return std::span<const std::uint8_t>(plan.code).subspan(body.offset, body.length);
}

std::optional<std::string_view> constant_string_body(const Plan& plan, CodeRange body) {
  const auto id = one_operand_body(body_bytes(plan, body), Opcode::Str);
  if (!id) return std::nullopt;
  return plan_string(plan, *id);
}

std::optional<CodeRange> derive_body_span(const Plan& plan, std::uint32_t derive,
                                          std::span<const DeriveExclusion> excluded) {
  if (derive >= plan.derives.size() || excluded_derive(derive, excluded)) return std::nullopt;
  return plan.derives[derive].body;
}

// Returns the last body reached, which is still an alias when its target is excluded or out of
// range, or when the hops run out.
CodeRange resolve_alias(const Plan& plan, CodeRange body,
                        std::span<const DeriveExclusion> excluded) {
  for (int hop = 0; hop < kAliasHops; ++hop) {
    const auto target = one_operand_body(body_bytes(plan, body), Opcode::LoadDerive);
    if (!target) break;
    const auto next = derive_body_span(plan, *target, excluded);
    if (!next) break;
    body = *next;
  }
  return body;
}

std::optional<std::uint32_t> next_propagation_handler(const Plan& plan, std::uint32_t& next_row) {
  static constexpr std::array<std::string_view, 2> kStops = {"stopPropagation", "preventDefault"};
  while (next_row < plan.handlers.size()) {
    // Advanced before the row is examined, so a caller that passes the same variable again
    // continues after the answer.
    const std::uint32_t row = next_row++;
    const HandlerRow& handler = plan.handlers[row];
    support::expect(handler.action < plan.actions.size(), "validated handler action");
    const ActionRow& action = plan.actions[handler.action];
    // Widened before adding one so that the count cannot wrap. With 1 argument, 3 parameters match
    // at once (2 < 3), while 2 parameters leave the decision to the body.
    if (static_cast<std::uint64_t>(handler.args.count) + 1 < action.params.count) return row;
    if (runs_command(plan, action.body, kStops)) return row;
  }
  return std::nullopt;
}

bool body_calls_dialog_command(const Plan& plan, CodeRange body) {
  static constexpr std::array<std::string_view, 2> kDialog = {"showModal", "close"};
  return runs_command(plan, body, kDialog);
}

bool is_clipboard_text_action(const Plan& plan, std::span<const ModuleCallAction> calls,
                              std::string_view action) {
  for (const ModuleCallAction& call : calls) {
    // The first call with this name decides; a later one of the same name is not looked at.
    if (call.name != action) continue;
    if (call.package != kClipboardPackage || call.module != "clipboard" ||
        call.function != "writeText" || !call.schema.starts_with(kCoreSchemaPrefix) || !call.call ||
        call.second || call.argument_types.size() != 1)
      return false;
    const std::uint32_t type = call.argument_types[0];
    // The type index is checked before it is used, and the field's type below likewise.
    if (type >= plan.types.size()) return false;
    const TypeRow& record = plan.types[type];
    if (record.kind != static_cast<std::uint8_t>(TypeKind::Record) || record.fields.count != 1)
      return false;
    const FieldRow& field = plan.fields.at(record.fields.start);
    return plan_string(plan, field.name) == "text" && field.ty < plan.types.size() &&
           plan.types[field.ty].kind == static_cast<std::uint8_t>(TypeKind::Text);
  }
  return false;
}

std::string known_host_module_name(const std::map<std::string, std::string, std::less<>>& names,
                                   std::string_view name) {
  // Tested before the map, so an entry for a host name has no effect.
  if (resource_source_is_host(name)) return std::string(name);
  const auto at = names.find(name);
  return at == names.end() ? std::string("sources") : at->second;
}

}  // namespace telso
