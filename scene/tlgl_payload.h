// The TLGL payload: one text node's finished inline layout (text, lines,
// runs, positioned glyphs) as a little-endian binary record, version 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telso {

inline constexpr std::uint16_t kTlglVersion = 3;

struct TlglGlyph {
  std::uint32_t id = 0;  // written as 0 when above 16 bits
  float x = 0;
  float y = 0;
  float advance = 0;
  std::uint64_t cluster_start = 0;  // written as 0 when above 32 bits
  std::uint64_t cluster_end = 0;    // written as the start when above 32 bits
};

struct TlglRun {
  std::uint32_t face = 0;
  std::uint32_t span_value_1 = 0;
  std::uint32_t span_value_2 = 0;
  std::uint8_t span_flags = 0;
  std::vector<TlglGlyph> glyphs;
};

struct TlglLine {
  float x = 0;
  float y = 0;
  float metric_1 = 0;  // a vertical metric of the line box
  float width = 0;
  float metric_2 = 0;  // the second vertical metric
  std::vector<TlglRun> runs;
};

struct TlglLayout {
  std::string text;
  std::uint8_t style = 0;
  std::vector<TlglLine> lines;
};

// 16 + text + 24 per line + 17 per run + 22 per glyph bytes, unpadded.
std::string write_tlgl(const TlglLayout& layout);

}  // namespace telso
