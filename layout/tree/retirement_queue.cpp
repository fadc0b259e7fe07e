/*
 * Keeps retired records in first-in, first-out order across a ring and a list of overflow chunks,
 * with limit_ deciding where a push goes.
 */
#include "layout/tree/retirement_queue.h"

#include "support/check.h"

namespace telso {

void RetirementQueue::push(RetiredRecord record) {
  if (ring_.size() < limit_) {
    ring_.push_back(std::move(record));
  } else {
    push_chunk(std::move(record));
  }
}

void RetirementQueue::push_chunk(RetiredRecord record) {
  if (overflow_.empty() || overflow_.back().size() >= kChunkRecords) overflow_.emplace_back();
  overflow_.back().push_back(std::move(record));
  ++overflow_count_;
  // A limit of zero closes even an empty ring, so later records cannot overtake those in the
  // overflow.
  limit_ = 0;
}

std::optional<RetiredRecord> RetirementQueue::pop() {
  if (!ring_.empty()) {
    RetiredRecord r = std::move(ring_.front());
    ring_.pop_front();
    return r;
  }
  if (overflow_.empty()) return std::nullopt;
  RetiredRecord r = std::move(overflow_.front().front());
  overflow_.front().pop_front();
  if (overflow_.front().empty()) overflow_.pop_front();
  if (--overflow_count_ == 0) limit_ = kChunkRecords;
  return r;
}

const RetiredRecord& RetirementQueue::at(std::uint64_t i) const {
  if (i < ring_.size()) return ring_[i];
  // With 3 records in the ring and a full first chunk of 4096, index 4100 becomes 4097, then 1 in
  // the second chunk.
  i -= ring_.size();
  for (const auto& chunk : overflow_) {
    if (i < chunk.size()) return chunk[i];
    i -= chunk.size();
  }
  support::fatal("index out of bounds");
}

}  // namespace telso
