/*
 * Turns a bytecode body into the instructions prepared for it by searching a table ordered by the
 * byte comparison defined here. A table in another order can make the search miss a body that is
 * present. Derive bodies come from the plan, and those that merely forward are followed to the
 * body they lead to.
 */
#include "engine/core-eval/linked_routines.h"

#include <algorithm>
#include <cstring>

#include "plan/opcode.h"
#include "plan/plan.h"

namespace telso {

int compare_body_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t common = std::min(a.size(), b.size());
  // An empty span may have a null data pointer, which memcmp must not receive even for zero bytes.
  if (common > 0) {
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

support::Result<LinkedCode, std::string> find_linked_routine(std::span<const LinkedRoutine> table,
                                                             std::span<const std::uint8_t> body) {
  if (table.empty()) return support::Err{std::string(kUnlinkedBody)};
  // The base moves up unless the probed entry is greater than the query, so
  // it ends on the last entry not greater than it.
  std::size_t base = 0;
  std::size_t size = table.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (compare_body_bytes(table[mid].bytes, body) <= 0) base = mid;
    // With three entries and a query equal to the last, base goes 0, 1, 2 while size goes 3, 2, 1.
    size -= half;
  }
  const LinkedRoutine& found = table[base];
  if (compare_body_bytes(found.bytes, body) != 0) return support::Err{std::string(kUnlinkedBody)};
  LinkedCode code;
  code.instructions.assign(found.instructions.begin(), found.instructions.end());
  return code;
}

std::optional<CodeRange> derive_body_span(const Plan& plan, std::uint32_t derive) {
  if (derive >= plan.derives.size()) return std::nullopt;
  const CodeRange body = plan.derives[derive].body;
  if (body.length == 0) return std::nullopt;
  return body;
}

std::optional<CodeRange> resolve_derive_alias(const Plan& plan, CodeRange body) {
  constexpr int kMaxSteps = 8;
  // The step cap also ends a cycle of forwarding derives; the body reached by then is returned as
  // it is.
  for (int step = 0; step < kMaxSteps; ++step) {
    if (body.length != 6 || std::uint64_t{body.offset} + body.length > plan.code.size()) break;
    const std::uint8_t* bytes = plan.code.data() + body.offset;
    if (bytes[0] != static_cast<std::uint8_t>(Opcode::LoadDerive) ||
        bytes[5] != static_cast<std::uint8_t>(Opcode::Return)) {
      break;
    }
    // The operand is little-endian: bytes 02 01 00 00 name derive 258.
    const std::uint32_t derive = std::uint32_t{bytes[1]} | std::uint32_t{bytes[2]} << 8 |
                                 std::uint32_t{bytes[3]} << 16 | std::uint32_t{bytes[4]} << 24;
    const std::optional<CodeRange> next = derive_body_span(plan, derive);
    if (!next) return std::nullopt;
    body = *next;
  }
  return body;
}

}  // namespace telso
