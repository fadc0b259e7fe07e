// ContractLinks: the application's build-time descriptor: which engine
// facilities are linked for this plan (layout driver, evaluator, router
// table, data book, region and rows entries), its feature bits and surface.
// The engine reads entries by name; an absent entry is an empty function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core-data/data_book.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-layout/layout_driver.h"

namespace telso {

class Plan;

struct RunOutcome {
  EvalErrorKind status = EvalErrorKind::None;  // None: the run returned `value`
  Value value;
  std::optional<std::uint64_t> pc;
};

struct DataLinks {
  std::function<std::unique_ptr<DataBook>(const Plan&)> link_data_book;
  std::uint8_t flags[8] = {1, 0, 0, 0, 1, 1, 1, 0};
};

struct ContractLinks {
  std::function<std::unique_ptr<LayoutDriver>()> layout_driver_factory;
  std::function<RunOutcome(const LinkedCode&, const Plan&, EvalHost&)> evaluator;
  // Answers whether a router slot value decodes into a router.
  std::function<bool(const Value&)> launch_route_check;
  // Absent in the build's record; the session fills it in at launch.
  std::function<bool(const Value&)> launch_route_check_projected;
  std::function<bool(const Plan&)> code_uses_load_index;
  std::function<bool()> all_bodies_linked;
  DataLinks data_links;
  std::uint32_t features = kBuildFeatures;
  std::uint8_t surface = kSurfaceUnfixed;

  static constexpr std::uint32_t kBuildFeatures = 0x00565186;
  static constexpr std::uint8_t kSurfaceUnfixed = 255;

  bool has_feature(unsigned bit) const { return bit < 32 && (features >> bit) & 1u; }
};

// The session's own copy of the record, taken at launch: the projected route
// check filled in and an unfixed surface replaced by the host's.
inline ContractLinks take_contract_links(const ContractLinks& build, std::uint8_t host_surface,
                                         std::function<bool(const Value&)> projected_check) {
  ContractLinks copy = build;
  copy.launch_route_check_projected = std::move(projected_check);
  if (copy.surface == ContractLinks::kSurfaceUnfixed) copy.surface = host_surface;
  return copy;
}

}  // namespace telso
