/*
 * Finds the selected tab's entries, derives from them how many columns are needed and how wide
 * each should be, and lays those out in the container. The layout is one full-width column, a pair
 * around a fold, or a row of widths that is mirrored for right-to-left. The result depends on the
 * arguments alone.
 */
#include "scene/navigation_columns.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace telso {
namespace {

constexpr std::uint32_t kCompactBelow = 600;
constexpr std::uint32_t kDefaultColumnWidth = 320;

// T must be unsigned: a wrapped sum is smaller than either operand, and the largest value is
// returned instead. In 32 bits, 4294967290 + 10 wraps to 4 and so gives 4294967295.
template <typename T>
T saturating_add(T a, T b) {
  const T sum = a + b;
  return sum < a ? std::numeric_limits<T>::max() : sum;
}

// Forcing wins over everything, and a rule's own minimum replaces the compact test: a minimum of
// 500 applies at width 520, although that is below 600.
bool rule_applies(const SplitRule& rule, const ViewportClass& v) {
  if (v.rules_forced) return true;
  if (rule.minimum_viewport != 0) return v.viewport_width >= rule.minimum_viewport;
  const bool compact = v.compact != 0 || v.viewport_width < kCompactBelow;
  return !compact;
}

const SplitRule* applying_rule(std::span<const SplitRule> rules, std::uint32_t split_reference,
                               const ViewportClass& v) {
  // References count from one, so 3 matches route 2; callers leave out 0. The first rule that
  // matches and applies wins.
  for (const SplitRule& rule : rules)
    if (rule.route == std::uint64_t{split_reference} - 1 && rule_applies(rule, v)) return &rule;
  return nullptr;
}

// Columns 1 and 2 (or 0 and 1) on either side of a fold inside the container.
std::optional<std::vector<NavigationColumn>> around_fold(const ViewportClass& v,
                                                         const ColumnContainer& c,
                                                         std::uint32_t n) {
  const std::uint32_t fold_end = saturating_add(v.fold_start, v.fold_width);
  const std::uint32_t container_end = saturating_add(c.origin, c.total_width);
  // The fold must leave room on both sides; one touching or crossing the container's edge is
  // ignored.
  if (!v.fold_present || fold_end >= container_end || v.fold_start <= c.origin) return std::nullopt;
  // With origin 100, width 800 and a fold from 480 to 500, the first part is 380 wide and the
  // second starts at 400 with width 400.
  const std::uint32_t before = v.fold_start - c.origin;
  const std::uint32_t after_start = fold_end - c.origin;
  const std::uint32_t after_width = c.total_width - after_start;
  if (after_width == 0) return std::nullopt;
  NavigationColumn first{0, before, 0, 1};
  NavigationColumn second{after_start, after_width, 0, 1};
  // Swapped before the indices are given, so the lower index lands on the right.
  if (c.right_to_left) std::swap(first, second);
  std::vector<NavigationColumn> out;
  std::uint8_t index = 0;
  // Of three columns the first stays in the list, hidden and with no width, so the list still has
  // n members.
  if (n == 3) out.push_back({0, 0, index++, 0});
  first.index = index++;
  second.index = index;
  out.push_back(first);
  out.push_back(second);
  return out;
}

}  // namespace

ColumnSelection select_visible_columns(const RouterView& router,
                                       std::span<const ColumnEntry> entries,
                                       std::span<const SplitRule> rules,
                                       const ViewportClass& viewport,
                                       const ColumnContainer& container) {
  ColumnSelection out;
  std::uint64_t sum = 0;
  bool found = false;
  for (const RouterTab& tab : router.tabs) {
    if (tab.name == router.selected_tab) {
      out.range_start = sum;
      // A tab may claim more entries than exist; the clamp keeps the loop below inside the list.
      out.range_end = std::min<std::uint64_t>(saturating_add(sum, tab.entry_count), entries.size());
      found = true;
      break;
    }
    sum = saturating_add(sum, tab.entry_count);
  }
  // An unknown tab gets an empty range, which ends as one full-width column.
  if (!found) {
    out.range_start = sum;
    out.range_end = 0;
  }

  std::array<std::optional<std::uint32_t>, 3> preferred;
  std::uint32_t highest = 0;
  bool all_open = true;
  const ColumnEntry* last_open = nullptr;
  for (std::uint64_t i = out.range_start; i < out.range_end; ++i) {
    const ColumnEntry& entry = entries[i];
    if (entry.presented != 0) {
      // One presented entry is enough to rule out the extra column.
      all_open = false;
      continue;
    }
    const std::uint32_t column = std::min<std::uint32_t>(entry.column, 2);
    highest = std::max(highest, column);
    if (entry.split_reference != 0)
      if (const SplitRule* rule = applying_rule(rules, entry.split_reference, viewport))
        preferred[column] = rule->width;
    last_open = &entry;
  }

  // The column limit keeps the extra index at 2 or less. An entry in column 1 opens index 2,
  // making three columns; the index and the width are set even when `extra` stays 0.
  if (all_open && last_open && last_open->column <= 1 && last_open->split_reference != 0) {
    if (const SplitRule* rule = applying_rule(rules, last_open->split_reference, viewport)) {
      preferred[last_open->column] = rule->width;
      out.extra_index = static_cast<std::uint8_t>(last_open->column + 1);
      highest = std::max<std::uint32_t>(highest, out.extra_index);
      out.extra = container.extra_allowed ? 1 : 0;
      out.extra_split_reference = last_open->split_reference;
    }
  }

  const std::uint32_t n = highest + 1;
  if (n == 1) {
    out.columns.push_back({0, container.total_width, 0, 1});
    return out;
  }
  if (auto folded = around_fold(viewport, container, n)) {
    out.columns = std::move(*folded);
    return out;
  }
  std::uint32_t used = 0;
  std::vector<std::uint32_t> widths;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t r = n - 1 - k;
    std::uint32_t available = used > container.total_width ? 0 : container.total_width - used;
    std::uint32_t width;
    // Each column still to come keeps one unit in reserve, and the last takes the remainder: a
    // total of 700 with three default columns gives 320, 320 and 60.
    if (r > 0) {
      available = available < r ? 0 : available - r;
      width = std::min(preferred[k].value_or(kDefaultColumnWidth), available);
    } else {
      width = available;
    }
    widths.push_back(width);
    used = saturating_add(used, width);
  }
  std::uint32_t s = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t end = saturating_add(s, widths[k]);
    // Right-to-left mirrors each span: in a container 700 wide, a first column of 320 starts at
    // 380.
    const std::uint32_t start =
        container.right_to_left ? (end > container.total_width ? 0 : container.total_width - end)
                                : s;
    out.columns.push_back({start, widths[k], static_cast<std::uint8_t>(k), 1});
    s = end;
  }
  return out;
}

}  // namespace telso
