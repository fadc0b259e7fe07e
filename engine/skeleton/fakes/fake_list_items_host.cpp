/*
 * Answers from two independent tables, `shown` by host position and `given_keys` by item position,
 * after logging each Op. A key listed only in given_keys is therefore unknown to knows_key.
 */
#include "engine/skeleton/fakes/fake_list_items_host.h"

namespace telso::fakes {

std::optional<std::string> FakeListItemsHost::key_for_item(std::uint64_t position, const Value&) {
  calls.push_back(Op::KeyForItem);
  // The first pair for a position wins.
  for (const auto& [at, key] : given_keys)
    if (at == position) return key;
  return std::nullopt;
}

std::optional<std::uint64_t> FakeListItemsHost::measure_item(std::uint64_t host_position,
                                                             const Value& item) {
  calls.push_back(Op::MeasureItem);
  // The bound is tested first so the index is valid; an item unequal to the one shown there gets
  // no size.
  if (host_position >= shown.size() || !value_eq(shown[host_position].item, item))
    return std::nullopt;
  return shown[host_position].size;
}

std::string FakeListItemsHost::key_text_at(std::uint64_t host_position) {
  calls.push_back(Op::KeyTextAt);
  return host_position < shown.size() ? shown[host_position].key_text : std::string();
}

std::optional<std::uint64_t> FakeListItemsHost::known_count(const Value&) {
  calls.push_back(Op::KnownCount);
  return shown.size();
}

bool FakeListItemsHost::knows_key(std::string_view key_text) {
  calls.push_back(Op::KnowsKey);
  for (const Shown& s : shown)
    if (s.key_text == key_text) return true;
  return false;
}

}  // namespace telso::fakes
