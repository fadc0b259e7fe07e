// LiveSourceRegistry: the live source keys of a session, hashed with a seed
// fixed for the registry's life.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/directory.h"

namespace telso {

struct LiveSource {
  std::string key;
  std::uint64_t count = 0;  // kept by the owner
};

struct LiveSourceRegistry {
  explicit LiveSourceRegistry(std::uint64_t seed) : seed(seed) {}
  std::uint64_t seed;
  Directory<std::vector<LiveSource>> map;
};

// SplitMix64's finalizer over the length and the key's 8-byte chunks.
std::uint64_t seeded_key_hash(std::uint64_t seed, std::string_view key);

const LiveSource* live_source_find(const LiveSourceRegistry& registry, std::string_view key);
LiveSource* live_source_find_mut(LiveSourceRegistry& registry, std::string_view key);
// Adds the key with count 1; MalformedRecord when it is already present.
CoreStatus live_source_insert(LiveSourceRegistry& registry, std::string_view key);
// Removes the key's entry whatever its count.
void live_source_remove(LiveSourceRegistry& registry, std::string_view key);

}  // namespace telso
