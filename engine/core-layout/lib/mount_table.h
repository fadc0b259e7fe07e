// MountTable: the driver's mounts, paged over the packed engine key
// (generation << 32 | index; a page is 256 keys). Walks go in storage order:
// pages in the order they were made, except that a page left empty is
// replaced in storage by the last one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "engine/core-layout/lib/mount_journal.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core/core_id.h"
#include "layout/tree/paged_map.h"

namespace telso {

class MountTable {
 public:
  static constexpr std::uint64_t packed(CoreId key) { return key.identity_key(); }
  static constexpr CoreId unpacked(std::uint64_t key) {
    return {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32)};
  }

  const MountRecord* find(CoreId key) const { return pages_.find(packed(key)); }
  MountRecord* find(CoreId key) { return pages_.find(packed(key)); }
  // Stores the record; answers the one it replaced.
  std::optional<MountRecord> insert(CoreId key, MountRecord record) {
    return pages_.write(packed(key), std::move(record));
  }
  std::optional<MountRecord> take(CoreId key) { return pages_.take(packed(key)); }
  std::size_t size() const { return static_cast<std::size_t>(pages_.live()); }
  bool empty() const { return pages_.live() == 0; }
  std::uint64_t page_count() const { return pages_.page_count(); }

  // Every entry in storage order.
  template <typename F>
  void for_each(F&& f) const {
    pages_.for_each([&](std::uint64_t key, const MountRecord& m) { f(unpacked(key), m); });
  }

  // The first entry after `after` in storage order that `want` accepts
  // (from the first entry without one). A key no longer in the table
  // continues after its slot while its page remains, else nothing follows.
  template <typename F>
  std::optional<CoreId> next(std::optional<CoreId> after, F&& want) const {
    std::uint64_t location = 0;
    std::size_t slot = 0;
    if (after) {
      const std::uint64_t key = packed(*after);
      const auto found = pages_.directory().find(key >> 8, 0);
      if (!found) return std::nullopt;
      location = *found;
      slot = static_cast<std::size_t>(key & 0xFF) + 1;
    }
    for (; location < pages_.page_count(); ++location, slot = 0) {
      const auto& page = pages_.page_at(location);
      for (; slot < page.entries.size(); ++slot) {
        if (!page.entries[slot]) continue;
        const CoreId key = unpacked((page.key << 8) | slot);
        if (want(key, *page.entries[slot])) return key;
      }
    }
    return std::nullopt;
  }

  // The entries by key, whatever their storage (for comparisons).
  std::map<CoreId, MountRecord, CoreIdOrder> snapshot() const {
    std::map<CoreId, MountRecord, CoreIdOrder> all;
    for_each([&](CoreId k, const MountRecord& m) { all.emplace(k, m); });
    return all;
  }

 private:
  PagedMap<MountRecord> pages_;
};

}  // namespace telso
