/*
 * Works out, for an element inside a region, which of its bindings can be re-run in place of a
 * rebuild, and re-runs them for the rows that were kept. template_refresh_plan walks the templates
 * once per node and keeps the answer in the memo, refusals included. refresh_template_leaves then
 * runs the plan's live bindings over each row's item, and LeafComparison collects the values that
 * differ. The rows are only read; the differences are handed back to the caller.
 */
#include "engine/core-regions/template_refresh.h"

#include <span>

#include "engine/core-regions/region_host.h"
#include "engine/core-regions/template_rows.h"
#include "plan/accessors.h"
#include "plan/literal.h"
#include "plan/opcode.h"
#include "support/check.h"

namespace telso {
namespace {

const std::vector<TemplateNode>* entries_of(const RegionTemplates& templates, TemplateKey key) {
  auto found = templates.templates.find(key);
  return found == templates.templates.end() ? nullptr : &found->second;
}

// Loads whose answer can change while a kept row stays: state, calls and
// resource and mutation progress.
bool reads_changing_state(Opcode op) {
  switch (op) {
    case Opcode::LoadSlot:
    case Opcode::LoadDerive:
    case Opcode::Call:
      return true;
    default:
      return is_resource_read(op);
  }
}

// Scanned up to its Return; a body that does not decode ends the scan there.
bool subject_is_settled(std::span<const std::uint8_t> body) {
  for (std::size_t pos = 0; pos < body.size();) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok || d.instruction.op == Opcode::Return) return true;
    if (reads_changing_state(d.instruction.op)) return false;
    pos = d.instruction.next;
  }
  return true;
}

// One constant load followed by Return.
bool is_constant_body(std::span<const std::uint8_t> body) {
  const DecodedInstruction first = decode_instruction(body, 0);
  if (!first.ok || static_cast<std::uint8_t>(first.instruction.op) > 4) return false;
  const DecodedInstruction second = decode_instruction(body, first.instruction.next);
  return second.ok && second.instruction.op == Opcode::Return &&
         second.instruction.next == body.size();
}

// Good for one run: the plan gathers in plan_out_ and is moved out at the end.
class RefreshWalk {
 public:
  RefreshWalk(const Plan& plan, const RegionTemplates& templates, std::uint32_t target)
      : plan_(plan), templates_(templates), target_(target) {}

