// RetirementQueue: drops deferred out of the operations that let go of
// things. A last reference queues a small record; the session's drain does
// the work a bounded number of units at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "layout/api/child_list.h"

namespace telso {

// Boxed work handed to the queue whole (a discarded map or list).
class RetiredObject {
 public:
  // Dropping frees whatever is left at once.
  virtual ~RetiredObject() = default;
  // One unit of work; true while work remains.
  virtual bool step() = 0;
};

struct RetiredRecord {
  enum class Kind : std::uint32_t {
    Object = 0,        // `object`
    Fragment = 1,      // `id`: a fragment id
    ChildList = 2,     // `what` (0 nothing, 1 `chunk`, 2 `chunks`), `id`: entries
    ChunkRest = 3,     // `rest` with `id` chunks left
    Space = 4,         // `id`: a space id
    Exclusions = 5,    // `id`: an exclusions id
    SecondValue = 6,   // `id`: a second-value id
    ExternalItem = 7,  // `id`: an external item id
    Chunk = 8,         // `chunk`, `id`: the position reached
  };
  Kind kind = Kind::Fragment;
  std::uint64_t id = 0;
  std::uint8_t what = 0;
  std::shared_ptr<ChildChunk> chunk;
  std::shared_ptr<ChunkArray> chunks;
  std::vector<std::shared_ptr<ChildChunk>> rest;
  std::unique_ptr<RetiredObject> object;

  static RetiredRecord of(Kind kind, std::uint64_t id) {
    RetiredRecord r;
    r.kind = kind;
    r.id = id;
    return r;
  }
};

// Records leave in the order they were pushed. The ring takes records while
// it holds fewer than `limit`; once one has gone to the overflow chunks,
// every later one follows it there until the overflow is empty again, so a
// burst never reallocates one huge ring.
class RetirementQueue {
 public:
  static constexpr std::uint64_t kChunkRecords = 4096;

  void push(RetiredRecord record);
  // The overflow path.
  void push_chunk(RetiredRecord record);
  // The oldest record, or none; the ring takes records again once the
  // overflow has emptied.
  std::optional<RetiredRecord> pop();

  bool empty() const { return ring_.empty() && overflow_count_ == 0; }
  std::uint64_t ring_length() const { return ring_.size(); }
  std::uint64_t overflow_count() const { return overflow_count_; }
  std::size_t overflow_chunks() const { return overflow_.size(); }
  std::uint64_t limit() const { return limit_; }
  // The record at `i` in push order (for tests and the drain's peek).
  const RetiredRecord& at(std::uint64_t i) const;

 private:
  std::deque<RetiredRecord> ring_;
  std::list<std::deque<RetiredRecord>> overflow_;
  std::uint64_t overflow_count_ = 0;
  std::uint64_t limit_ = kChunkRecords;
};

}  // namespace telso
