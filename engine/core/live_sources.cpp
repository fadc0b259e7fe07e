/*
 * Keeps keys in a map from a seeded 64-bit hash to a short list of the sources sharing it, so a
 * lookup hashes first and then compares full keys. Inserting starts or extends a list, and
 * removing the last source of a list drops it from the map, which leaves no empty lists behind.
 */
#include "engine/core/live_sources.h"

#include <new>

#include "support/mix64.h"

namespace telso {

std::uint64_t seeded_key_hash(std::uint64_t seed, std::string_view key) {
  // Mixing in the length separates keys whose chunks match, such as "a" and "a" followed by a zero
  // byte.
  std::uint64_t h = support::mix64(static_cast<std::uint64_t>(key.size()) ^ seed);
  for (std::size_t at = 0; at < key.size(); at += 8) {
    std::uint64_t chunk = 0;
    for (std::size_t i = 0; i < 8 && at + i < key.size(); ++i) {
      chunk |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[at + i])) << (8 * i);
    }
    h = support::mix64(h ^ chunk);
  }
  return h;
}

const LiveSource* live_source_find(const LiveSourceRegistry& registry, std::string_view key) {
  const auto* list = registry.map.find(seeded_key_hash(registry.seed, key));
  if (list == nullptr) return nullptr;
  for (const LiveSource& s : *list) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

LiveSource* live_source_find_mut(LiveSourceRegistry& registry, std::string_view key) {
  // The result of find_mut is dereferenced unchecked below, so the key has to be known present
  // first.
  if (live_source_find(registry, key) == nullptr) return nullptr;
  for (LiveSource& s : *registry.map.find_mut(seeded_key_hash(registry.seed, key))) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

CoreStatus live_source_insert(LiveSourceRegistry& registry, std::string_view key) {
  const std::uint64_t hash = seeded_key_hash(registry.seed, key);
  try {
    if (const auto* list = registry.map.find(hash)) {
      for (const LiveSource& s : *list) {
        if (s.key == key) return CoreStatus::MalformedRecord;
      }
      auto& grown = *registry.map.find_mut(hash);
      // Room grows from 4 to 8 to 16, so push_back itself has no list storage to allocate.
      if (grown.size() == grown.capacity())
        grown.reserve(std::max<std::size_t>(4, grown.size() * 2));
      grown.push_back(LiveSource{std::string(key), 1});
      return CoreStatus::Success;
    }
    std::vector<LiveSource> list;
    list.reserve(4);
    list.push_back(LiveSource{std::string(key), 1});
    registry.map.insert(hash, std::move(list));
  } catch (const std::bad_alloc&) {
    return CoreStatus::AllocationRefused;
  }
  return CoreStatus::Success;
}

void live_source_remove(LiveSourceRegistry& registry, std::string_view key) {
  const std::uint64_t hash = seeded_key_hash(registry.seed, key);
  if (live_source_find(registry, key) == nullptr) return;
  auto& list = *registry.map.find_mut(hash);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].key != key) continue;
    // The last source fills the gap, so order is not kept; the test avoids moving an element onto
    // itself.
    if (i + 1 != list.size()) list[i] = std::move(list.back());
    list.pop_back();
    break;
  }
  if (list.empty()) registry.map.remove(hash);
}

}  // namespace telso
