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

  EvalStatus offer_size(std::uint64_t bytes, std::optional<std::uint64_t>) override;
  bool records_reads(std::string_view instance_path) override;
  bool claims_list_region(std::uint32_t, bool) override;
  support::Result<ClaimedChildren, EvalError> build_claimed_children(std::span<const SlotFill>,
                                                                     std::string_view,
                                                                     EvalHost&) override;
  KeptBinding* kept_binding(std::uint32_t, std::uint64_t) override;
  void fill_used(const SlotFill& fill) override;
  void note(Note kind, std::uint64_t id) override;
};

}  // namespace telso::fakes
