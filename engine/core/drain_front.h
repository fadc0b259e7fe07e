// Removing the consumed front of a record queue and giving back its storage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace telso {

// Removes the first `n` records (at most all of them). With `taken`, the
// record at that index is first swapped into position n - 1, so that it goes
// with the front and the record that stood there takes its place. Storage
// shrinks to max(4, what remains) once its capacity is four times that.
template <typename T>
void drain_front(std::vector<T>& records, std::size_t n, std::optional<std::size_t> taken = {}) {
  n = std::min(n, records.size());
  if (taken && n > 0 && *taken < records.size() && *taken != n - 1) {
    std::swap(records[*taken], records[n - 1]);
  }
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(n));
  const std::size_t floor = std::max<std::size_t>(4, records.size());
  if (records.capacity() >= 4 * floor) {
    std::vector<T> smaller;
    smaller.reserve(floor);
    std::move(records.begin(), records.end(), std::back_inserter(smaller));
    records = std::move(smaller);
  }
}

}  // namespace telso
