// A virtualised list's configuration, read once from its node's constant
// properties: the row estimate, the initial row count, following the end,
// where it starts and how far ahead rows are realised.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "support/result.h"

namespace telso {

class Plan;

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
support::Result<ListConfig, std::uint8_t> read_list_config(
    std::span<const ListProperty> properties);

// One or two lengths ("20px", "10%"), the first before the viewport and the
// second after it; none when malformed.
std::optional<std::pair<ReachMargin, ReachMargin>> parse_reach_margin(std::string_view text);

// The configuration of plan node `node` from its property bindings: each
// must be a literal (estimatedItemHeight may also be an alias of a derive
// whose body is one).
support::Result<ListConfig, std::uint8_t> list_config_of_node(const Plan& plan, std::uint32_t node);

}  // namespace telso
