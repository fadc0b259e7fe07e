// The driver's conversion cache: its most recent conversions, newest last,
// found again by mount kind and computed-style equality.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/computed_style.h"
#include "layout/api/layout_style.h"

namespace telso {

struct CachedConversion {
  std::shared_ptr<const ComputedStyle> computed;
  std::uint32_t kind = 0;
  std::shared_ptr<const LayoutStyle> layout;
};

class ConversionCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  // Searched newest first; a hit becomes the newest entry.
  const CachedConversion* find(std::uint32_t kind, const ComputedStyle& style);
  // The oldest entry goes when the cache is full.
  const CachedConversion& add(CachedConversion entry);

  const std::vector<CachedConversion>& entries() const { return entries_; }
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  std::vector<CachedConversion> entries_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

}  // namespace telso
