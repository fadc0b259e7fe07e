/*
 * Looks up one value, or one pair of values, by key in a pooled extras record, with the search
 * running inside the pool's read callback.
 */
#include "engine/core/scene_delta/choices.h"

namespace telso {

std::optional<std::uint32_t> choice_value(const PoolHandle<StyleExtras>& record,
                                          std::uint16_t key) {
  return record.pool()->read(record.index(), [key](const StyleExtras& e) {
    // Filled by value because `at` points into a list the record holds; a missing list and a
    // missing key both give none.
    std::optional<std::uint32_t> out;
    if (const Choices* list = find_choice_list<Choices>(e)) {
      if (const ChoiceEntry* at = list->find(key)) out = at->value;
    }
    return out;
  });
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> choice_pair_value(
    const PoolHandle<StyleExtras>& record, std::uint16_t key) {
  return record.pool()->read(record.index(), [key](const StyleExtras& e) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> out;
    if (const ChoicePairs* list = find_choice_list<ChoicePairs>(e)) {
      if (const ChoicePairEntry* at = list->find(key)) out.emplace(at->first, at->second);
    }
    return out;
  });
}

}  // namespace telso
