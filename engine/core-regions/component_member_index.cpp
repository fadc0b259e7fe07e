/*
 * Flattens the plan's component rows into plain vectors, then works out one activation record per
 * use. Frame rows seed the records first; a worklist then finds which definitions are reached from
 * their slots, climbing from arm to enclosing arm and crossing from a frame's arm to the arm where
 * its use stands. Uses of unreached definitions lose their state, and definition frames are marked
 * last. Rows refer to each other by index, so every vector must keep the plan's row order.
 */
#include "engine/core-regions/component_member_index.h"

#include <set>
#include <utility>

#include "plan/accessors.h"
#include "support/check.h"

namespace telso {
namespace {

template <class T>
const T& at(const std::vector<T>& rows, std::uint32_t i) {
  support::expect(i < rows.size(), "a component frame row in bounds");
  return rows[i];
}

using Pair = std::pair<std::uint32_t, std::uint32_t>;  // (definition, arm)

}  // namespace

ComponentFrameTables component_frame_tables(const Plan& plan) {
  ComponentFrameTables t;
  // The flag is 1 even for a use without an arm, whose site arm then reads as 0; slots and regions
  // instead clear their flag when the arm is absent.
  for (const ComponentUseRow& use : plan.component_uses)
    t.uses.push_back({1, use.arm.value_or(0), use.def});
  for (const ComponentDefRow& def : plan.component_defs) t.def_root_arms.push_back(def.arm);
  for (const ComponentUseFrameRow& frame : plan.component_use_frames)
    t.seeds.push_back({1, frame.slot_arm.value_or(0), frame.use_id});
  for (const ComponentSlotRow& slot : plan.component_slots)
    t.slots.push_back({slot.arm ? 1u : 0u, slot.arm.value_or(0), slot.def});
  for (const ComponentDefFrameRow& frame : plan.component_def_frames)
    t.def_frames.push_back(frame.def);
  for (const ArmRow& arm : plan.arms) t.arm_regions.push_back(arm.region);
  for (const RegionRow& region : plan.regions)
    t.regions.push_back({region.arm ? 1u : 0u, region.arm.value_or(0)});
  return t;
}

std::vector<MemberActivation> build_component_member_index(const ComponentFrameTables& t) {
  std::vector<MemberActivation> records(t.uses.size());
  // The row that comes first wins: walk from the last.
  for (std::size_t i = t.seeds.size(); i-- > 0;) {
    const auto& seed = t.seeds[i];
    support::expect(seed.use < records.size(), "a component frame row in bounds");
    records[seed.use] = {seed.state, seed.frame_arm, 1};
  }
  // Reachability can only clear states, so the whole search is skipped when no record has one.
  bool any_state = false;
  for (const MemberActivation& r : records) any_state = any_state || r.state != 0;

  if (any_state) {
    const std::size_t defs = t.def_root_arms.size();
    std::vector<bool> reached(defs, false);
    std::vector<Pair> work;
    for (const auto& slot : t.slots) {
      if (slot.flag == 0) continue;
      const std::uint32_t root = at(t.def_root_arms, slot.def);
      std::uint32_t arm = slot.start_arm;
      // Climbs the enclosing arms. With root 2 and a slot starting in arm 5 whose region stands in
      // arm 2, the second pass matches and the definition is reached. A slot that ends at a
      // top-level region instead goes to the slower search.
      for (;;) {
        if (arm == root) {
          reached.at(slot.def) = true;
          break;
        }
        const auto& region = at(t.regions, at(t.arm_regions, arm));
        if (region.flag == 0) {
          work.push_back({slot.def, slot.start_arm});
          break;
        }
        arm = region.arm;
      }
    }
    if (!work.empty()) {
      std::vector<std::vector<Pair>> by_arm(t.arm_regions.size());
      for (std::uint32_t u = 0; u < t.uses.size(); ++u) {
        const MemberActivation& r = records[u];
        if ((r.state & 1) != 0 && (t.uses[u].flag & 1) != 0)
          by_arm.at(r.arm).push_back({t.uses[u].def, t.uses[u].site_arm});
      }
      // Steps parked until the definition of the use they cross is itself reached; indexed by that
      // definition.
      std::vector<std::vector<Pair>> waiting(defs);
      std::set<Pair> visited;
      while (!work.empty()) {
        const auto [d, arm] = work.back();
        work.pop_back();
        // Each (definition, arm) pair is expanded at most once, which ends the search even when
        // uses lead back to one another.
        if (reached.at(d) || !visited.insert({d, arm}).second) continue;
        if (arm == at(t.def_root_arms, d)) {
          reached[d] = true;
          for (const Pair& p : waiting[d]) work.push_back(p);
          waiting[d].clear();
          continue;
        }
        const auto& region = at(t.regions, at(t.arm_regions, arm));
        if (region.flag != 0) {
          work.push_back({d, region.arm});
          continue;
        }
        // At a top-level arm the path goes on only through active uses framed there, resuming at
        // the arm where each use stands.
        for (const auto& [p, u] : by_arm.at(arm)) {
          if (reached.at(p))
            work.push_back({d, u});
          else
            waiting.at(p).push_back({d, u});
        }
      }
    }
    for (std::uint32_t u = 0; u < t.uses.size(); ++u) {
      // Only the state is cleared; the frame's arm and the framed mark survive.
      if (!reached.at(t.uses[u].def)) records[u].state = 0;
    }
  }

  std::vector<bool> framed(t.def_root_arms.size(), false);
  for (std::uint32_t def : t.def_frames) framed.at(def) = true;
  for (std::uint32_t u = 0; u < t.uses.size(); ++u) {
    if (framed.at(t.uses[u].def)) records[u].framed = 1;
  }
  return records;
}

}  // namespace telso
