/*
 * Checks that component definitions, uses, frames and slots fit together, stopping at the first
 * rule that fails. run() first maps the regions of templates and of slot contents, because the
 * upward walks look regions up in those maps. It then walks outward from each use to find the
 * definition whose template holds it, and the uses gathered that way form the graph searched for
 * cycles and deep nesting. A plan without rows in the four extension tables ends after the walks.
 */
#include "plan/components.h"

#include <map>
#include <set>
#include <vector>

#include "plan/accessors.h"

namespace telso {
namespace {

using support::Err;
using E = PlanError;
using Status = PlanStatus;

// Bounds each upward walk: 256 moves outward plus the pass that sees the end. A parent chain that
// loops uses up the steps and is refused instead of running forever.
constexpr int kMaxSteps = 257;
// Counted in definitions along a chain of use, with a definition that uses no other counting as 1.
// A chain of 16 passes and one of 17 fails.
constexpr size_t kMaxNesting = 16;

Status bad(std::string_view table, size_t row, std::string_view field) {
  return Err{E::BadReference{table, static_cast<uint32_t>(row), field}};
}

// Where a row sits: under a parent node, directly in an arm, or at the top when both are empty.
// The walks test parent first, so arm matters just when there is no parent.
struct Position {
  std::optional<uint32_t> parent;
  std::optional<uint32_t> arm;
};

Position node_position(const Plan& plan, uint32_t node) {
  NodeRow n = node_row_at(plan, node);
  return {n.parent, n.arm};
}

Position region_position(const Plan& plan, uint32_t region) {
  const RegionRow& r = row_at(plan.regions, region);
  return {r.parent, r.arm};
}

bool top_level_region(const Plan& plan, uint32_t region) {
  const RegionRow& r = row_at(plan.regions, region);
  return !r.parent && !r.arm;
}

// Keeps a reference to the plan, which must outlive it, and is meant for a single run(), since the
// two region maps are filled there without being cleared first.
class Checker {
 public:
  explicit Checker(const Plan& plan) : plan_(plan) {
    // One row in any of these tables is enough to permit uses inside templates and to turn on the
    // later checks in run().
    extension_ = !plan.component_def_frames.empty() || !plan.component_use_actions.empty() ||
                 !plan.component_use_frames.empty() || !plan.component_slots.empty();
  }

  Status run() {
    const auto& defs = plan_.component_defs;
    for (size_t i = 0; i < defs.size(); ++i) {
      // A definition's props are a range of derive rows, and each must be unsettled and owned by
      // the definition's own arm. One foreign row in the range refuses the definition.
      for (const DeriveRow& d : rows_of(plan_.derives, defs[i].props)) {
        if (!d.unsettled || d.owner != defs[i].arm) return bad("component_defs", i, "props");
      }
    }
    for (size_t i = 0; i < defs.size(); ++i) {
      uint32_t region = row_at(plan_.arms, defs[i].arm).region;
      // A template has to stand on its own, with neither parent nor arm, because the walks
      // recognise it by its region and not by where it is placed.
      if (!top_level_region(plan_, region)) return bad("component_defs", i, "arm");
      templates_[region] = static_cast<uint32_t>(i);
    }
    const auto& frames = plan_.component_use_frames;
    for (size_t f = 0; f < frames.size(); ++f) {
      if (!frames[f].slot_arm) continue;
      uint32_t region = row_at(plan_.arms, *frames[f].slot_arm).region;
      if (!top_level_region(plan_, region)) return bad("component_use_frames", f, "slot_arm");
      // Slot contents also live in a detached region, so this entry is the sole link from that
      // region back to the use that supplies them.
      frame_uses_[region] = frames[f].use_id;
    }
    uses_of_.assign(defs.size(), {});
    const auto& uses = plan_.component_uses;
    for (size_t u = 0; u < uses.size(); ++u) {
      const ComponentUseRow& use = uses[u];
      // Just the counts are compared here: a use with 2 arguments for a definition with 3 props is
      // refused.
      if (use.args.count != row_at(defs, use.def).props.count) {
        return bad("component_uses", u, "args");
      }
      if (!attribute_use(static_cast<uint32_t>(u))) return bad("component_uses", u, "arm");
    }
    // Without extension rows attribute_use has already refused any use inside a template, so
    // uses_of_ is empty and there is no nesting to examine.
    if (!extension_) return support::Unit{};
    // This has to follow the loop over all uses, since the search reads the uses_of_ lists which
    // that loop fills.
    if (auto d = nesting_failure()) return bad("component_defs", *d, "arm");
    const auto& def_frames = plan_.component_def_frames;
    for (size_t f = 0; f < def_frames.size(); ++f) {
      std::optional<uint32_t> arm = row_at(defs, def_frames[f].def).arm;
      for (const SlotRow& s : rows_of(plan_.slots, def_frames[f].slots)) {
        if (s.owner != arm) return bad("component_def_frames", f, "slots");
      }
    }
    for (size_t f = 0; f < frames.size(); ++f) {
      uint32_t def = row_at(uses, frames[f].use_id).def;
      // A definition without a frame row takes no action arguments, so the expected count stays 0.
      // Otherwise the first frame row for the definition decides.
      uint32_t expected = 0;
      for (const ComponentDefFrameRow& df : def_frames) {
        if (df.def == def) {
          expected = df.action_props.count;
          break;
        }
      }
      if (frames[f].action_args.count != expected) {
        return bad("component_use_frames", f, "action_args");
      }
    }
    const auto& slots = plan_.component_slots;
    for (size_t s = 0; s < slots.size(); ++s) {
      // The slot must lie within the template of the definition it names, directly or through
      // contents handed to uses inside that template.
      uint32_t home = row_at(plan_.arms, row_at(defs, slots[s].def).arm).region;
      if (!slot_reaches(Position{slots[s].parent, slots[s].arm}, home)) {
        return bad("component_slots", s, "def");
      }
    }
    return support::Unit{};
  }

