/*
 * Three stateless read helpers, each building its answer from its arguments alone, by copy, by
 * trie lookup or by conversion, and leaving its input unchanged.
 */
#include "engine/core/scene_delta/scene_readers.h"

#include "engine/core/viewport.h"

namespace telso {

SceneDelta snapshot_plan_state(const SceneDelta& live) {
  return live;
}

const std::shared_ptr<const Typed>* directory_trie_find_tree(
    const Directory<std::shared_ptr<const Typed>>& trie, std::uint32_t index,
    std::uint32_t generation) {
  return trie.find(CoreId{index, generation}.identity_key());
}

std::optional<TransformRows64> convert_transform_rows(const TransformRows& rows) {
  if ((rows.flag & 1) == 0) return std::nullopt;
  TransformRows64 out;
  out.present = 1;
  // One refused length discards the whole answer, so a caller never sees a partly filled block.
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const std::optional<std::array<std::int32_t, 4>> row = scaled_length_64(rows.rows[i]);
    if (!row) return std::nullopt;
    out.rows[i] = *row;
  }
  return out;
}

}  // namespace telso
