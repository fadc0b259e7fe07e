/*
 * Reaches a KeyedCell's callbacks through a type check and an installed check, and adds the cell's
 * patches to the nodes they render. The render hooks answer an error for another type but stop on
 * an uninstalled cell, while the value hook answers 0 for both. The plain render returns the
 * callback's rows as they are; the other two pass them through the merge.
 */
#include "engine/core-plan/cells/keyed_cell.h"

#include "support/check.h"

namespace telso {
namespace {

// Null means another type, which the callers turn into an error; a keyed cell that is not
// installed is a broken invariant and stops here.
const KeyedCell* installed_cell(const Typed* value) {
  const KeyedCell* cell = downcast<KeyedCell>(value);
  if (cell == nullptr) return nullptr;
  support::expect(cell->installed, "keyed cell");
  return cell;
}

support::Err<CellError> not_a_cell() {
  return support::Err{CellError{CellError::kNotACell, 0}};
}

void merge_into(const std::map<std::uint32_t, std::vector<CellProperty>>* patches,
                std::span<CellRowNode> nodes) {
  for (CellRowNode& node : nodes) {
    if (patches != nullptr) {
      const auto found = patches->find(node.key);
      if (found != patches->end()) {
        // Room for both lists is made once; appending keeps the node's own properties first.
        node.properties.reserve(node.properties.size() + found->second.size());
        for (const CellProperty& entry : found->second) {
          // The copy holds its own reference of a shared payload.
          CellProperty& merged = node.properties.emplace_back(entry);
          merged.tag = CellProperty::kMergedTag;
        }
      }
    }
    // Children are visited even when their parent has no patch, since a patched key may sit at any
    // depth.
    merge_into(patches, node.children);
  }
}

// An error from the callback passes through unmerged.
CellRenderResult patched(const KeyedCell& cell, CellRenderResult rendered) {
  if (rendered) merge_cell_patches(cell, *rendered);
  return rendered;
}

}  // namespace

std::uint64_t cell_value(const Typed* value) {
  const KeyedCell* cell = downcast<KeyedCell>(value);
  if (cell == nullptr || !cell->installed || cell->value == nullptr) return 0;
  return cell->value(cell->user_data, cell->context);
}

CellRenderResult cell_render(const Typed* value, const CellArguments6& arguments) {
  const KeyedCell* cell = installed_cell(value);
  if (cell == nullptr) return not_a_cell();
  return cell->render(cell->user_data, cell->context, arguments);
}

CellRenderResult cell_render_patched(const Typed* value, const CellArguments6& arguments) {
  const KeyedCell* cell = installed_cell(value);
  if (cell == nullptr) return not_a_cell();
  return patched(*cell, cell->render(cell->user_data, cell->context, arguments));
}

CellRenderResult cell_render_with(const Typed* value, const CellArguments13& arguments) {
  const KeyedCell* cell = installed_cell(value);
  if (cell == nullptr) return not_a_cell();
  return patched(*cell, cell->render_with(cell->user_data, cell->context, arguments));
}

void merge_cell_patches(const KeyedCell& cell, std::span<CellRowNode> nodes) {
  merge_into(cell.patches ? &*cell.patches : nullptr, nodes);
}

}  // namespace telso
