/*
 * Reads pooled texts under the pool's read borrow, either copying one out or testing its first
 * seven bytes in place.
 */
#include "engine/core/shared_pool.h"

#include <cstring>

namespace telso {

support::Result<std::string, CoreStatus> shared_pool_text(const TextPool& pool,
                                                          std::uint32_t index) {
  return pool.read(index, [](const std::string& text) -> support::Result<std::string, CoreStatus> {
    try {
      return std::string(text);
    } catch (const std::bad_alloc&) {
      return support::Err{CoreStatus::AllocationRefused};
    }
  });
}

bool text_starts_with(const TextPool& pool, std::uint32_t index, const std::array<char, 7>& key) {
  return pool.read(index, [&key](const std::string& text) {
    // The length test comes first so that `memcmp` does not read past the end of a shorter text.
    return text.size() >= key.size() && std::memcmp(text.data(), key.data(), key.size()) == 0;
  });
}

}  // namespace telso
