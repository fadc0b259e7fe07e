// PagedMap: the arena scheme every keyed store of the layout tree shares.
// A key is a page number (key >> 8) and a slot (key & 0xFF); the directory
// finds the page's physical location, and physical pages stay dense by
// moving the last page into any hole.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "layout/api/ids.h"
#include "layout/tree/page_directory.h"
#include "layout/tree/paged_vector.h"
#include "support/check.h"

namespace telso {

// Node-keyed maps use the whole key: slot index low, generation high, so
// generation 0 lands in the directory's window and later generations in its
// sparse index.
constexpr std::uint64_t node_map_key(NodeKey key) {
  return (std::uint64_t{key.generation} << 32) | key.index;
}

template <typename T>
class PagedMap {
 public:
  struct Page {
    std::uint64_t key = 0;  // the page number; the high half is always 0
    std::vector<std::optional<T>> entries;
    std::uint64_t live = 0;
  };

  const T* find(std::uint64_t key) const {
    const auto location = directory_.find(key >> 8, 0);
    if (!location) return nullptr;
    const auto& entries = page_at(*location).entries;
    const std::uint64_t slot = key & 0xFF;
    if (slot >= entries.size() || !entries[slot]) return nullptr;
    return &*entries[slot];
  }
  T* find(std::uint64_t key) {
    return const_cast<T*>(static_cast<const PagedMap&>(*this).find(key));
  }

  // Stores `value` at `key`; answers what the entry held before.
  std::optional<T> write(std::uint64_t key, T value) {
    const std::uint64_t page_number = key >> 8;
    const std::uint64_t slot = key & 0xFF;
    auto location = directory_.find(page_number, 0);
    if (!location) location = add_page(page_number);
    Page& page = page_at(*location);
    if (slot >= page.entries.size()) page.entries.resize(slot + 1);
    std::optional<T> previous = std::exchange(page.entries[slot], std::move(value));
    if (!previous) {
      ++page.live;
      ++live_;
    }
    return previous;
  }

  // Vacates the entry at `key`, giving back its page when that empties.
  std::optional<T> take(std::uint64_t key) {
    const auto location = directory_.find(key >> 8, 0);
    if (!location) return std::nullopt;
    Page& page = page_at(*location);
    const std::uint64_t slot = key & 0xFF;
    if (slot >= page.entries.size() || !page.entries[slot]) return std::nullopt;
    std::optional<T> taken = std::exchange(page.entries[slot], std::nullopt);
    --page.live;
    --live_;
    if (page.live == 0) free_page(*location);
    return taken;
  }

  // Takes the entry with the highest slot of the last physical page, as a
  // drain that empties the map from its end does; none when it is empty.
  std::optional<std::pair<std::uint64_t, T>> take_last() {
    if (page_count_ == 0) return std::nullopt;
    const Page& page = page_at(page_count_ - 1);
    for (std::size_t s = page.entries.size(); s-- > 0;) {
      if (page.entries[s]) {
        const std::uint64_t key = (page.key << 8) | s;
        return std::pair<std::uint64_t, T>{key, *take(key)};
      }
    }
    support::fatal("a live entry on every page");
  }

  std::uint64_t live() const { return live_; }
  std::uint64_t page_count() const { return page_count_; }
  std::size_t group_capacity(std::size_t g) const { return groups_[g].capacity(); }
  const PageDirectory& directory() const { return directory_; }
  const Page& page_at(std::uint64_t location) const {
    return groups_[location >> 8][location & 0xFF];
  }

  template <typename F>
  void for_each(F&& f) const {
    for (const auto& group : groups_) {
      for (const Page& page : group) {
        for (std::size_t s = 0; s < page.entries.size(); ++s) {
          if (page.entries[s]) f((page.key << 8) | s, *page.entries[s]);
        }
      }
    }
  }

 private:
  Page& page_at(std::uint64_t location) { return groups_[location >> 8][location & 0xFF]; }

  std::uint64_t add_page(std::uint64_t page_number) {
    const std::uint64_t location = page_count_;
    Page page;
    page.key = page_number;
    // Sequential ids fill pages in order: a page that follows a busy
    // predecessor takes its whole room at once.
    if ((location & 0xFF) != 0) {
      const Page& previous = groups_.back().back();
      if (previous.key + 1 == page_number && previous.live >= 64) page.entries.reserve(256);
    }
    append_paged(groups_, std::move(page));
    ++page_count_;
    directory_.insert(page_number, 0, location);
    return location;
  }

  void free_page(std::uint64_t location) {
    directory_.remove(page_at(location).key, 0);
    Page last = std::move(groups_.back().back());
    groups_.back().pop_back();
    if (groups_.back().empty()) groups_.pop_back();
    --page_count_;
    if (location == page_count_) return;
    page_at(location) = std::move(last);
    directory_.set(page_at(location).key, 0, location);
  }

  PageDirectory directory_;
  std::vector<std::vector<Page>> groups_;
  std::uint64_t page_count_ = 0;
  std::uint64_t live_ = 0;
};

}  // namespace telso
