// SharedPool<T>: paged pools of reference-counted records addressed by index,
// and PoolHandle<T>, the counted reference to one entry.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/rc.h"
#include "support/check.h"
#include "support/result.h"
#include "support/try.h"

namespace telso {

template <typename T>
class SharedPool;
template <typename T>
using PoolRef = Rc<SharedPool<T>>;

inline constexpr std::uint64_t kSaturatedCount = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t kLastPoolIndex = kIndexLimit - 1;

// Holding a handle holds one count of its entry and one reference to its
// pool. Copying retains, destruction releases; a record that holds handles
// therefore releases them when it is freed (the release cascade).
template <typename T>
class PoolHandle {
 public:
  PoolHandle(const PoolHandle& other) : pool_(other.pool_), index_(other.index_) {
    pool_->retain_entry(index_);
  }
  PoolHandle(PoolHandle&& other) noexcept = default;
  PoolHandle& operator=(const PoolHandle& other) {
    if (this != &other) {
      PoolHandle copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  PoolHandle& operator=(PoolHandle&& other) noexcept {
    if (this != &other) {
      drop();
      pool_ = std::move(other.pool_);
      index_ = other.index_;
    }
    return *this;
  }
  ~PoolHandle() { drop(); }

  const PoolRef<T>& pool() const { return pool_; }
  std::uint32_t index() const { return index_; }

 private:
  friend class SharedPool<T>;
  PoolHandle(PoolRef<T> pool, std::uint32_t index) : pool_(std::move(pool)), index_(index) {}

  void drop() {
    if (!pool_) return;
    pool_->release_entry(index_);
    // Dropping the last reference drops the pool itself.
    pool_.reset();
  }

  PoolRef<T> pool_;
  std::uint32_t index_ = 0;
};

// An attachment of a record's shared form: an object tagged with the
// identity of its type.
struct Attachment {
  const void* type = nullptr;
  std::shared_ptr<void> object;
};

template <typename A>
const void* attachment_type() {
  static const char tag = 0;
  return &tag;
}

// A record that holds several handles releases them in field order (which
// decides the order in which freed entries are reused) through
// `release_handles()`; C++ would destroy its members in reverse.
template <typename T>
concept ReleasesHandlesInOrder = requires(T& record) {
  record.release_handles();
};

template <typename T>
void release_record(std::optional<T>& record) {
  if (!record.has_value()) return;
  if constexpr (ReleasesHandlesInOrder<T>) record->release_handles();
  record.reset();
}

template <typename T>
class SharedPool {
 public:
  struct Entry {
    std::optional<T> record;  // owned while present
    std::uint64_t count = 0;
    std::optional<std::uint32_t> next_free;
  };
  using Page = std::array<Entry, kPoolPageSize>;

  SharedPool() = default;
  SharedPool(const SharedPool&) = delete;
  SharedPool& operator=(const SharedPool&) = delete;

  static PoolRef<T> create() { return PoolRef<T>::make(); }

  // Places `record` in a new entry (the free-list head first, else the next
  // fresh index) and answers its handle with count 1. A full pool or a
  // failed allocation answers AllocationRefused; the record is then
  // released, after the borrow is given back since it may hold handles
  // into this pool.
  static support::Result<PoolHandle<T>, CoreStatus> reserve_and_insert(const PoolRef<T>& pool,
                                                                       T record) {
    SharedPool& p = *pool;
    p.begin_write();
    const bool from_free = p.free_head_.has_value();
    const std::uint32_t index = from_free ? *p.free_head_ : p.next_fresh_;
    if (!from_free && p.next_fresh_ > kLastPoolIndex) {
      p.end_write();
      return support::Err{CoreStatus::AllocationRefused};
    }
    const PagePosition at = pool_position(index);
    try {
      if (at.page >= p.pages_.size()) {
        if (at.page >= p.pages_.capacity()) {
          p.pages_.reserve(std::max<std::size_t>(
              {p.pages_.capacity() * 2, std::size_t{at.page} + 1, std::size_t{4}}));
        }
        p.pages_.resize(at.page + 1);
      }
      if (!p.pages_[at.page]) p.pages_[at.page] = std::make_unique<Page>();
    } catch (const std::bad_alloc&) {
      p.end_write();
      return support::Err{CoreStatus::AllocationRefused};
    }
    if (!from_free) ++p.next_fresh_;
    support::expect(p.pages_[at.page] != nullptr, "reserved pool entry");
    Entry& entry = (*p.pages_[at.page])[at.slot];
    support::expect(!entry.record.has_value(),
                    "internal error: entered unreachable code: free pool entry");
    p.free_head_ = entry.next_free;
    entry.next_free.reset();
    entry.record.emplace(std::move(record));
    entry.count = 1;
    ++p.live_count_;
    p.end_write();
    return PoolHandle<T>(pool, index);
  }

  // Runs `read` on the record of an owned entry under a reader's borrow.
  template <typename F>
  decltype(auto) read(std::uint32_t index, F&& read) const {
    ReadGuard guard(*this);
    return read(owned(index));
  }

  // Runs `change` on the record of an owned entry under the writer's
  // borrow: the record is changed in place, so callers do this only for an
  // entry no other holder can see (its count is 1). `change` must not reach
  // this pool again.
  template <typename F>
  decltype(auto) modify(std::uint32_t index, F&& change) {
    WriteGuard guard(*this);
    return change(const_cast<T&>(owned(index)));
  }

  std::uint32_t live_count() const { return live_count_; }
  std::uint32_t next_fresh() const { return next_fresh_; }
  std::optional<std::uint32_t> free_head() const { return free_head_; }
  std::size_t page_count() const { return pages_.size(); }
  std::int32_t borrow_state() const { return borrow_; }

  // The count of an entry, 0 when free or absent.
  std::uint64_t entry_count(std::uint32_t index) const {
    const Entry* e = find_entry(index);
    return e != nullptr && e->record.has_value() ? e->count : 0;
  }

  ~SharedPool() {
    // Pages in index order; each owned record is dropped with the handles
    // it holds (into other pools: none into this one is left, or it would
    // still be referenced).
    for (auto& page : pages_) {
      if (!page) continue;
      for (Entry& e : *page) release_record(e.record);
    }
  }

 private:
  friend class PoolHandle<T>;

  struct ReadGuard {
    explicit ReadGuard(const SharedPool& p) : pool(const_cast<SharedPool&>(p)) {
      support::expect(pool.borrow_ >= 0, "already mutably borrowed");
      ++pool.borrow_;
    }
    ~ReadGuard() { --pool.borrow_; }
    SharedPool& pool;
  };

  struct WriteGuard {
    explicit WriteGuard(SharedPool& p) : pool(p) { pool.begin_write(); }
    ~WriteGuard() { pool.end_write(); }
    SharedPool& pool;
  };

  void begin_write() {
    support::expect(borrow_ == 0, "already borrowed");
    borrow_ = -1;
  }
  void end_write() { borrow_ = 0; }

  const Entry* find_entry(std::uint32_t index) const {
    const PagePosition at = pool_position(index);
    if (at.page >= pages_.size() || !pages_[at.page]) return nullptr;
    return &(*pages_[at.page])[at.slot];
  }

  const T& owned(std::uint32_t index) const {
    const Entry* e = find_entry(index);
    support::expect(e != nullptr && e->record.has_value(),
                    "internal error: entered unreachable code: owned pool entry");
    return *e->record;
  }

  void retain_entry(std::uint32_t index) {
    ReadGuard guard(*this);
    Entry* e = const_cast<Entry*>(find_entry(index));
    support::expect(e != nullptr && e->record.has_value(),
                    "internal error: entered unreachable code: owned pool entry");
    if (e->count != kSaturatedCount) ++e->count;
  }

  void release_entry(std::uint32_t index) {
    begin_write();
    Entry* e = const_cast<Entry*>(find_entry(index));
    support::expect(e != nullptr, "owned pool entry");
    if (!e->record.has_value() || e->count == kSaturatedCount) {
      end_write();
      return;
    }
    if (e->count > 1) {
      --e->count;
      end_write();
      return;
    }
    T freed = std::move(*e->record);
    e->record.reset();
    e->count = 0;
    e->next_free = free_head_;
    free_head_ = index;
    --live_count_;
    end_write();
    // The cascade: the record's own handles, in field order, possibly into
    // this pool (the rest go with `freed`).
    if constexpr (ReleasesHandlesInOrder<T>) freed.release_handles();
  }

  // For tests and the saturation rule: sets an entry's count directly.
  friend struct PoolTestAccess;
  void set_count(std::uint32_t index, std::uint64_t count) {
    Entry* e = const_cast<Entry*>(find_entry(index));
    support::expect(e != nullptr && e->record.has_value(),
                    "internal error: entered unreachable code: owned pool entry");
    e->count = count;
  }

  std::int32_t borrow_ = 0;
  std::vector<std::unique_ptr<Page>> pages_;
  std::optional<std::uint32_t> free_head_;
  std::uint32_t next_fresh_ = 0;
  std::uint32_t live_count_ = 0;
};

template <typename T>
support::Result<PoolHandle<T>, CoreStatus> reserve_and_insert(const PoolRef<T>& pool, T record) {
  return SharedPool<T>::reserve_and_insert(pool, std::move(record));
}

// One more count of the entry (saturating) and one more pool reference.
template <typename T>
PoolHandle<T> retain(const PoolHandle<T>& handle) {
  return handle;
}
// Drops one count; the last frees the record and releases what it holds.
template <typename T>
void release(PoolHandle<T>&& handle) {
  PoolHandle<T> dropped(std::move(handle));
}

// The pool of texts.
using TextPool = SharedPool<std::string>;

// Copies out the text of a text entry; AllocationRefused when the copy
// cannot be made.
support::Result<std::string, CoreStatus> shared_pool_text(const TextPool& pool,
                                                          std::uint32_t index);

// Whether the text of `index` is at least 7 bytes long and begins with `key`.
bool text_starts_with(const TextPool& pool, std::uint32_t index, const std::array<char, 7>& key);

// The k-th child handle of a record that holds child handles (T exposes
// `child(k)` answering a pointer to the optional handle, or nullptr past its
// slots): absent when the slot is empty, else a new handle to the child.
template <typename T>
auto pool_child_handle(const SharedPool<T>& pool, std::uint32_t index, std::size_t k) {
  return pool.read(index, [k](const T& record) {
    const auto* slot = record.child(k);
    using Handle = std::remove_cv_t<std::remove_reference_t<decltype(**slot)>>;
    std::optional<Handle> out;
    if (slot != nullptr && slot->has_value()) out.emplace(**slot);
    return out;
  });
}

// Child k's text: nullopt when there is no child, AllocationRefused when the
// copy cannot be made. The child handle is released before answering.
template <typename T>
support::Result<std::optional<std::string>, CoreStatus> read_pool_text_child(
    const SharedPool<T>& pool, std::uint32_t index, std::size_t k) {
  auto child = pool_child_handle(pool, index, k);
  if (!child.has_value()) return std::optional<std::string>{};
  SUPPORT_TRY(auto text, shared_pool_text(*child->pool(), child->index()));
  return std::optional<std::string>{std::move(text)};
}

// The attachment of type A among those of an entry's shared form (T exposes
// `attachments()`, nullptr without a shared form).
template <typename A, typename T>
std::shared_ptr<A> shared_pool_attachment(const SharedPool<T>& pool, std::uint32_t index) {
  return pool.read(index, [](const T& record) -> std::shared_ptr<A> {
    const std::vector<Attachment>* list = record.attachments();
    if (list == nullptr) return nullptr;
    for (const Attachment& a : *list) {
      if (a.type == attachment_type<A>()) return std::static_pointer_cast<A>(a.object);
    }
    return nullptr;
  });
}

}  // namespace telso
