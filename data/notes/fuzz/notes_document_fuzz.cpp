// Any meeting file that reads becomes a document whose every chunk gives a
// snippet, for the terms of its own text, and which the index ranks exactly
// as the plain walk does, for the start of its own text as the query.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/model/meeting.h"
#include "data/notes/notes_document.h"
#include "data/notes/notes_index.h"
#include "data/notes/ranker.h"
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

  std::string_view query = std::string_view(doc.semantic_text).substr(0, 40);
  auto query_terms = sonvale::Terms::query(query);
  const sonvale::NotesDocument* docs[] = {&doc};
  sonvale::NotesIndex index;
  index.add(doc);
  auto fast = index.rank(docs, query_terms, query);
  auto plain = sonvale::Ranker::rank(docs, query_terms, query);
  if (fast.size() != plain.size()) std::abort();
  for (size_t i = 0; i < fast.size(); ++i) {
    if (fast[i].chunks != plain[i].chunks || fast[i].score != plain[i].score) std::abort();
  }
  return 0;
}
