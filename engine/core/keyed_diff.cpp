/*
 * Works in two passes. The first decides, key by key, which old positions survive; the second
 * walks the new rows and uses them up. `queues` and `waiting` hold the same kept positions and
 * shrink together: the queue gives the match, the set tells whether it is out of order.
 */
#include "engine/core/keyed_diff.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace telso {

std::vector<KeyedDiffOp> diff_keyed_rows(
    std::span<const KeyedOldChild> old_children, std::span<const std::string_view> new_keys,
    const std::function<bool(std::size_t, std::size_t)>& cells_equal) {
  using Op = KeyedDiffOp;
  // Old positions by key text, first in first out.
  std::map<std::string_view, std::deque<std::size_t>> queues;
  for (std::size_t i = 0; i < old_children.size(); ++i) queues[old_children[i].key].push_back(i);
  std::map<std::string_view, std::size_t> wanted;
  for (std::string_view key : new_keys) ++wanted[key];

  std::vector<std::size_t> removed;
  std::set<std::size_t> waiting;  // old positions of kept children not yet placed
  for (auto& [key, queue] : queues) {
    const auto w = wanted.find(key);
    const std::size_t keep = std::min(queue.size(), w == wanted.end() ? 0 : w->second);
    for (std::size_t k = keep; k < queue.size(); ++k) removed.push_back(queue[k]);
    queue.resize(keep);
    waiting.insert(queue.begin(), queue.end());
  }
  // Gathered key by key, so only this sort gives old position order.
  std::sort(removed.begin(), removed.end());

  std::vector<Op> ops;
  ops.reserve(removed.size() + new_keys.size());
  for (std::size_t i : removed) ops.push_back({Op::Kind::Remove, 0, old_children[i].child, 0});
  for (std::size_t f = 0; f < new_keys.size(); ++f) {
    const auto position = static_cast<std::uint32_t>(f);
    const auto q = queues.find(new_keys[f]);
    if (q == queues.end() || q->second.empty()) {
      ops.push_back({Op::Kind::Insert, position, {}, f});
      continue;
    }
    const std::size_t old = q->second.front();
    q->second.pop_front();
    const CoreId child = old_children[old].child;
    // `old` itself still waits, so the set is not empty here. Old A B C to new C A B: C is taken
    // while 0 waits and moves; A and B are then each the lowest and stay.
    if (*waiting.begin() != old) ops.push_back({Op::Kind::Move, position, child, 0});
    waiting.erase(old);
    if (!cells_equal(old, f)) ops.push_back({Op::Kind::Update, 0, child, f});
  }
  return ops;
}

}  // namespace telso