 private:
  // Walks up from a use; attributes it to the definition whose template holds it.
  bool attribute_use(uint32_t u) {
    const ComponentUseRow& use = plan_.component_uses[u];
    Position pos{use.parent, use.arm};
    // Uses whose slot contents the walk has already left. Meeting one again means the contents
    // enclose themselves, and the walk fails.
    std::set<uint32_t> visited;
    for (int step = 0; step < kMaxSteps; ++step) {
      if (pos.parent) {
        pos = node_position(plan_, *pos.parent);
        continue;
      }
      // Reaching the top without meeting a template is fine: the use belongs to no definition and
      // is left out of the nesting graph.
      if (!pos.arm) return true;
      uint32_t region = row_at(plan_.arms, *pos.arm).region;
      if (auto t = templates_.find(region); t != templates_.end()) {
        if (!extension_) return false;
        uses_of_[t->second].push_back(u);
        return true;
      }
      if (auto f = frame_uses_.find(region); f != frame_uses_.end()) {
        if (!visited.insert(f->second).second) return false;
        const ComponentUseRow& outer = row_at(plan_.component_uses, f->second);
        // Slot contents count as placed where their use is. If use 4 sits in template A and its
        // slot contents hold use 7, the walk from 7 jumps to the position of 4 and ends at A.
        pos = {outer.parent, outer.arm};
        continue;
      }
      pos = region_position(plan_, region);
    }
    return false;
  }

  // The same walk as attribute_use with a different goal: it succeeds on meeting the home region
  // and fails at the top. Another definition's template has no parent or arm, so ending up there
  // also fails.
  bool slot_reaches(Position pos, uint32_t home) {
    std::set<uint32_t> visited;
    for (int step = 0; step < kMaxSteps; ++step) {
      if (pos.parent) {
        pos = node_position(plan_, *pos.parent);
        continue;
      }
      if (!pos.arm) return false;
      uint32_t region = row_at(plan_.arms, *pos.arm).region;
      if (region == home) return true;
      if (auto f = frame_uses_.find(region); f != frame_uses_.end()) {
        if (!visited.insert(f->second).second) return false;
        const ComponentUseRow& outer = row_at(plan_.component_uses, f->second);
        pos = {outer.parent, outer.arm};
        continue;
      }
      pos = region_position(plan_, region);
    }
    return false;
  }

  // The definition at which self-containment or too deep nesting is met.
  std::optional<uint32_t> nesting_failure() {
    const size_t n = plan_.component_defs.size();
    std::vector<uint8_t> state(n, 0);  // 0 new, 1 on the path, 2 done
    // The longest chain starting at a definition, itself included. If A uses B and B uses C, C
    // finishes with 1, which raises B to 2 and then A to 3.
    std::vector<uint32_t> depth(n, 0);
    struct Frame {
      uint32_t def;
      size_t next;
    };
    // An explicit stack replaces recursion. Its length equals the number of definitions on the
    // current chain.
    std::vector<Frame> path;
    for (uint32_t root = 0; root < n; ++root) {
      if (state[root] != 0) continue;
      state[root] = 1;
      depth[root] = 1;
      path.push_back({root, 0});
      while (!path.empty()) {
        Frame& f = path.back();
        const auto& uses = uses_of_[f.def];
        if (f.next == uses.size()) {
          state[f.def] = 2;
          // f refers into path, so the depth is saved before pop_back() ends that element's life.
          uint32_t done = depth[f.def];
          path.pop_back();
          if (!path.empty()) {
            uint32_t parent = path.back().def;
            depth[parent] = std::max(depth[parent], done + 1);
            if (depth[parent] > kMaxNesting) return parent;
          }
          continue;
        }
        uint32_t child = plan_.component_uses[uses[f.next++]].def;
        // The child is still open on the current chain, so it contains itself, directly or through
        // others.
        if (state[child] == 1) return child;
        if (state[child] == 2) {
          // A finished child is not walked again, but its known depth still counts, because it may
          // now hang below a longer chain than before.
          depth[f.def] = std::max(depth[f.def], depth[child] + 1);
          if (depth[f.def] > kMaxNesting) return f.def;
          continue;
        }
        // Refuses the 17th open definition before it is pushed.
        if (path.size() >= kMaxNesting) return f.def;
        state[child] = 1;
        depth[child] = 1;
        path.push_back({child, 0});
      }
    }
    return std::nullopt;
  }

  const Plan& plan_;
  bool extension_ = false;
  // Region of a template to the index of its definition.
  std::map<uint32_t, uint32_t> templates_;
  // Region of a frame's slot contents to the id of the use that supplies them.
  std::map<uint32_t, uint32_t> frame_uses_;
  // For each definition, the uses found inside its template. A definition used twice there is
  // listed twice.
  std::vector<std::vector<uint32_t>> uses_of_;
};

}  // namespace

PlanStatus check_plan_components(const Plan& plan) {
  return Checker(plan).run();
}

}  // namespace telso
