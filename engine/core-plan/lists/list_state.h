// The window of rows a virtualised list realises: rows near the viewport,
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
#include "engine/core-plan/lists/list_config.h"
#include "support/result.h"

namespace telso {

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
