/*
 * Counts offered bytes against a budget, answers read recording from one flag, and keeps paths,
 * fills and notes for inspection. Nothing here lowers `offered`, so offers add up over the
 * object's life.
 */
#include "engine/skeleton/fakes/fake_rendering_observer.h"

namespace telso::fakes {

EvalStatus FakeRenderingObserver::offer_size(std::uint64_t bytes, std::optional<std::uint64_t>) {
  // Subtracting avoids overflow in offered + bytes, and relies on `offered` not exceeding
  // `budget`. A refused offer is not counted.
  if (bytes > budget - offered) {
    EvalError e;
    e.kind = EvalErrorKind::ValueTooLarge;
    return support::Err{std::move(e)};
  }
  offered += bytes;
  return support::Unit{};
}

bool FakeRenderingObserver::records_reads(std::string_view instance_path) {
  asked_paths.emplace_back(instance_path);
  return record;
}

bool FakeRenderingObserver::claims_list_region(std::uint32_t, bool) {
  return false;
}

support::Result<ClaimedChildren, EvalError> FakeRenderingObserver::build_claimed_children(
    std::span<const SlotFill>, std::string_view, EvalHost&) {
  return ClaimedChildren{};
}

KeptBinding* FakeRenderingObserver::kept_binding(std::uint32_t, std::uint64_t) {
  return nullptr;
}

void FakeRenderingObserver::fill_used(const SlotFill& fill) {
  fills.push_back(fill.slot_key);
}

void FakeRenderingObserver::note(Note kind, std::uint64_t id) {
  notes.emplace_back(kind, id);
}

}  // namespace telso::fakes
