// Spaces as the layout tree keys its questions by them: the hash, the
// equality, the masking of what a node cannot observe, and the interner that
// gives equal spaces one reference-counted id.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "layout/api/ids.h"
#include "layout/api/space.h"
#include "layout/api/style_summary.h"
#include "layout/tree/id_table.h"
#include "layout/tree/paged_map.h"

namespace telso {

// Folds the space into the hash state; callers start from 0 and finish with
// `space_finish`.
std::uint64_t space_hash(const Space& space, std::uint64_t state);
inline std::uint64_t hash_space(const Space& space) {
  return space_finish(space_hash(space, 0));
}

// Availability values count only when definite; absent options and sizes
// compare by presence alone.
bool space_eq(const Space& a, const Space& b);

// Clears what the node's style summary and simple-inline flags (bit 0: may
// take the simple inline path; bit 1: with a fixed width) say it cannot
// observe, so that such questions share one id.
Space mask_unobserved_space(const Space& space, const StyleSummary& summary,
                            std::uint8_t simple_inline);

struct SpaceSlot {
  Space space;
  std::uint64_t hash = 0;
  std::uint32_t references = 0;
};

class SpaceInterner {
 public:
  static constexpr std::uint32_t kNoId = 0xFFFF'FFFFu;
  static constexpr std::size_t kCacheSize = 64;

  // One more reference on an equal space, or a new slot with 1.
  SpaceId intern(const Space& space, std::uint64_t hash);
  // No reference is taken.
  std::optional<SpaceId> find(const Space& space, std::uint64_t hash) const;
  // Stops with "unknown space" on a missing or vacant id.
  SpaceSlot& slot(SpaceId id);
  const SpaceSlot& slot(SpaceId id) const;
  // One reference less; the last vacates the slot with its table and cache
  // entries. Answers whether it was the last.
  bool release(SpaceId id);

  std::uint64_t live() const { return arena_.live(); }
  const PagedMap<SpaceSlot>& arena() const { return arena_; }
  std::uint32_t next_id() const { return next_; }

 private:
  struct CacheEntry {
    std::uint64_t hash = 0;
    std::uint32_t id = kNoId;
  };
  const SpaceSlot* cached(const Space& space, std::uint64_t hash) const;
  std::optional<SpaceId> probe(const Space& space, std::uint64_t hash) const;

  PagedMap<SpaceSlot> arena_;
  IdTable table_;
  std::array<CacheEntry, kCacheSize> cache_ = {};
  std::uint32_t next_ = 0;
};

}  // namespace telso
