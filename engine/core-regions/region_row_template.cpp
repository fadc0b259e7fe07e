/*
 * Produces the binding values of a list row by running its prepared template into a sink that
 * collects them. The list binding built here carries the template as both context and template
 * data. When a reader is given, its hook runs the template for one row, packs key, position and
 * values into a RegionWindowRow, and charges its size to the host before returning it.
 */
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
  // A member is not moved implicitly on return, so without the explicit move every value would be
  // copied.
  return std::move(sink.values);
}

// Counts the row record as well. A 4-byte key with two values, one a 10-byte text, gives
// sizeof(RegionWindowRow) + 4 + 2 * sizeof(Value) + 10.
std::uint64_t region_window_row_bytes(const RegionWindowRow& row) {
  std::uint64_t bytes = sizeof(RegionWindowRow) + row.key.size();
  for (const Value& value : row.values) {
    bytes += sizeof(Value);
    if (value.is_text()) bytes += value.as_text().size();
  }
  return bytes;
}

ListRowsBinding region_rows_binding(std::shared_ptr<const RegionRowTemplate> row,
                                    ListRowsBinding::ListHook list_hook, EvalHost* reader) {
  ListRowsBinding binding;
  binding.list_hook = std::move(list_hook);
  if (reader != nullptr) {
    binding.row_template_hook =
        [reader](const Typed* context, std::uint32_t list_row, std::string_view, const ReadChain*,
                 RenderingObserver& host, ListEvalHost*, std::uint64_t index,
                 const RowValue& item) -> support::Result<RegionInstanceRef, ListFault> {
      const auto* made_from = downcast<RegionRowTemplate>(context);
      support::expect(made_from != nullptr, "a row template binding");
      auto values = row_template_values(*made_from, index, item.item, *reader);
      if (!values) return support::Err{ListFault{std::move(values).error(), 0, list_row}};
      auto realised = std::make_shared<RegionWindowRow>();
      realised->key = item.key;
      realised->index = index;
      realised->values = std::move(values).value();
      // Charged once the values exist, since the size is computed from them; a refusal drops the
      // row and becomes a fault of this list row.
      if (auto charged = host.offer_size(region_window_row_bytes(*realised), std::nullopt);
          !charged) {
        return support::Err{ListFault{std::move(charged).error(), 0, list_row}};
      }
      return RegionInstanceRef(std::move(realised));
    };
  }
  // The copy has to come before the move, or the context would be null and the hook's downcast
  // would find no template.
  binding.context = row;
  binding.template_data = std::move(row);
  return binding;
}

}  // namespace telso
