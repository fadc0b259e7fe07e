/*
 * Keeps entries in order of use: a hit moves to the back, so the entry erased at the front is the
 * one unused for longest.
 */
#include "engine/core-layout/convert/conversion_cache.h"

#include "engine/core/computed_style.h"

namespace telso {

const CachedConversion* ConversionCache::find(std::uint32_t kind, const ComputedStyle& style) {
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].kind != kind || !computed_style_eq(*entries_[i].computed, style)) continue;
    ++hits_;
    if (i + 1 != entries_.size()) {
      CachedConversion hit = std::move(entries_[i]);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      entries_.push_back(std::move(hit));
    }
    // The pointer holds until the next find or add, which may reorder or erase entries.
    return &entries_.back();
  }
  ++misses_;
  return nullptr;
}

const CachedConversion& ConversionCache::add(CachedConversion entry) {
  if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
  entries_.push_back(std::move(entry));
  return entries_.back();
}

}  // namespace telso
