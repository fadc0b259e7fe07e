// FakeRenderingObserver: a byte budget for offers, a fixed answer for read
// recording, no claims and no kept bindings; notes and fills recorded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core-regions/rendering_observer.h"

namespace telso::fakes {

class FakeRenderingObserver final : public RenderingObserver {
 public:
  std::uint64_t budget = 64ull << 20;
  std::uint64_t offered = 0;
  bool record = false;
  std::vector<std::pair<Note, std::uint64_t>> notes;
  std::vector<std::string> asked_paths;
  std::vector<std::uint32_t> fills;

  EvalStatus offer_size(std::uint64_t bytes, std::optional<std::uint64_t>) override {
    if (bytes > budget - offered) {
      EvalError e;
      e.kind = EvalErrorKind::ValueTooLarge;
      return support::Err{std::move(e)};
    }
    offered += bytes;
    return support::Unit{};
  }
  bool records_reads(std::string_view instance_path) override {
    asked_paths.emplace_back(instance_path);
    return record;
  }
  bool claims_list_region(std::uint32_t, bool) override { return false; }
  support::Result<ClaimedChildren, EvalError> build_claimed_children(std::span<const SlotFill>,
                                                                     std::string_view,
                                                                     EvalHost&) override {
    return ClaimedChildren{};
  }
  KeptBinding* kept_binding(std::uint32_t, std::uint64_t) override { return nullptr; }
  void fill_used(const SlotFill& fill) override { fills.push_back(fill.slot_key); }
  void note(Note kind, std::uint64_t id) override { notes.emplace_back(kind, id); }
};

}  // namespace telso::fakes
