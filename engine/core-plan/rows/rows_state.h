// RowsState: what the links' rows entries hand the rows code for one turn
// (how a list's first rows are evaluated, each list's binding and host node,
// the turn's changed identities and scopes, the dependency collector and the
// scope record), and the typed rows code behind those entries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-plan/rows/list_rows_install.h"

namespace telso {

struct RowsState {
  // A list's first rows, evaluated with their indexes by the core.
  std::function<support::Result<KeptRows, EvalError>(std::uint32_t list)> open_list;
  // A list's binding and host node; a list without a binding has no patch.
  std::function<const ListRowsBinding*(std::uint32_t list)> binding;
  std::function<CoreId(std::uint32_t list)> host_node;
  ListEvalHost* host = nullptr;
  KeyedRowsSteps* steps = nullptr;
  std::vector<std::uint64_t> changed;  // identities changed in the turn
  std::map<std::uint32_t, std::vector<std::string>> changed_scopes;  // by list, ascending by key
  DependencyCollector* collector = nullptr;
  SharedScopeParts scope_record;
};

// A turn's fault of the rows code as the entries answer it: an evaluation
// fault's error, or Malformed carrying the core status in its detail.
EvalError rows_eval_error(const RowsFault& fault);

support::Result<std::shared_ptr<KeptRows>, EvalError> open_kept_rows(RowsState& state,
                                                                     std::uint32_t list);
// The row with `key` takes `value` as its item.
void apply_kept_row(KeptRows& kept, std::string_view key, const Value& value);
// None: no patch. An empty patch comes back as it is; any other has been
// through the install pass and the staging.
support::Result<std::shared_ptr<RowsPatch>, EvalError> make_kept_rows_patch(const KeptRows& kept,
                                                                            std::uint32_t list,
                                                                            RowsState& state);
void apply_kept_rows_patch(RowsPatch& patch, KeptRows& kept, RowsState& state);

}  // namespace telso
