/*
 * Serialises a layout into one flat byte string in two passes. The first adds up the exact size so
 * the buffer is reserved once. The second appends the header, the text and then lines, runs and
 * glyphs depth first, with each count written ahead of its items.
 */
#include "scene/tlgl_payload.h"

#include <cstring>
#include <limits>

namespace telso {
namespace {

template <typename T>
void put(std::string& out, T value) {
  // Bytes are copied in host order, so the little-endian record relies on a little-endian host.
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void put_u32(std::string& out, std::uint64_t value) {
  // Keeps only the low 32 bits, so cluster offsets are range-checked before they get here.
  put(out, static_cast<std::uint32_t>(value));
}

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::string write_tlgl(const TlglLayout& layout) {
  std::size_t size = 16 + layout.text.size() + 24 * layout.lines.size();
  for (const TlglLine& line : layout.lines) {
    size += 17 * line.runs.size();
    for (const TlglRun& run : line.runs) size += 22 * run.glyphs.size();
  }
  std::string out;
  out.reserve(size);
  out += "TLGL";
  put(out, kTlglVersion);
  put(out, static_cast<std::uint16_t>(layout.style));
  put_u32(out, layout.lines.size());
  put_u32(out, layout.text.size());
  out += layout.text;
  for (const TlglLine& line : layout.lines) {
    for (float f : {line.x, line.y, line.metric_1, line.width, line.metric_2}) put(out, f);
    put_u32(out, line.runs.size());
    for (const TlglRun& run : line.runs) {
      put(out, run.face);
      put(out, run.span_value_1);
      put(out, run.span_value_2);
      put(out, run.span_flags);
      put_u32(out, run.glyphs.size());
      for (const TlglGlyph& g : run.glyphs) {
        // A plain cast would turn 0x10001 into 1, another glyph's id.
        put(out, static_cast<std::uint16_t>(g.id > 0xFFFF ? 0 : g.id));
        put(out, g.x);
        put(out, g.y);
        put(out, g.advance);
        const std::uint64_t start = g.cluster_start > kU32Max ? 0 : g.cluster_start;
        // Falling back to the checked start leaves an empty range: 7 to 2^32 is written as 7 to 7.
        const std::uint64_t end = g.cluster_end > kU32Max ? start : g.cluster_end;
        put_u32(out, start);
        put_u32(out, end);
      }
    }
  }
  return out;
}

}  // namespace telso
