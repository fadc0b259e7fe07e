// SplitViewport: the window facts a turn body hands the split-view
// projection of the router's tab stacks onto at most three columns.
#pragma once

#include <cstdint>

namespace telso {

struct SplitViewport {
  bool fold_present = false;
  std::uint32_t fold_start = 0;
  std::uint32_t fold_length = 0;
  std::uint32_t width = 0;  // points
  bool all_columns = false;
  bool compact_flag = false;

  // Narrow windows always show one column.
  bool compact() const { return width < 600 || compact_flag; }
};

}  // namespace telso
