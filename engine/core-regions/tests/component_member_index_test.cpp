// Which component uses keep their frames.
#include "engine/core-regions/component_member_index.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

using Tables = ComponentFrameTables;

// Arms 0..4, each the only arm of a top-level region of the same number.
Tables five_top_level_arms() {
  Tables t;
  for (std::uint32_t a = 0; a < 5; ++a) {
    t.arm_regions.push_back(a);
    t.regions.push_back({0, 0});
  }
  return t;
}

TEST(ComponentMemberIndex, SeedsAndDefinitionFrames) {
  EXPECT_TRUE(build_component_member_index(Tables{}).empty());

  Tables t = five_top_level_arms();
  t.def_root_arms = {0, 1};
  t.uses = {{1, 0, 0}, {1, 0, 1}, {1, 0, 0}};
  // Use 0 has two seeds: the first row wins. Its definition's only slot
  // starts in the root arm, so it is reached and the state stays.
  t.seeds = {{3, 2, 0}, {5, 4, 0}};
  t.slots = {{1, 0, 0}};
  t.def_frames = {1};
  const std::vector<MemberActivation> want = {
      {3, 2, 1},  // seeded, reached
      {0, 0, 1},  // no seed; its definition has a definition frame
      {0, 0, 0},  // no seed, no definition frame
  };
  EXPECT_EQ(build_component_member_index(t), want);

  // Without the slot row the definition stays unreached: the state goes,
  // the frame arm and the framed mark stay.
  t.slots.clear();
  EXPECT_EQ(build_component_member_index(t)[0], (MemberActivation{0, 2, 1}));
}

// Definition 1 is reached only once definition 0 is: its pair waits until
// then.
TEST(ComponentMemberIndex, ReachThroughAnotherDefinitionWaits) {
  Tables t = five_top_level_arms();
  t.def_root_arms = {0, 1, 2};
  // Slots: definition 0 from arm 4, definition 1 from arm 3, definition 2
  // from its own root.
  t.slots = {{1, 4, 0}, {1, 3, 1}, {1, 2, 2}};
  // Use 0 (of definition 0) stands in definition 1's root and frames arm 3;
  // use 1 (of definition 2) stands in definition 0's root and frames arm 4;
  // use 2 (of definition 1) frames nothing in particular.
  t.uses = {{1, 1, 0}, {1, 0, 2}, {1, 0, 1}};
  t.seeds = {{1, 3, 0}, {1, 4, 1}, {1, 0, 2}};
  std::vector<MemberActivation> got = build_component_member_index(t);
  EXPECT_EQ(got, (std::vector<MemberActivation>{{1, 3, 1}, {1, 4, 1}, {1, 0, 1}}));

  // Without use 1's frame nothing leads to definition 0, so neither it nor
  // definition 1 is reached.
  t.seeds[1].state = 0;
  got = build_component_member_index(t);
  EXPECT_EQ(got[0].state, 0u);
  EXPECT_EQ(got[2].state, 0u);
}

// A slot that climbs through regions standing in arms reaches the root.
TEST(ComponentMemberIndex, SlotsClimbThroughNestedRegions) {
  Tables t = five_top_level_arms();
  t.regions[3] = {1, 0};  // region 3 stands in arm 0, the root
  t.def_root_arms = {0};
  t.slots = {{1, 3, 0}, {0, 4, 0}};  // the second row's flag is clear
  t.uses = {{1, 0, 0}};
  t.seeds = {{2, 1, 0}};
  EXPECT_EQ(build_component_member_index(t)[0], (MemberActivation{2, 1, 1}));
}

}  // namespace
}  // namespace telso
