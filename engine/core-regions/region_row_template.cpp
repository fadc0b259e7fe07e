#include "engine/core-regions/region_row_template.h"

#include <utility>

#include "engine/core-regions/template_rows.h"
#include "support/check.h"

namespace telso {
namespace {

// Keeps every value in the order the bindings hand them.
class CollectingSink final : public RowSink {
 public:
  std::uint8_t put(std::uint32_t, std::uint32_t, std::uint32_t, const Value& value) override {
    values.push_back(value);
    return 255;
  }
  std::vector<Value> values;
};

}  // namespace

const RegionRowTemplate* region_row_template(const ListRowsBinding& binding) {
  return downcast<RegionRowTemplate>(binding.context.get());
}

support::Result<std::vector<Value>, EvalError> row_template_values(const RegionRowTemplate& row,
                                                                   std::uint64_t item_index,
                                                                   const Value& item,
                                                                   EvalHost& outer) {
  support::expect(row.index != nullptr && row.index->plan != nullptr && row.runner != nullptr,
                  "a prepared row template");
  CollectingSink sink;
  auto ran = instantiate_row_template(row.index->prepared_templates, row.template_id, row.region,
                                      item_index, item, *row.index->plan, outer, sink, *row.runner);
  if (!ran) return support::Err{std::move(ran).error()};
  return std::move(sink.values);
}

ListRowsBinding region_rows_binding(std::shared_ptr<const RegionRowTemplate> row,
                                    ListRowsBinding::ListHook list_hook) {
  ListRowsBinding binding;
  binding.list_hook = std::move(list_hook);
  binding.context = row;
  binding.template_data = std::move(row);
  return binding;
}

}  // namespace telso
