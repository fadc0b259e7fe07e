// DocumentSlots: the notes index's slot of each document it holds, in one
// open-addressing table, so that a query placing every document it ranks
// reads one flat array instead of a node per document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/mix64.h"

namespace sonvale {

struct NotesDocument;

class DocumentSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The slot of `doc`, or kNone.
  uint32_t find(const NotesDocument* doc) const {
    if (entries_.empty()) return kNone;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t at = home(doc, mask);; at = (at + 1) & mask) {
      const Entry& entry = entries_[at];
      if (entry.doc == doc) return entry.slot;
      if (entry.doc == nullptr) return kNone;
    }
  }

  // `doc` must not be held yet.
  void insert(const NotesDocument* doc, uint32_t slot) {
    if ((size_ + 1) * 2 > entries_.size()) grow();
    place(Entry{doc, slot});
    ++size_;
  }

  // Takes `doc` out, moving back the entries after it that would no longer
  // be found past the hole, so that no mark of a removed entry is left.
  void erase(const NotesDocument* doc) {
    if (entries_.empty()) return;
    const std::size_t mask = entries_.size() - 1;
    std::size_t hole = home(doc, mask);
    while (entries_[hole].doc != doc) {
      if (entries_[hole].doc == nullptr) return;
      hole = (hole + 1) & mask;
    }
    for (std::size_t at = (hole + 1) & mask; entries_[at].doc != nullptr; at = (at + 1) & mask) {
      // An entry may fill the hole when its home is not in (hole, at].
      const std::size_t from_home = (at - home(entries_[at].doc, mask)) & mask;
      if (from_home >= ((at - hole) & mask)) {
        entries_[hole] = entries_[at];
        hole = at;
      }
    }
    entries_[hole] = Entry{};
    --size_;
  }

  void clear() {
    entries_.clear();
    size_ = 0;
  }

  std::size_t size() const { return size_; }

 private:
  struct Entry {
    const NotesDocument* doc = nullptr;
    uint32_t slot = kNone;
  };

  static std::size_t home(const NotesDocument* doc, std::size_t mask) {
    return static_cast<std::size_t>(support::mix64(reinterpret_cast<std::uintptr_t>(doc))) & mask;
  }

  void place(Entry entry) {
    const std::size_t mask = entries_.size() - 1;
    std::size_t at = home(entry.doc, mask);
    while (entries_[at].doc != nullptr) at = (at + 1) & mask;
    entries_[at] = entry;
  }

  void grow() {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    for (const Entry& entry : old) {
      if (entry.doc != nullptr) place(entry);
    }
  }

  std::vector<Entry> entries_;
  std::size_t size_ = 0;
};

}  // namespace sonvale
