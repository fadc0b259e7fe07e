/*
 * Searches a template's read table for a value with an explicit stack instead of recursion, so
 * deep nesting does not use up the call stack.
 */
#include "engine/core-plan/rows/template_reads.h"

#include <algorithm>
#include <set>

namespace telso {

bool template_reads_slot(const TemplateReadTable& table, TemplateKey node, std::uint64_t value) {
  std::vector<TemplateKey> pending{node};
  std::set<TemplateKey> seen;
  while (!pending.empty()) {
    const TemplateKey at = pending.back();
    pending.pop_back();
    // Nodes are marked when popped, so one may be pending twice; the second visit ends here.
    if (!seen.insert(at).second) continue;
    const auto entries = table.find(at);
    if (entries == table.end()) continue;
    const std::size_t first_child = pending.size();
    for (const TemplateReadEntry& entry : entries->second) {
      if (const auto* identity = std::get_if<std::uint64_t>(&entry)) {
        if (*identity == value) return true;
        continue;
      }
      const auto& range = std::get<TemplateChildRange>(entry);
      // The end is summed in 64 bits, as start + count could wrap in 32 and end the loop early.
      for (std::uint64_t i = range.start; i < std::uint64_t{range.start} + range.count; ++i) {
        pending.push_back(TemplateKey{false, static_cast<std::uint32_t>(i)});
      }
    }
    // The first child is searched first.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
  }
  return false;
}

}  // namespace telso
