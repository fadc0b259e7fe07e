// Pages of 256 entries for the layout tree's dense node stores: an empty
// store costs almost nothing, a growing one takes 256 entries at a time.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace telso {

// Appends to the last page, opening a new one when it is full: room for 4
// entries for the very first page, 256 for the others.
template <typename T>
void append_paged(std::vector<std::vector<T>>& pages, T value) {
  if (pages.empty() || pages.back().size() == 256) {
    const std::size_t room = pages.empty() ? 4 : 256;
    pages.emplace_back().reserve(room);
  }
  pages.back().push_back(std::move(value));
}

}  // namespace telso
