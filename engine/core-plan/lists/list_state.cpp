/*
 * Turns list properties into a ListConfig and works out which rows a list should hold for its
 * scroll position. read_list_config checks each property it knows and derives an initial row count
 * if none was given. compute_list_window picks runs of row positions, from that count before a
 * viewport exists and from reach around the viewport afterwards, then lays them out as row items
 * with gaps for the extent between. Bad properties give kMalformedList, while content too tall for
 * the range gives a constraint fault.
 */
#include "engine/core-plan/lists/list_state.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core-plan/lists/sum_tree.h"

namespace telso {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<ReachMargin> parse_length(std::string_view text) {
  std::uint64_t unit = 0;
  std::string_view number;
  // Lowers the text's letters only, so the suffix must be passed in lower case; "12PX" matches
  // "px".
  auto ends_with = [&](std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
    });
  };
  if (ends_with("px")) {
    unit = ReachMargin::Points;
    number = text.substr(0, text.size() - 2);
  } else if (ends_with("%")) {
    unit = ReachMargin::Percent;
    number = text.substr(0, text.size() - 1);
  } else {
    return std::nullopt;
  }
  if (number.empty() || number.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole number must be consumed, so "1x2px" is refused.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan", which stop here. A negative zero passes and is stored
  // as plain 0.
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  return ReachMargin{unit, value == 0 ? 0.0 : value};
}

// 0.5 gives 32 and passes; 0.01 gives 0.64 and fails. The limit is the largest signed 32-bit
// value, and the caller has already ruled out zero and below.
bool whole_sixty_fourths(double value) {
  const double scaled = value * 64;
  return std::isfinite(scaled) && scaled == std::trunc(scaled) && scaled <= 2147483647.0;
}

}  // namespace

// One length serves both ends; with two, the first is the start margin and the second the end
// margin. A space inside a length splits it, so "5 px" fails.
std::optional<std::pair<ReachMargin, ReachMargin>> parse_reach_margin(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  const auto first = parse_length(parts[0]);
  if (!first) return std::nullopt;
  if (parts.size() == 1) return std::pair{*first, *first};
  const auto second = parse_length(parts[1]);
  if (!second) return std::nullopt;
  return std::pair{*first, *second};
}

support::Result<ListConfig, std::uint8_t> read_list_config(std::span<const ListProperty> properties) {
  ListConfig config;
  bool counted = false;
  // A slot given twice keeps its last value, and unknown slots are skipped.
  for (const ListProperty& p : properties) {
    switch (p.slot) {
      case kScrollFollowEndSlot: {
        const bool* value = std::get_if<bool>(&p.value);
        if (value == nullptr) return support::Err{kMalformedList};
        config.follow_end = *value;
        break;
      }
      case kEstimatedItemHeightSlot: {
        const double* value = std::get_if<double>(&p.value);
        // Written as a negated comparison so that NaN is refused too.
        if (value == nullptr || !(*value > 0) || !whole_sixty_fourths(*value)) {
          return support::Err{kMalformedList};
        }
        config.estimate = *value;
        break;
      }
      case kInitialItemCountSlot: {
        const double* value = std::get_if<double>(&p.value);
        if (value == nullptr || *value != std::trunc(*value) || *value < 1 || *value > 64) {
          return support::Err{kMalformedList};
        }
        config.initial_count = static_cast<std::uint64_t>(*value);
        counted = true;
        break;
      }
      case kScrollStartSlot:
        // Unlike the other slots handled here, a value of the wrong type is ignored and not an
        // error.
        if (const std::string* text = std::get_if<std::string>(&p.value)) {
          config.start_at_end = *text == "end";
        }
        break;
      case kReachMarginSlot: {
        const std::string* text = std::get_if<std::string>(&p.value);
        if (text == nullptr) return support::Err{kMalformedList};
        const auto margins = parse_reach_margin(*text);
        if (!margins) return support::Err{kMalformedList};
        config.start_margin = margins->first;
        config.end_margin = margins->second;
        break;
      }
      default:
        break;
    }
  }
  // Waits until the loop is done, as the estimate may come after other properties. An estimate of
  // 100 gives 5.12, rounded up to 6 rows; 20 gives 26, capped at 16.
  if (!counted) {
    const double rows = std::ceil(512 / config.estimate);
    config.initial_count = static_cast<std::uint64_t>(std::clamp(rows, 1.0, 16.0));
  }
  return config;
}

namespace {

std::uint64_t rows_in(const std::vector<RowIndexRange>& runs) {
  std::uint64_t n = 0;
  for (const RowIndexRange& r : runs) n += r.end - r.start;
  return n;
}

}  // namespace

