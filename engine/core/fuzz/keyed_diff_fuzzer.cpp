// Random old and new key sequences for the keyed diff, checked against a
// plain quadratic model of the same matching rule, and by applying the
// operations to the old list, which must give the new one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/keyed_diff.h"
#include "support/check.h"

namespace {

using telso::CoreId;
using telso::KeyedDiffOp;
using Kind = KeyedDiffOp::Kind;

// Predicts the operations in the exact order the diff must give them: removals by ascending old
// index, then for each new row an Insert, or a Move where needed followed by an Update if its
// cells changed.
std::vector<KeyedDiffOp> model(const std::vector<std::string>& old,
                               const std::vector<std::string>& fresh,
                               const std::vector<bool>& changed) {
  std::vector<bool> kept(old.size(), false);
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto wanted = std::count(fresh.begin(), fresh.end(), old[i]);
    const auto before = std::count(old.begin(), old.begin() + static_cast<long>(i), old[i]);
    // The first `wanted` occurrences of a key survive. With old keys a, a, a and new keys a, a,
    // `before` runs 0, 1, 2 against 2, so the third is removed.
    kept[i] = before < wanted;
  }
  std::vector<KeyedDiffOp> ops;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!kept[i]) ops.push_back({Kind::Remove, 0, {static_cast<std::uint32_t>(i), 0}, 0});
  }
  std::vector<bool> placed(old.size(), false);
  for (std::size_t f = 0; f < fresh.size(); ++f) {
    std::size_t match = old.size();
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (kept[i] && !placed[i] && old[i] == fresh[f]) {
        match = i;
        break;
      }
    }
    if (match == old.size()) {
      ops.push_back({Kind::Insert, static_cast<std::uint32_t>(f), {}, f});
      continue;
    }
    // Placed rows fill the front and waiting ones follow in old order, so a child that is first in
    // waiting already stands at f. For old a, b, c and new c, a, b only c moves. The scan needs no
    // bound, because `match` itself is kept and unplaced.
    std::size_t first_waiting = 0;
    while (!(kept[first_waiting] && !placed[first_waiting])) ++first_waiting;
    const CoreId child{static_cast<std::uint32_t>(match), 0};
    if (first_waiting != match)
      ops.push_back({Kind::Move, static_cast<std::uint32_t>(f), child, 0});
    placed[match] = true;
    if (changed[f]) ops.push_back({Kind::Update, 0, child, f});
  }
  return ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0 splits the input; each later byte is a key (low 3 bits) and, in
  // the new half, a changed-cells bit (bit 3).
  if (size == 0) return 0;
  // The cap keeps the old half inside the input, and a single byte gives two empty lists. Bytes 2,
  // 0, 1, 9 give old keys a, b and the new key b with changed cells.
  const std::size_t split = std::min<std::size_t>(data[0], size - 1);
  std::vector<std::string> old, fresh;
  std::vector<bool> changed;
  for (std::size_t i = 1; i <= split; ++i) old.push_back(std::string(1, 'a' + (data[i] & 7)));
  for (std::size_t i = split + 1; i < size; ++i) {
    fresh.push_back(std::string(1, 'a' + (data[i] & 7)));
    changed.push_back(data[i] & 8);
  }
  std::vector<telso::KeyedOldChild> children;
  for (std::size_t i = 0; i < old.size(); ++i)
    children.push_back({{static_cast<std::uint32_t>(i), 0}, old[i]});
  std::vector<std::string_view> keys(fresh.begin(), fresh.end());
  const auto ops = telso::diff_keyed_rows(children, keys,
                                          [&](std::size_t, std::size_t n) { return !changed[n]; });
  support::expect(ops == model(old, fresh, changed), "the diff equals the model");

  std::vector<std::pair<std::uint32_t, std::string>> list;
  for (std::size_t i = 0; i < old.size(); ++i)
    list.emplace_back(static_cast<std::uint32_t>(i), old[i]);
  for (const KeyedDiffOp& op : ops) {
    // An Insert has no old child to find, so it ignores this result.
    auto it =
        std::find_if(list.begin(), list.end(), [&](auto& e) { return e.first == op.child.index; });
    if (op.kind == Kind::Insert) {
      support::expect(op.position <= list.size(), "an insert within the list");
      // Old indexes end at 254, since the split comes from one byte, so this mark cannot be taken
      // for an old child.
      list.insert(list.begin() + op.position, {0xFFFFFFFF, fresh[op.new_row]});
    } else if (op.kind == Kind::Remove) {
      list.erase(it);
    } else if (op.kind == Kind::Move) {
      auto entry = *it;
      list.erase(it);
      // A Move's position counts places with the child already taken out, so the check follows the
      // erase.
      support::expect(op.position <= list.size(), "a move within the list");
      list.insert(list.begin() + op.position, entry);
    }
  }
  support::expect(list.size() == fresh.size(), "as many children as new rows");
  for (std::size_t i = 0; i < fresh.size(); ++i)
    support::expect(list[i].second == fresh[i], "the new order");
  return 0;
}
