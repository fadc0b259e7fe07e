// The component use frame index: for every component use, whether it keeps
// the frame that ties it to a place in the templates, which holds when its
// definition is reachable through component slots from the definition's
// own root arm.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core-regions/member_activation.h"
#include "plan/plan.h"

namespace telso {

// The fields the index reads, one vector per table.
struct ComponentFrameTables {
  struct Use {
    std::uint32_t flag = 0;
    std::uint32_t site_arm = 0;  // the arm in whose template the use stands
    std::uint32_t def = 0;
  };
  struct Seed {
    std::uint32_t state = 0;
    std::uint32_t frame_arm = 0;
    std::uint32_t use = 0;
  };
  struct Slot {
    std::uint32_t flag = 0;
    std::uint32_t start_arm = 0;
    std::uint32_t def = 0;
  };
  struct Region {
    std::uint32_t flag = 0;  // set: the region stands inside `arm`
    std::uint32_t arm = 0;
  };
  std::vector<Use> uses;
  std::vector<std::uint32_t> def_root_arms;
  std::vector<Seed> seeds;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> def_frames;  // the definition of each row
  std::vector<std::uint32_t> arm_regions;
  std::vector<Region> regions;
};

// The plan's tables in that form: a seed per `component_use_frames` row
// (state 1, its slot arm as the frame arm), a slot per `component_slots` row
// that stands in an arm, and a region's flag set when it stands in an arm.
ComponentFrameTables component_frame_tables(const Plan& plan);

// One MemberActivation per use, in use order.
std::vector<MemberActivation> build_component_member_index(const ComponentFrameTables& tables);

}  // namespace telso
