/*
 * Refuses the host calls that region-side code may not make and sends its scope reads to one
 * place. A refusal is an ordinary error result built with the pc of the call, so the evaluation
 * fails there and the outer host is not asked. Index, bound and item reads differ only in the
 * scope part they pass to `read_scope`, which a derived host has to supply.
 */
#include "engine/core-regions/region_side_host.h"

#include <string_view>
#include <utility>

#include "engine/core-regions/host_rules.h"

namespace telso {

using host_rules::refusal;

namespace {

constexpr std::string_view kGeometryCapability = "geometry";

}  // namespace

// Overridden with an empty body so that the base class's version does not run.
void RegionSideHost::reset_notice() {}

EvalResult RegionSideHost::geometry(std::uint32_t, bool, const Value&, std::uint64_t pc) {
  EvalError e = refusal(EvalErrorKind::MissingCapability, pc);
  e.text = kGeometryCapability;
  return support::Err{std::move(e)};
}

EvalResult RegionSideHost::read_param(std::uint16_t index, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::BadParam, pc, index)};
}

EvalResult RegionSideHost::read_index(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Index, level, pc);
}

EvalResult RegionSideHost::read_bound(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Bound, level, pc);
}

EvalResult RegionSideHost::read_item(std::uint16_t level, std::uint64_t pc) {
  return read_scope(ScopePart::Item, level, pc);
}

// The value is dropped unread; only the slot number and the pc go into the refusal.
EvalStatus RegionSideHost::write_slot(std::uint32_t slot, Value, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::WriteNotDeclared, pc, slot)};
}

EvalStatus RegionSideHost::resource_command(std::uint32_t, std::uint8_t, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus RegionSideHost::send(std::uint32_t, std::uint32_t, std::vector<Value>,
                                std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

EvalStatus RegionSideHost::command(std::uint32_t, std::vector<Value>, std::uint64_t pc) {
  return support::Err{refusal(EvalErrorKind::Malformed, pc)};
}

}  // namespace telso
