/*
 * Stacks undo entries in chunks: current_ is the top and full_ holds the filled chunks below it,
 * so growth does not move older entries.
 */
#include "engine/core-layout/lib/mount_journal.h"

#include <utility>

namespace telso {

void MountJournal::push(MountJournalEntry entry) {
  // Spilling only at exactly 64 keeps each chunk in full_ full, which size() counts on: 130
  // entries are 2 * 64 + 2.
  if (current_.size() == kChunk) {
    full_.push_back(std::move(current_));
    current_ = {};
  }
  if (current_.capacity() < kChunk) current_.reserve(kChunk);
  current_.push_back(std::move(entry));
}

std::optional<MountJournalEntry> MountJournal::pop() {
  if (current_.empty()) {
    if (full_.empty()) return std::nullopt;
    current_ = std::move(full_.back());
    full_.pop_back();
  }
  MountJournalEntry entry = std::move(current_.back());
  current_.pop_back();
  return entry;
}

std::size_t MountJournal::discard(std::size_t limit) {
  std::size_t freed = 0;
  while (freed < limit && pop()) ++freed;
  return freed;
}

void MountJournal::shrink() {
  if (full_.capacity() > kKeptChunkCapacity) std::vector<std::vector<MountJournalEntry>>().swap(full_);
}

}  // namespace telso