  // Follows the region's first arm down to the target, one template per step. Each template on the
  // way must hold a single entry, because a second one would be content that new leaf values
  // cannot bring up to date.
  std::optional<TemplateRefreshPlan> run(std::uint32_t region) {
    std::optional<std::uint32_t> arm = first_arm(region);
    // Each step goes one level down a finite template tree; the bound only
    // guards a malformed one.
    for (std::size_t step = 0; arm && step <= plan_.arms.size(); ++step) {
      const std::vector<TemplateNode>* entries = entries_of(templates_, {true, *arm});
      if (entries == nullptr || entries->size() != 1) return std::nullopt;
      const TemplateNode& entry = entries->front();
      switch (entry.kind) {
        case TemplateNodeKind::Element:
          if (entry.index != target_) return std::nullopt;
          return bindings();
        case TemplateNodeKind::Region: {
          const RegionRow& nested = row_at(plan_.regions, entry.index);
          // A subject that reads changing state could pick another arm, and that calls for a
          // rebuild rather than new values.
          if (static_cast<RegionKind>(nested.kind) != RegionKind::When ||
              !subject_is_settled(code_body(plan_, nested.subject)))
            return std::nullopt;
          plan_out_.live_regions.push_back(entry.index);
          arm = arm_reaching_target(nested);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint32_t> first_arm(std::uint32_t region) const {
    const RegionRow& row = row_at(plan_.regions, region);
    if (row.arms.count == 0) return std::nullopt;
    return row.arms.start;
  }

  // The first arm in order that leads to the target is taken. With none, the loop in run ends and
  // the plan is refused.
  std::optional<std::uint32_t> arm_reaching_target(const RegionRow& region) const {
    for (std::uint32_t a = 0; a < region.arms.count; ++a) {
      if (reaches_target(region.arms.start + a, 0)) return region.arms.start + a;
    }
    return std::nullopt;
  }

  bool reaches_target(std::uint32_t arm, std::size_t depth) const {
    // A path longer than the number of arms must visit one twice, so this ends the recursion on a
    // cyclic template.
    if (depth > plan_.arms.size()) return false;
    const std::vector<TemplateNode>* entries = entries_of(templates_, {true, arm});
    if (entries == nullptr) return false;
    for (const TemplateNode& entry : *entries) {
      // Only elements standing directly in an arm are compared; their own children, component uses
      // and outlets are not searched.
      if (entry.kind == TemplateNodeKind::Element && entry.index == target_) return true;
      if (entry.kind != TemplateNodeKind::Region) continue;
      const RegionRow& nested = row_at(plan_.regions, entry.index);
      for (std::uint32_t a = 0; a < nested.arms.count; ++a)
        if (reaches_target(nested.arms.start + a, depth + 1)) return true;
    }
    return false;
  }

  // The element's bindings: constants need no refresh; anything but a
  // property binding (a text, a style) needs a rebuild.
  std::optional<TemplateRefreshPlan> bindings() {
    auto found = templates_.bindings.find(target_);
    if (found != templates_.bindings.end()) {
      const std::vector<ElementBinding>& entries = found->second.entries;
      for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const BindingRow row = row_at(plan_.bindings, static_cast<std::uint32_t>(entries[i].row));
        if (is_constant_body(code_body(plan_, row.expr))) continue;
        if ((entries[i].word & 0xFF) != kPropertyBinding) return std::nullopt;
        // What is kept is the position in entries, which is also the leaf's position in a row, not
        // the binding's row number.
        plan_out_.live_bindings.push_back(i);
      }
    }
    return std::move(plan_out_);
  }

  const Plan& plan_;
  const RegionTemplates& templates_;
  std::uint32_t target_;
  TemplateRefreshPlan plan_out_;
};

}  // namespace

// The memo is keyed by node alone, so the first answer stands whatever region or rebuild a later
// call passes; share a memo only between calls that agree on both. An element with template
// entries of its own is refused without a walk, since leaf values cannot refresh its children.
bool template_refresh_plan(const Plan& plan, const RegionTemplates& templates, std::uint32_t region,
                           std::uint32_t node, bool rebuild, TemplateRefreshMemo& memo) {
  if (auto known = memo.find(node); known != memo.end()) return known->second.has_value();
  std::optional<TemplateRefreshPlan> answer;
  const std::vector<TemplateNode>* own = entries_of(templates, {false, node});
  if (!rebuild && (own == nullptr || own->empty()))
    answer = RefreshWalk(plan, templates, node).run(region);
  const bool usable = answer.has_value();
  memo.emplace(node, std::move(answer));
  return usable;
}

namespace {

// Compares each re-run value with the row's and keeps the changed ones.
class LeafComparison final : public RowSink {
 public:
  LeafComparison(const KeptLeafRow& row, std::vector<LeafChange>& changes)
      : row_(row), changes_(changes) {}
  std::uint8_t put(std::uint32_t target, std::uint32_t, std::uint32_t,
                   const Value& value) override {
    // The index is not checked here; refresh_template_leaves has already matched the row's leaf
    // count to the element's bindings. Anything short of Equal counts as a change.
    if (value_equals(row_.leaves[target], value, true) != Equality::Equal) {
      changes_.push_back(LeafChange{row_.position, target, value});
    }
    return 255;
  }

 private:
  const KeptLeafRow& row_;
  std::vector<LeafChange>& changes_;
};

}  // namespace

// Ends in one of three ways: not applicable, the error of the first row that fails, with the
// changes gathered so far dropped, or the changes in row order. An empty list means that no re-run
// value differed.
LeafRefresh refresh_template_leaves(const Plan& plan, const RegionTemplates& templates,
                                    std::uint32_t region, std::uint32_t node, bool rebuild,
                                    TemplateRefreshMemo& memo, std::span<const KeptLeafRow> rows,
                                    EvalHost& outer, CodeRunner& runner) {
  if (!template_refresh_plan(plan, templates, region, node, rebuild, memo)) {
    return LeavesNotApplicable{};
  }
  const TemplateRefreshPlan& refresh = *memo.at(node);
  if (refresh.live_bindings.empty()) return LeavesNotApplicable{};
  const auto found = templates.bindings.find(node);
  support::expect(found != templates.bindings.end(), "validated row id");
  const std::vector<ElementBinding>& entries = found->second.entries;
  // Live bindings 1 and 4 become two entries that carry 1 and 4 as their first field, while
  // indexes holds 0 and 1 to select them.
  std::vector<TemplateBinding> bindings;
  for (const std::uint32_t i : refresh.live_bindings) {
    const ElementBinding& entry = entries[i];
    const BindingRow row = row_at(plan.bindings, static_cast<std::uint32_t>(entry.row));
    bindings.push_back(
        TemplateBinding{i, static_cast<std::uint32_t>(entry.row), row.expr, entry.body});
  }
  std::vector<std::uint32_t> indexes(bindings.size());
  for (std::uint32_t k = 0; k < indexes.size(); ++k) indexes[k] = k;
  // All rows are tested before any body runs, so a refusal costs no evaluation and leaves no
  // partial result.
  for (const KeptLeafRow& row : rows) {
    if (!row.single || row.leaves.size() != entries.size()) return LeavesNotApplicable{};
  }
  std::vector<LeafChange> changes;
  for (const KeptLeafRow& row : rows) {
    // A fresh host per row makes the bodies read that row's index and item; parts.value points
    // into the row, so the rows must stay in place during the run.
    RegionHostParts parts;
    parts.index = row.item_index;
    parts.own_id = region;
    parts.value = &row.item;
    RegionHost host(outer, std::move(parts));
    LeafComparison sink(row, changes);
    if (auto ran = instantiate_template_rows({}, indexes, bindings, plan, host, sink, runner);
        !ran) {
      return ran.error();
    }
  }
  return changes;
}

}  // namespace telso
