#include "engine/core-regions/kept_rows_entries.h"

#include "engine/core-plan/kept_rows.h"

namespace telso {
namespace {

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
    if (rows.key_map.contains(key) || in_some_set(rows.row_dependencies, key) ||
        in_some_set(rows.nested_dependencies, key))
      return true;
  }
  return false;
}

void link_kept_rows_entries(RowsLinks& links) {
  links.rows_touches_kept = rows_touches_kept;
}

}  // namespace telso
