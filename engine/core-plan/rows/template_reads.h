// Which template nodes read a value: each node of a row template lists what
// its bindings read, either a value identity or a range of child nodes whose
// reads count as its own.
#pragma once

#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "engine/core-regions/region_templates.h"

namespace telso {

// Child template nodes {false, start} .. {false, start + count - 1}.
struct TemplateChildRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};

using TemplateReadEntry = std::variant<std::uint64_t, TemplateChildRange>;

// A template's ordered node table: each node's read entries, by {flag, index}.
using TemplateReadTable = std::map<TemplateKey, std::vector<TemplateReadEntry>>;

// Whether the node reads `value`: one of its direct identities is it, or one
// of the child nodes of its ranges reads it (searched depth first in entry
// order). A node missing from the table reads nothing; a node met again on
// the way (a table whose ranges loop) is not searched twice.
bool template_reads_slot(const TemplateReadTable& table, TemplateKey node, std::uint64_t value);

}  // namespace telso
