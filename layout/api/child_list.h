// ChildList: the placements of a fragment's children in child order. Up to
// four live inline; longer lists live in shared chunks of at most 32 so that
// a parent laid out again shares the unchanged chunks of its previous
// fragment. A holding list owns one reference on each listed fragment.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "layout/api/ids.h"
#include "support/check.h"

namespace telso {

// A child's box offset from its parent's box (1/64 pt) and its fragment.
struct ChildEntry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  FragmentId fragment = 0;
  friend bool operator==(const ChildEntry&, const ChildEntry&) = default;
};
static_assert(sizeof(ChildEntry) == 12);

class ChildStore;

// At most 32 entries. A chunk with holders is bound: it owns one reference
// on each of its entries' fragments in `store`.
struct ChildChunk {
  static constexpr std::size_t kCapacity = 32;
  std::vector<ChildEntry> entries;
  std::weak_ptr<ChildStore> store;
  std::uint64_t holders = 0;
};
using ChunkArray = std::vector<std::shared_ptr<ChildChunk>>;

// What a dropped holding list needs of the page store that holds its
// fragments. Releases of chunked lists are deferred to the store's
// retirement queue; `length` is the number of entries they cover.
class ChildStore {
 public:
  virtual ~ChildStore() = default;
  virtual void release_child(FragmentId fragment) = 0;
  virtual void retire_chunk(std::shared_ptr<ChildChunk> chunk, std::uint32_t length) = 0;
  virtual void retire_chunks(std::shared_ptr<ChunkArray> chunks, std::uint32_t length) = 0;
};

// Move-only: a copy that shares or holds nothing is made with
// `unheld_copy`. The layout tree's child-list operations build and edit it.
class ChildList {
 public:
  enum class Kind : std::uint8_t { Empty = 0, Inline = 1, Chunk = 2, Chunks = 3 };
  static constexpr std::size_t kInlineCapacity = 4;

  ChildList() = default;
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ChildList(ChildList&& other) noexcept { take(other); }
  ChildList& operator=(ChildList&& other) noexcept {
    if (this != &other) {
      drop();
      take(other);
    }
    return *this;
  }
  ~ChildList() { drop(); }

  Kind kind() const { return kind_; }
  bool holding() const { return holding_; }
  std::uint16_t expected() const { return expected_; }
  std::uint32_t size() const {
    switch (kind_) {
      case Kind::Empty:
        return 0;
      case Kind::Inline:
        return count_;
      case Kind::Chunk:
        return static_cast<std::uint32_t>(chunk_->entries.size());
      case Kind::Chunks:
        return length_;
    }
    return 0;
  }
  ChildEntry at(std::uint32_t i) const {
    support::expect(i < size(), "index out of bounds");
    switch (kind_) {
      case Kind::Inline:
        // Said again where the array is read, so the compiler sees the bound.
        support::expect(i < inline_.size(), "index out of bounds");
        return inline_[i];
      case Kind::Chunk:
        return chunk_->entries[i];
      default:
        return (*chunks_)[i >> 5]->entries[i & 31];
    }
  }
  std::vector<ChildEntry> entries() const {
    std::vector<ChildEntry> out;
    out.reserve(size());
    for (std::uint32_t i = 0; i < size(); ++i) out.push_back(at(i));
    return out;
  }

  // Same kind: inline entries copied, chunks shared; holding nothing,
  // expecting nothing, naming no store.
  ChildList unheld_copy() const {
    ChildList copy;
    copy.kind_ = kind_;
    copy.count_ = count_;
    copy.inline_ = inline_;
    copy.chunk_ = chunk_;
    copy.chunks_ = chunks_;
    copy.length_ = length_;
    return copy;
  }

  // The layout tree's list operations build and edit the representation.
  friend struct ChildListAccess;

 private:
  void take(ChildList& other) {
    kind_ = std::exchange(other.kind_, Kind::Empty);
    count_ = std::exchange(other.count_, 0);
    holding_ = std::exchange(other.holding_, false);
    expected_ = std::exchange(other.expected_, 0);
    inline_ = other.inline_;
    store_ = std::move(other.store_);
    chunk_ = std::move(other.chunk_);
    chunks_ = std::move(other.chunks_);
    length_ = std::exchange(other.length_, 0);
  }

  // A holding list gives back its children: an inline list at once, a
  // chunked one through the retirement queue. A store that is gone takes
  // nothing back.
  void drop() {
    if (holding_) {
      if (kind_ == Kind::Inline) {
        if (auto store = store_.lock()) {
          for (std::uint8_t i = 0; i < count_; ++i) store->release_child(inline_[i].fragment);
        }
      } else if (kind_ == Kind::Chunk || kind_ == Kind::Chunks) {
        const ChildChunk* first = kind_ == Kind::Chunk
                                      ? chunk_.get()
                                      : (chunks_->empty() ? nullptr : chunks_->front().get());
        if (first) {
          if (auto store = first->store.lock()) {
            if (kind_ == Kind::Chunk) {
              store->retire_chunk(chunk_, static_cast<std::uint32_t>(chunk_->entries.size()));
            } else {
              store->retire_chunks(chunks_, length_);
            }
          }
        }
      }
    }
    kind_ = Kind::Empty;
    count_ = 0;
    holding_ = false;
    expected_ = 0;
    store_.reset();
    chunk_.reset();
    chunks_.reset();
    length_ = 0;
  }

  Kind kind_ = Kind::Empty;
  std::uint8_t count_ = 0;  // Inline
  bool holding_ = false;
  std::uint16_t expected_ = 0;  // sizes new chunks only
  std::array<ChildEntry, kInlineCapacity> inline_ = {};
  std::weak_ptr<ChildStore> store_;     // Inline
  std::shared_ptr<ChildChunk> chunk_;   // Chunk
  std::shared_ptr<ChunkArray> chunks_;  // Chunks: entry i in chunk i >> 5 at i & 31
  std::uint32_t length_ = 0;            // Chunks
};

}  // namespace telso