support::Result<std::vector<WindowItem>, ListStateError> compute_list_window(
    const ListGeometry& geometry, const ListWindowInput& input) {
  const double content = geometry.content_extent();
  // The negated form also refuses a NaN extent.
  if (!(content * 64 <= 2147483647.0)) {
    ListStateFault fault;
    fault.error.kind = EvalErrorKind::Constraint;
    fault.error.text = kListExtentRange;
    fault.node_row = input.node_row;
    return support::Err{ListStateError{fault}};
  }
  const std::uint64_t count = geometry.row_count();
  std::vector<RowIndexRange> runs;
  if (!input.has_viewport) {
    const std::uint64_t end = std::min(input.initial_count, count);
    if (end > 0) runs.push_back(RowIndexRange{0, end});
  } else {
    const double h = input.viewport_extent;
    const double y = input.offset;
    const double lead = std::max(y, 0.0);
    const double trail = std::max(content - y - h, 0.0);
    auto window = [&](double p, double q) -> support::Result<ListWindow, ListStateError> {
      // Policy 1 moves reach that would run past one end of the content over to the other side.
      // With 10 above the viewport, ample room below, p 25 and q 35, s is 15, giving 10 and 50;
      // the sum stays 60.
      if (input.policy == 1) {
        const double s = std::max(p - lead, 0.0) - std::max(q - trail, 0.0);
        p -= s;
        q += s;
      }
      auto w = list_window(geometry, {}, y, h, p, q);
      if (!w) return support::Err{ListStateError{kMalformedList}};
      return std::move(w).value();
    };
    ListWindow chosen;
    if (input.policy == 2 || input.policy == 0) {
      const double b = input.policy == 2 ? h * input.before_factor : 0.25 * h;
      const double a = input.policy == 2 ? h * input.after_factor : 0.35 * h;
      auto w = window(b, a);
      if (!w) return support::Err{w.error()};
      chosen = std::move(w).value();
    } else {
      auto narrow = window(0.25 * h, 0.35 * h);
      if (!narrow) return support::Err{narrow.error()};
      chosen = std::move(narrow).value();
      // The wide window is tried once its extra trailing reach, a tenth of the viewport, covers an
      // estimated row: a viewport of 600 allows it for an estimate of 50.
      if (0.45 * h - 0.35 * h >= geometry.estimate) {
        auto wide = window(0.45 * h, 0.45 * h);
        if (!wide) return support::Err{wide.error()};
        const std::uint64_t w = rows_in(wide.value().runs);
        const std::uint64_t r = input.realised_rows;
        const std::uint64_t n = rows_in(chosen.runs);
        const RowIndexRange nr = chosen.realised;
        const RowIndexRange wr = wide.value().realised;
        const bool within = nr.start >= wr.start && nr.end <= wr.end;
        // The wide window is taken if it needs no more rows than are realised now. Between the
        // narrow and wide counts, the branch below keeps exactly the realised number.
        if (w <= r) {
          chosen = std::move(wide).value();
        } else if (n == 0 || r <= n || !within) {
          // the narrow window stands
        } else {
          // k counts the wide window's rows that lie before the narrow one.
          std::uint64_t k = 0;
          for (const RowIndexRange& run : wide.value().runs) {
            if (run.start >= nr.start) break;
            k += std::min(run.end, nr.start) - run.start;
          }
          const std::int64_t low = std::max<std::int64_t>(
              static_cast<std::int64_t>(k) - static_cast<std::int64_t>(r - n), 0);
          // Centres the kept rows in the wide window, then shifts them to cover the narrow one.
          // For wide 0 to 20, narrow 8 to 18 and r 14, the middle skip is 3 but low is 4, so rows
          // 4 to 18 stay. A skip above k would lose the narrow window's first row.
          const std::int64_t c = std::clamp<std::int64_t>(static_cast<std::int64_t>((w - r) / 2),
                                                          std::min<std::int64_t>(low, k), k);
          std::uint64_t skip = static_cast<std::uint64_t>(c), keep = r;
          std::vector<RowIndexRange> kept;
          // Skip and keep carry over from run to run. Runs 0 to 2 and 5 to 10 with skip 3 and keep
          // 4 leave just 6 to 10.
          for (RowIndexRange run : wide.value().runs) {
            const std::uint64_t dropped = std::min(skip, run.end - run.start);
            run.start += dropped;
            skip -= dropped;
            const std::uint64_t taken = std::min(keep, run.end - run.start);
            run.end = run.start + taken;
            keep -= taken;
            if (run.end > run.start) kept.push_back(run);
          }
          chosen.runs = std::move(kept);
        }
      }
    }
    runs = std::move(chosen.runs);
  }

  std::vector<WindowItem> items;
  std::uint64_t previous_end = 0;
  std::uint64_t gaps = 0;
  // Gaps have their own numbering from 0, by which reconcile_list_window finds them again; a gap
  // without extent takes no number. Ten rows of 20 with the run 3 to 6 give gap 0 of 60, three
  // rows and gap 1 of 80.
  auto gap_before = [&](std::uint64_t start) {
    const double extent = sum_tree_offset_of(geometry.tree, start) -
                          sum_tree_offset_of(geometry.tree, previous_end);
    if (extent > 0) items.push_back(WindowItem{WindowItem::Gap, gaps++, extent});
  };
  for (const RowIndexRange& run : runs) {
    gap_before(run.start);
    for (std::uint64_t p = run.start; p < run.end; ++p) items.push_back(WindowItem{WindowItem::Row, p, 0});
    previous_end = run.end;
  }
  // Covers the rows after the last run, or the whole list when there are no runs.
  gap_before(count);
  return items;
}

}  // namespace telso
