// Any meeting file that reads becomes a document whose every chunk gives a
// snippet, for the terms of its own text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/model/meeting.h"
#include "data/notes/notes_document.h"
#include "data/notes/terms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto meeting = sonvale::read_meeting(bytes);
  if (!meeting.ok()) return 0;
  sonvale::NotesDocument doc(std::move(*meeting));
  auto terms = sonvale::Terms::query(doc.semantic_text);
  for (const sonvale::Chunk& chunk : doc.chunks) {
    uint64_t counted = 0;
    for (const auto& [term, count] : doc.term_counts(chunk)) counted += count;
    if (counted != chunk.length) std::abort();
    (void)doc.snippet(chunk, terms);
  }
  return 0;
}
