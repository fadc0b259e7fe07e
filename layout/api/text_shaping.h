// Text shaping: what a solver asks the layout pass's text shaper for the
// text runs of its box, and what the pass keeps of the answers for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace telso {

// One glyph of a shaped run: the byte offset in the text of the cluster it
// shows, its glyph id and its advance and offsets in points.
struct GlyphRecord {
  std::uint64_t cluster = 0;
  std::uint32_t glyph = 0;
  float advance = 0;
  float x_offset = 0;
  float y_offset = 0;
};

// One run to shape: bytes [start, end) of the UTF-8 text, inside the
// enclosing range [context_start, context_end) the shaper may look at.
struct ShapeRequest {
  std::shared_ptr<const std::string> text;
  std::uint64_t context_start = 0;
  std::uint64_t context_end = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  float font_size = 0;
  bool right_to_left = false;
};

// The shaper's answer: the font size it used and the glyphs in visual order
// (cluster offsets ascending, descending for a right-to-left run).
struct ShapedRun {
  float font_size = 0;
  std::vector<GlyphRecord> glyphs;
};

class TextShaper {
 public:
  virtual ~TextShaper() = default;
  // None when it cannot shape the run.
  virtual std::optional<ShapedRun> shape(const ShapeRequest& request) = 0;
};

// What a frame keeps per request, in order: the shaped run, or none when
// the run could not be shaped (the box is then marked unshaped).
struct FrameRun {
  std::shared_ptr<const ShapedRun> run;
  bool shaped() const { return run != nullptr; }
};

}  // namespace telso
