// TermSlots: numbers for the distinct terms of a text, handed out in order of
// first sight, through an open-addressing table that keeps its memory from
// one text to the next, so that counting terms makes no node per term.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace sonvale {

class TermSlots {
 public:
  // Forgets every term and keeps the table.
  void clear() {
    if (used_.size() * 4 < slots_.size()) {
      for (uint32_t at : used_) slots_[at] = Slot{};
    } else {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    }
    used_.clear();
  }

  uint32_t size() const { return static_cast<uint32_t>(used_.size()); }

  // The number of `term`, and whether it is new: a new term gets the next
  // number, size() before the call. `text_of(n)` gives the text of number
  // n, which the caller keeps.
  template <typename TextOf>
  std::pair<uint32_t, bool> find_or_add(std::string_view term, const TextOf& text_of) {
    if ((used_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t hash = std::hash<std::string_view>{}(term);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.number == kEmpty) {
        slot = Slot{hash, size()};
        used_.push_back(static_cast<uint32_t>(at));
        return {slot.number, true};
      }
      if (slot.hash == hash && std::string_view(text_of(slot.number)) == term) {
        return {slot.number, false};
      }
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint64_t hash = 0;
    uint32_t number = kEmpty;
  };

  // Doubles the table, placing the terms again in order of their numbers.
  void grow() {
    std::vector<Slot> old(used_.size());
    for (uint32_t at : used_) old[slots_[at].number] = slots_[at];
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
    const size_t mask = slots_.size() - 1;
    for (size_t n = 0; n < old.size(); ++n) {
      size_t at = old[n].hash & mask;
      while (slots_[at].number != kEmpty) at = (at + 1) & mask;
      slots_[at] = old[n];
      used_[n] = static_cast<uint32_t>(at);
    }
  }

  std::vector<Slot> slots_;
  std::vector<uint32_t> used_;  // where each number's slot lies
};

}  // namespace sonvale
