// FakeTextShaper: one glyph per UTF-8 character, half an em wide, in visual
// order; it can be told to answer wrongly the ways a real shaper might.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "layout/api/text_shaping.h"

namespace telso::fakes {

class FakeTextShaper final : public TextShaper {
 public:
  enum class Fault { None, FontSize, ClusterOutside, Backwards, NanAdvance, Refuse };
  Fault fault = Fault::None;
  int calls = 0;

  std::optional<ShapedRun> shape(const ShapeRequest& r) override {
    ++calls;
    if (fault == Fault::Refuse) return std::nullopt;
    ShapedRun out;
    out.font_size = fault == Fault::FontSize ? r.font_size + 1 : r.font_size;
    for (std::uint64_t i = r.start; i < r.end; ++i) {
      const auto byte = static_cast<unsigned char>((*r.text)[i]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      out.glyphs.push_back({i, static_cast<std::uint32_t>(byte), r.font_size / 2, 0, 0});
    }
    if (r.right_to_left) std::reverse(out.glyphs.begin(), out.glyphs.end());
    if (!out.glyphs.empty()) {
      if (fault == Fault::ClusterOutside) out.glyphs.back().cluster = r.end;
      if (fault == Fault::Backwards) std::reverse(out.glyphs.begin(), out.glyphs.end());
      if (fault == Fault::NanAdvance)
        out.glyphs.front().advance = std::numeric_limits<float>::quiet_NaN();
    }
    return out;
  }
};

}  // namespace telso::fakes
