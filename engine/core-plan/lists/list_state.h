// A virtualised list's configuration, read from its node's constant
// properties, and the window of rows it realises: rows near the viewport,
// gaps of one extent each for everything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core-eval/eval_error.h"
#include "engine/core-plan/lists/geometry.h"
#include "support/result.h"

namespace telso {

// The malformed-list status.
inline constexpr std::uint8_t kMalformedList = 3;

// A property body's value when it is one literal: Bool, Number or text;
// monostate when it is not a single literal.
using ListLiteral = std::variant<std::monostate, bool, double, std::string>;

struct ListProperty {
  std::uint16_t slot = 0;  // the schema slot of the property
  ListLiteral value;
};

inline constexpr std::uint16_t kScrollFollowEndSlot = 49;
inline constexpr std::uint16_t kEstimatedItemHeightSlot = 79;
inline constexpr std::uint16_t kInitialItemCountSlot = 215;
inline constexpr std::uint16_t kScrollStartSlot = 223;
inline constexpr std::uint16_t kReachMarginSlot = 289;

struct ReachMargin {
  enum Unit : std::uint64_t { Points = 0, Percent = 1 };
  std::uint64_t unit = Percent;
  double value = 100;
  friend bool operator==(const ReachMargin&, const ReachMargin&) = default;
};

struct ListConfig {
  bool follow_end = false;
  double estimate = 32;
  std::uint64_t initial_count = 16;
  bool start_at_end = false;
  ReachMargin start_margin;
  ReachMargin end_margin;
};

// The configuration, or the malformed-list status for a value of the wrong
// kind or out of range.
support::Result<ListConfig, std::uint8_t> read_list_config(std::span<const ListProperty> properties);

// One or two lengths ("20px", "10%"), the first before the viewport and the
// second after it; none when malformed.
std::optional<std::pair<ReachMargin, ReachMargin>> parse_reach_margin(std::string_view text);

// The unit of a computed window.
struct WindowItem {
  enum Kind : std::uint64_t { Row = 0, Gap = 1 };
  std::uint64_t kind = Row;
  std::uint64_t index = 0;  // a row's position, or a gap's number in window order
  double extent = 0;        // gaps only
  friend bool operator==(const WindowItem&, const WindowItem&) = default;
};

// What the window reads of a list state.
struct ListWindowInput {
  bool has_viewport = false;
  double viewport_extent = 0;
  double offset = 0;
  std::uint64_t initial_count = 16;
  std::uint8_t policy = 2;
  double before_factor = 1.0;
  double after_factor = 1.0;
  std::uint64_t realised_rows = 0;  // realised row entries the list has now
  std::uint32_t node_row = 0;
};

// An evaluation fault of a list: its error, the fault code and the list node's row.
struct ListStateFault {
  EvalError error;
  std::uint8_t code = 3;
  std::uint32_t node_row = 0;
};
using ListStateError = std::variant<std::uint8_t, ListStateFault>;

inline constexpr std::string_view kListExtentRange =
    "list.extent-range. Reduce the number or height of list rows so their total fits the signed "
    "1/64-point layout range.";

support::Result<std::vector<WindowItem>, ListStateError> compute_list_window(
    const ListGeometry& geometry, const ListWindowInput& input);

}  // namespace telso
