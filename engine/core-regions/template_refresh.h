// Whether the rows of a list's template can be refreshed in place: the
// template reaches its one element through single-entry arms and settled
// conditionals only, and re-running its property and style bindings is all
// a kept row needs. Computed once per template node and remembered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/region_templates.h"
#include "plan/plan.h"

namespace telso {

// What a refresh re-runs: the element's non-constant bindings (positions in
// its binding list) and the conditionals on the way to it.
struct TemplateRefreshPlan {
  std::vector<std::uint32_t> live_bindings;
  std::vector<std::uint32_t> live_regions;
};

// By template node; none marks a template that must be rebuilt. The list
// context owns it and never removes an entry.
using TemplateRefreshMemo = std::map<std::uint32_t, std::optional<TemplateRefreshPlan>>;

// Whether rows of list region `region` whose root is template node `node`
// can be refreshed in place; `rebuild` is the context's rebuild flag.
bool template_refresh_plan(const Plan& plan, const RegionTemplates& templates, std::uint32_t region,
                           std::uint32_t node, bool rebuild, TemplateRefreshMemo& memo);

// A kept row as the in-place refresh reads it: its position in the list,
// its item index and item, and its current value of each of the element's
// bindings (in binding order).
struct KeptLeafRow {
  std::uint64_t position = 0;
  std::uint64_t item_index = 0;
  Value item;
  std::vector<Value> leaves;
  bool single = true;  // a plain single row
};

// A re-run binding whose value changed.
struct LeafChange {
  std::uint64_t position = 0;
  std::uint32_t binding = 0;  // in the element's binding list
  Value value;
};

struct LeavesNotApplicable {};

// Not applicable: the caller rebuilds the rows. An evaluation error ends the
// refresh. Otherwise the changes, row by row in list order.
using LeafRefresh = std::variant<LeavesNotApplicable, EvalError, std::vector<LeafChange>>;

// Re-runs the live bindings of list region `region`'s template node `node`
// for every kept row in its own scope over `outer`, and answers the values
// that differ from the row's.
LeafRefresh refresh_template_leaves(const Plan& plan, const RegionTemplates& templates,
                                    std::uint32_t region, std::uint32_t node, bool rebuild,
                                    TemplateRefreshMemo& memo, std::span<const KeptLeafRow> rows,
                                    EvalHost& outer, CodeRunner& runner);

}  // namespace telso
