// The row template of a keyed list rendered by a region: the prepared
// template a row's node is instantiated from, the lists the template nests
// in each row, and the list binding the region code hands the rows code
// for such a list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/list_rows_binding.h"
#include "engine/core-regions/prepared_region_index.h"

namespace telso {

// A keyed list the template makes inside each row: the name of its host
// node below the row's node and its list identity.
struct TemplateNestedList {
  std::string name;
  std::uint32_t list_identity = 0;
};

struct RegionRowTemplate final : Typed {
  std::shared_ptr<const PreparedRegionIndex> index;  // holds the prepared templates
  std::uint32_t template_id = 0;                     // the row's template node
  std::uint32_t region = 0;                          // the list region's number
  CodeRunner* runner = nullptr;                      // outlives the template
  std::vector<TemplateNestedList> nested;            // in template order

  TypeTag type_tag() const override { return TypeTag::of<RegionRowTemplate>(); }
};

// The list's row template when its plain list hook's context is one (the
// list is rendered by a region template); none otherwise.
const RegionRowTemplate* region_row_template(const ListRowsBinding& binding);

// The values of one row's template bindings in binding order: the template
// run for the row at `item_index` bound to `item`, over `outer`.
support::Result<std::vector<Value>, EvalError> row_template_values(const RegionRowTemplate& row,
                                                                   std::uint64_t item_index,
                                                                   const Value& item,
                                                                   EvalHost& outer);

// A window row realised from a row template: the row's key and position
// and its template bindings' values in binding order.
struct RegionWindowRow final : Typed {
  std::string key;
  std::uint64_t index = 0;
  std::vector<Value> values;

  TypeTag type_tag() const override { return TypeTag::of<RegionWindowRow>(); }
};

// The bytes a realised window row charges its list: one value record per
// binding value, with its text, and the key.
std::uint64_t region_window_row_bytes(const RegionWindowRow& row);

// A keyed list's binding for rows made from `row`: the plain list hook's
// context and the template data are the template. With a `reader` the
// binding also realises window rows: the template run for the row over the
// reader, the row charged to the list's budget.
ListRowsBinding region_rows_binding(std::shared_ptr<const RegionRowTemplate> row,
                                    ListRowsBinding::ListHook list_hook,
                                    EvalHost* reader = nullptr);

}  // namespace telso
