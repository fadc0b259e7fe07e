// The kept-rows entries of the links: each recovers the kept-rows store and
// the turn's patch from their untyped form by type and hands them to the
// rows code, which the build's composition gives them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/core-eval/contract_links.h"
#include "engine/core-plan/kept_rows.h"
#include "engine/core/type_tag.h"

namespace telso {

// Whether some key of `keys` names a row of the kept-rows store `kept`,
// found in its key map or in the key sets of its two dependency indexes;
// stops at the first such key. Any object but a kept-rows store stops the
// process ("kept rows").
bool rows_touches_kept(const Typed& kept, std::span<const std::string> keys);

// The typed rows code behind the other four entries.
struct KeptRowsCode {
  std::function<support::Result<std::shared_ptr<KeptRows>, EvalError>(RowsState&, std::uint32_t)>
      open;
  std::function<void(KeptRows&, std::string_view key, const Value& value)> apply;
  // None: no patch.
  std::function<support::Result<std::shared_ptr<RowsPatch>, EvalError>(const KeptRows&,
                                                                       std::uint32_t, RowsState&)>
      make_patch;
  std::function<void(RowsPatch&, KeptRows&, RowsState&)> apply_patch;
};

// Fills `rows_touches_kept`, and the other four entries with the parts of
// `code` that are present. A patch handed to `rows_apply_patch` must be a
// kept-rows patch ("a kept-rows patch"), a store a kept-rows store ("kept
// rows"); the patch's holder is released before it is applied.
void link_kept_rows_entries(RowsLinks& links, KeptRowsCode code = {});

}  // namespace telso
