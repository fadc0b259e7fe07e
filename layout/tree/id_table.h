// IdTable: the interners' table from a value's 64-bit hash to the ids of
// the values stored under it. The hash is used as it is; the interner
// compares the values of the ids it finds.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace telso {

class IdTable {
 public:
  template <typename Matches>
  std::optional<std::uint32_t> find(std::uint64_t hash, Matches&& matches) const {
    const auto [first, last] = ids_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (matches(it->second)) return it->second;
    }
    return std::nullopt;
  }
  void insert(std::uint64_t hash, std::uint32_t id) { ids_.emplace(hash, id); }
  void erase(std::uint64_t hash, std::uint32_t id) {
    const auto [first, last] = ids_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (it->second == id) {
        ids_.erase(it);
        return;
      }
    }
  }

 private:
  struct UseHash {
    std::size_t operator()(std::uint64_t h) const { return static_cast<std::size_t>(h); }
  };
  std::unordered_multimap<std::uint64_t, std::uint32_t, UseHash> ids_;
};

}  // namespace telso
