/*
 * Adapts typed rows code to the untyped callbacks in RowsLinks. Each callback downcasts the store
 * or patch it receives, calls the typed function it captured, and passes results back as Typed or
 * the error unchanged.
 */
#include "engine/core-regions/kept_rows_entries.h"

#include "engine/core-plan/kept_rows.h"

namespace telso {
namespace {

// The index is not keyed by the text sought, so each entry's set has to be tried; the cost grows
// with the number of entries.
bool in_some_set(const IdTextSetMap& index, std::string_view key) {
  auto it = index.iterate();
  while (auto node = it.next()) {
    if ((*node)->value.contains(key)) return true;
  }
  return false;
}

}  // namespace

bool rows_touches_kept(const Typed& kept, std::span<const std::string> keys) {
  const KeptRows& rows = kept_rows_downcast(&kept);
  for (const std::string& key : keys) {
    // The direct key lookup comes first, so the two scans run only when it misses.
    if (rows.key_map.contains(key) || in_some_set(rows.row_dependencies, key) ||
        in_some_set(rows.nested_dependencies, key))
      return true;
  }
  return false;
}

void link_kept_rows_entries(RowsLinks& links, KeptRowsCode code) {
  links.rows_touches_kept = rows_touches_kept;
  // An absent part leaves the link as it was. The function is captured by copy because `code` ends
  // with this call.
  if (code.open) {
    links.rows_open_kept = [open = code.open](RowsState& state, std::uint32_t list)
        -> support::Result<std::shared_ptr<Typed>, EvalError> {
      auto kept = open(state, list);
      if (!kept) return support::Err{kept.error()};
      return std::shared_ptr<Typed>(std::move(kept).value());
    };
  }
  if (code.apply) {
    links.rows_apply = [apply = code.apply](Typed& kept, RowsState&, std::string_view key,
                                            const Value& value) {
      apply(kept_rows_downcast(&kept), key, value);
    };
  }
  if (code.make_patch) {
    links.rows_make_patch =
        [make = code.make_patch](
            const Typed& kept, std::uint32_t list,
            RowsState& state) -> support::Result<std::shared_ptr<Typed>, EvalError> {
      auto patch = make(kept_rows_downcast(&kept), list, state);
      if (!patch) return support::Err{patch.error()};
      return std::shared_ptr<Typed>(std::move(patch).value());
    };
  }
  if (code.apply_patch) {
    links.rows_apply_patch = [apply = code.apply_patch](std::shared_ptr<Typed> boxed, Typed& kept,
                                                        RowsState& state) {
      // The patch must be moved out before the reset, since the downcast refers into the boxed
      // object.
      RowsPatch patch = std::move(rows_patch_downcast(boxed.get()));
      boxed.reset();
      apply(patch, kept_rows_downcast(&kept), state);
    };
  }
}

}  // namespace telso
