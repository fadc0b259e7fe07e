// PageDirectory: page number -> physical page location for the layout
// tree's arenas, through a sliding window of dense blocks over the recent
// page numbers and a crit-bit index for everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace telso {

// A crit-bit tree over 128-bit page keys with parent links. Node ids are
// dense: freeing a node moves the last one into its place.
class SparseIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFF'FFFFu;

  std::optional<std::uint32_t> find(std::uint64_t lo, std::uint64_t hi) const;
  // The key must be absent; a present key has its value overwritten.
  void insert(std::uint64_t lo, std::uint64_t hi, std::uint32_t value);
  // Answers whether the key was there.
  bool erase(std::uint64_t lo, std::uint64_t hi);
  // Walks by the key's bits to a leaf and overwrites its value and key; the
  // caller guarantees the key is present.
  void set(std::uint64_t lo, std::uint64_t hi, std::uint32_t value);

  bool empty() const { return root_ == kNone; }
  std::uint32_t count() const { return count_; }
  std::size_t page_count() const { return pages_.size(); }
  std::size_t page_capacity(std::size_t p) const { return pages_[p].capacity(); }
  // Every link agrees with its other end, and every leaf is reached by its
  // own key (for tests).
  bool consistent() const;

 private:
  struct Node {
    bool internal = false;
    std::uint8_t crit = 0;  // 0..127; 64 and above: a bit of the high half
    std::uint32_t parent = kNone;
    std::uint32_t child[2] = {kNone, kNone};
    std::uint32_t value = 0;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
  };

  Node& node(std::uint32_t id) { return pages_[id >> 8][id & 0xFF]; }
  const Node& node(std::uint32_t id) const { return pages_[id >> 8][id & 0xFF]; }
  std::uint32_t leaf_for(std::uint64_t lo, std::uint64_t hi) const;
  std::uint32_t alloc(const Node& n);
  void free(std::uint32_t id);

  std::vector<std::vector<Node>> pages_;
  std::uint32_t count_ = 0;
  std::uint32_t root_ = kNone;
};

class PageDirectory {
 public:
  static constexpr std::uint32_t kNoPage = 0xFFFF'FFFFu;
  static constexpr std::size_t kMaxBlocks = 64;

  std::optional<std::uint32_t> find(std::uint64_t page, std::uint64_t high = 0) const;
  // The page must be absent. Stops with "page index fits in u32" for a
  // location that does not.
  void insert(std::uint64_t page, std::uint64_t high, std::uint64_t location);
  // An absent page is ignored.
  void remove(std::uint64_t page, std::uint64_t high);
  // Overwrites the location of a present page.
  void set(std::uint64_t page, std::uint64_t high, std::uint64_t location);

  std::size_t block_count() const { return blocks_.size(); }
  bool block_freed(std::size_t b) const { return blocks_[b].slots.empty(); }
  std::size_t block_capacity(std::size_t b) const { return blocks_[b].slots.capacity(); }
  std::uint64_t base_block() const { return base_block_; }
  std::uint64_t end() const { return end_; }
  const SparseIndex* sparse() const { return sparse_.get(); }

 private:
  struct DenseBlock {
    std::vector<std::uint32_t> slots;  // kNoPage: no page
    std::uint64_t occupied = 0;
  };

  std::uint64_t window_start() const { return base_block_ * 256; }
  bool in_window(std::uint64_t page, std::uint64_t high) const {
    return high == 0 && page >= window_start() && page < end_;
  }
  void slide();
  void drop_leading_freed();
  SparseIndex& sparse_index();

  std::vector<DenseBlock> blocks_;
  std::uint64_t base_block_ = 0;
  std::uint64_t end_ = 0;
  std::unique_ptr<SparseIndex> sparse_;
};

}  // namespace telso
