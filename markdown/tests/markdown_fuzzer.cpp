// Fuzz target: any bytes through the Markdown block, inline and display stages.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown/pieces.h"
#include "markdown/style.h"
#include "markdown/whitespace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  telso::MarkdownStyleResult style = telso::style_markdown(text);
  size_t last_end = 0;
  for (const telso::MarkdownBlock& b : style.blocks) {
    // Blocks are in order, never overlap and stay inside the text.
    if (b.start < last_end || b.end < b.start || b.end > size) std::abort();
    for (telso::ByteRange r : b.content_ranges) {
      if (r.start < b.start || r.end > b.end || r.end < r.start) std::abort();
    }
    last_end = b.end;
  }
  for (telso::ByteRange r : style.hidden) {
    if (r.end > size || r.end < r.start) std::abort();
  }
  std::string shown = telso::build_markdown_pieces(text);
  (void)telso::collapse_whitespace(shown);
  return 0;
}
