// InlineTypography: the record an embedding attaches when it lays text out
// as text nodes: which text-lines id holds each node's shaped lines, the
// shaped lines themselves, the child text nodes made for each node's
// attributed runs, the measure operation and the typography word.
// The application attaches none; tests do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core-layout/layout_driver.h"
#include "engine/core-layout/observations/observation_store.h"
#include "engine/core/core_id.h"
#include "layout/api/ids.h"

namespace telso {

struct ShapedGlyph {
  std::uint64_t cluster_start = 0;  // byte offsets in the text
  std::uint64_t cluster_end = 0;
  std::int32_t x = 0;  // 1/64 pt
  std::int32_t y = 0;
  std::uint32_t id = 0;
  float advance = 0;  // points
  float x_offset = 0;
  float y_offset = 0;
  std::int32_t font = 0;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  std::uint64_t end = 0;  // byte offset where the line ends
  // Left, top, baseline offset, width and the fifth metric, 1/64 pt.
  std::int32_t metrics[5] = {0, 0, 0, 0, 0};
};

using ShapedLines = std::vector<ShapedLine>;

// One glyph of a measured one-run text.
struct MeasuredGlyph {
  std::uint32_t id = 0;
  float advance = 0;
  float x_offset = 0;
  float y_offset = 0;
  std::int32_t font = 0;
};

struct InlineTypography {
  using Measure = std::function<std::optional<MeasuredGlyph>(
      std::string_view text, const TextStyleRecord& style, std::uint64_t word)>;

  using LinesIds = std::map<CoreId, std::uint32_t, CoreIdOrder>;
  // A text node's run children, in run order.
  using RunChildren = std::map<CoreId, std::vector<NodeKey>, CoreIdOrder>;

  LinesIds lines_ids;
  RunChildren run_children;
  std::map<std::uint32_t, std::shared_ptr<const ShapedLines>> lines;
  Measure measure;
  std::uint64_t word = 0;
};

}  // namespace telso
