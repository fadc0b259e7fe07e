/*
 * Maps a node slot to its host measurer and keeps a last-in, first-out stack of saved measurers.
 * An entry counts only for the generation that wrote it, so a reused slot does not expose its
 * former node's measurer. Each successful save is matched by one restore or discard, in reverse
 * order.
 */
#include "layout/tree/measured_leaf_store.h"

#include <utility>

#include "support/check.h"

namespace telso {

std::shared_ptr<MeasuredLeaf> MeasuredLeafStore::get(std::uint32_t slot,
                                                     std::uint32_t generation) const {
  const Entry* e = map_.find(slot);
  if (e == nullptr || e->generation != generation) return nullptr;
  return e->measurer;
}

std::shared_ptr<MeasuredLeaf> MeasuredLeafStore::set(std::uint32_t slot, std::uint32_t generation,
                                                     std::shared_ptr<MeasuredLeaf> measurer) {
  if (!measurer) {
    const Entry* e = map_.find(slot);
    if (e == nullptr || e->generation != generation) return nullptr;
    return std::move(map_.take(slot)->measurer);
  }
  // The write replaces an entry of any generation, but a measurer left by another generation is
  // dropped rather than answered.
  auto previous = map_.write(slot, Entry{generation, std::move(measurer)});
  if (!previous || previous->generation != generation) return nullptr;
  return std::move(previous->measurer);
}

bool MeasuredLeafStore::save(std::uint32_t slot, std::uint32_t generation) {
  auto m = get(slot, generation);
  if (!m) return false;
  saved_.push_back(std::move(m));
  return true;
}

void MeasuredLeafStore::restore(std::uint32_t slot, std::uint32_t generation, bool saved) {
  if (!saved) {
    set(slot, generation, nullptr);
    return;
  }
  support::expect(!saved_.empty(), "saved measured leaf");
  auto m = std::move(saved_.back());
  saved_.pop_back();
  set(slot, generation, std::move(m));
}

void MeasuredLeafStore::truncate_saved(std::size_t limit) {
  // Everything saved is dropped; the limit only decides whether the spare capacity is given back.
  saved_.clear();
  if (saved_.capacity() > limit) saved_.shrink_to_fit();
}

bool MeasuredLeafStore::discard_saved() {
  if (saved_.empty()) return false;
  saved_.pop_back();
  return true;
}

}  // namespace telso
