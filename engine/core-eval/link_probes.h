// The small questions the engine asks of a plan through the links before it
// commits to a feature: whether the plan's code ever issues the built-in
// copy command, whether a Router slot value decodes, whether any body reads
// a scope index, and the answers of a record's kind-7 entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core-eval/contract_links.h"

namespace telso {

class Plan;

// Whether `name` is the built-in command "copyText" (no module of the plan
// takes the name) that no plan code issues. `skip` answers only whether it
// is the command. `cache` is the caller's: 2 unknown, else 1 issued and 0
// not, so the plan's code is walked at most once per cache byte.
bool copy_text_unissued(const Plan& plan, std::optional<std::string_view> name, bool skip,
                        std::uint8_t& cache);

// True when `slot` decodes into a router of the session's table.
bool launch_route_check(RouteTableLink& routes, const Value& slot);

// Whether any instruction of any body of the plan is LoadIndex.
bool code_uses_load_index(const Plan& plan);

// For each entry of kind 7, its sixth operation's answer, when it answers.
void collect_kind7_answers(std::span<const KindEntry> entries, std::vector<Value>& answers);

}  // namespace telso
