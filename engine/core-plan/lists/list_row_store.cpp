/*
 * Finds, reads and writes rows of a list whose visible order runs over prefix, front, middle, back
 * and suffix, with changed rows laid over them by position. Reads look in the changed rows first
 * and then let place_of turn the position into a vector and an index. commit_list_rows folds all
 * pending rows into the front, middle and back segments, copying a segment first when another
 * store still shares it.
 */
#include "engine/core-plan/lists/list_row_store.h"

#include <algorithm>

#include "support/check.h"

namespace telso {
namespace {

// The vector and index that hold a position outside the changed rows.
struct Place {
  enum Where : std::uint8_t { Prefix, Front, Middle, Back, Suffix, None } where = None;
  std::uint64_t index = 0;
};

// Prefix and front are stored reversed, so their indexes count down. With 2 prefix rows and a
// front of 5 with 1 dropped, position 3 is the second visible front row: 4 - 1 - 1 gives index 2.
// The dropped counts must not exceed their segments' sizes, or the unsigned visible counts wrap.
Place place_of(const ListRowStore& rows, std::uint64_t position) {
  const std::uint64_t p = rows.prefix.size();
  const std::uint64_t f = rows.front_visible();
  const std::uint64_t m = rows.middle->size();
  const std::uint64_t b = rows.back_visible();
  const std::uint64_t s = rows.suffix.size();
  if (position < p) return {Place::Prefix, p - 1 - position};
  position -= p;
  if (position < f) return {Place::Front, f - 1 - position};
  position -= f;
  if (position < m) return {Place::Middle, position};
  position -= m;
  if (position < b) return {Place::Back, position};
  position -= b;
  if (position < s) return {Place::Suffix, position};
  return {};
}

std::vector<RowValue>& writable(RowSegment& segment) {
  // Other holders of the segment keep the old vector; this store moves on to a copy of its own.
  if (segment.use_count() != 1) segment = std::make_shared<std::vector<RowValue>>(*segment);
  return *segment;
}

}  // namespace

std::uint64_t ListRowStore::count() const {
  return prefix.size() + front_visible() + middle->size() + back_visible() + suffix.size();
}

const RowValue* ListRowStore::stored_at(std::uint64_t position) const {
  const Place place = place_of(*this, position);
  switch (place.where) {
    case Place::Prefix:
      return &prefix[place.index];
    case Place::Front:
      return &(*front)[place.index];
    case Place::Middle:
      return &(*middle)[place.index];
    case Place::Back:
      return &(*back)[place.index];
    case Place::Suffix:
      return &suffix[place.index];
    case Place::None:
      break;
  }
  return nullptr;
}

const RowValue* ListRowStore::at(std::uint64_t position) const {
  // The binary search relies on changed being ascending by position; out of order, a changed row
  // could be missed and the stored one returned.
  const auto it =
      std::lower_bound(changed.begin(), changed.end(), position,
                       [](const auto& entry, std::uint64_t p) { return entry.first < p; });
  if (it != changed.end() && it->first == position) return &it->second;
  return stored_at(position);
}

std::vector<RowValue> ListRowStore::all() const {
  std::vector<RowValue> out;
  const std::uint64_t n = count();
  out.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(*at(i));
  return out;
}

// Replacing a row alters no size, so each position still resolves to the same place while the loop
// runs.
void fold_changed_rows(ListRowStore& rows) {
  for (auto& [position, row] : rows.changed) {
    const Place place = place_of(rows, position);
    switch (place.where) {
      case Place::Prefix:
        rows.prefix[place.index] = std::move(row);
        break;
      case Place::Front:
        writable(rows.front)[place.index] = std::move(row);
        break;
      case Place::Middle:
        writable(rows.middle)[place.index] = std::move(row);
        break;
      case Place::Back:
        writable(rows.back)[place.index] = std::move(row);
        break;
      case Place::Suffix:
        rows.suffix[place.index] = std::move(row);
        break;
      case Place::None:
        support::expect(false, "list row in bounds");
        break;
    }
  }
  rows.changed.clear();
}

void commit_list_rows(ListRowStore& rows) {
  // Must come first: the changed positions refer to the layout before the dropped rows are cut and
  // the added ones appended.
  fold_changed_rows(rows);
  // The test spares a shared segment from being copied when nothing is pending at this end.
  if (rows.front_dropped > 0 || !rows.prefix.empty()) {
    std::vector<RowValue>& front = writable(rows.front);
    // Dropped rows sit at the vector's end because it is reversed. A front of c, b, a with 1
    // dropped becomes c, b; appending the prefix x, w gives c, b, x, w, which reads w, x, b, c.
    front.resize(front.size() - rows.front_dropped);
    for (RowValue& row : rows.prefix) front.push_back(std::move(row));
  }
  if (rows.back_dropped > 0 || !rows.suffix.empty()) {
    std::vector<RowValue>& back = writable(rows.back);
    back.resize(back.size() - rows.back_dropped);
    for (RowValue& row : rows.suffix) back.push_back(std::move(row));
  }
  rows.prefix.clear();
  rows.suffix.clear();
  rows.front_dropped = 0;
  rows.back_dropped = 0;
}

}  // namespace telso
