// The kept-rows entries of the links that need nothing of the rows code but
// the kept-rows store itself.
#pragma once

#include <span>
#include <string>

#include "engine/core-eval/contract_links.h"
#include "engine/core/type_tag.h"

namespace telso {

// Whether some key of `keys` names a row of the kept-rows store `kept`,
// found in its key map or in the key sets of its two dependency indexes;
// stops at the first such key. Any object but a kept-rows store stops the
// process ("kept rows").
bool rows_touches_kept(const Typed& kept, std::span<const std::string> keys);

// Fills `rows_touches_kept` of the links; the other four entries run the
// rows code and are filled by it.
void link_kept_rows_entries(RowsLinks& links);

}  // namespace telso
