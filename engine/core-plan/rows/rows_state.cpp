/*
 * Connects the state of a row evaluation to the kept rows of its lists: opening them, replacing an
 * item, computing a patch and applying it. Making a patch gathers the list's binding, host node
 * and changes into one installer call, then stages the result while the kept rows are held const.
 * They change only when the patch is applied afterwards with the same state.
 */
#include "engine/core-plan/rows/rows_state.h"

#include "engine/core-plan/rows/install.h"
#include "support/check.h"

namespace telso {

EvalError rows_eval_error(const RowsFault& fault) {
  // The fault holds either a list evaluation fault, whose error passes through unchanged, or a
  // core status, which is carried as the detail of a Malformed error.
  if (const ListEvalFault* eval = std::get_if<ListEvalFault>(&fault)) return eval->error;
  EvalError error;
  error.kind = EvalErrorKind::Malformed;
  error.detail = static_cast<std::uint64_t>(std::get<CoreStatus>(fault));
  return error;
}

support::Result<std::shared_ptr<KeptRows>, EvalError> open_kept_rows(RowsState& state,
                                                                     std::uint32_t list) {
  support::expect(static_cast<bool>(state.open_list), "a row evaluation for kept rows");
  auto rows = state.open_list(list);
  if (!rows) return support::Err{rows.error()};
  return std::make_shared<KeptRows>(std::move(rows).value());
}

void apply_kept_row(KeptRows& kept, std::string_view key, const Value& value) {
  const std::uint64_t* index = kept.key_map.find(key);
  support::expect(index != nullptr && *index < kept.rows.size(), "indexed occurrence");
  // Only the item is replaced; the row's key, content and aggregate, and the list's total, stay as
  // they were.
  kept.rows[*index].item = value;
}

support::Result<std::shared_ptr<RowsPatch>, EvalError> make_kept_rows_patch(const KeptRows& kept,
                                                                            std::uint32_t list,
                                                                            RowsState& state) {
  const ListRowsBinding* binding = state.binding ? state.binding(list) : nullptr;
  // A null patch is a successful answer meaning there is nothing to apply. It is returned both
  // here, for a list without a binding, and below, when the installer yields no patch.
  if (binding == nullptr) return std::shared_ptr<RowsPatch>{};
  support::expect(state.steps != nullptr && state.host != nullptr, "the rows state's steps");
  const auto scopes = state.changed_scopes.find(list);
  // The span points into the state's own map, so that entry must stay in place until the install
  // call returns.
  const std::span<const std::string> changed_scopes =
      scopes == state.changed_scopes.end() ? std::span<const std::string>{} : scopes->second;
  const RowsInstallCall call{kept,
                             *binding,
                             *state.host,
                             *state.steps,
                             state.host_node ? state.host_node(list) : CoreId{},
                             state.changed,
                             changed_scopes,
                             state.collector,
                             list};
  auto answer = list_rows_install(call);
  if (!answer) return support::Err{rows_eval_error(answer.error())};
  if (!answer.value()) return std::shared_ptr<RowsPatch>{};
  auto patch = std::make_shared<RowsPatch>(std::move(*answer.value()));
  install_and_stage(kept, *patch, state.scope_record, *state.steps);
  return patch;
}

void apply_kept_rows_patch(RowsPatch& patch, KeptRows& kept, RowsState& state) {
  apply_rows_patch(kept, patch, state.scope_record);
}

}  // namespace telso
