// Ranker: BM25 over the chunks of the documents it is given, folded into one
// score per meeting.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/notes/notes_document.h"

namespace sonvale {

// Points into the documents given to `Ranker::rank`, so a hit is valid only
// while they live; ranking a whole library then copies nothing.
struct RankHit {
  const NotesDocument* document = nullptr;
  std::vector<const Chunk*> chunks;  // every matching chunk, best first
  double score = 0;
};

struct Ranker {
  static constexpr double kK1 = 1.2;
  static constexpr double kB = 0.75;
  static constexpr double kPhraseFactor = 1.5;
  static constexpr std::size_t kBestChunks = 3;
  static constexpr double kCoverageWeight = 0.5;
  // Indexed by ChunkField.
  static constexpr double kFieldWeights[5] = {3.0, 2.0, 1.5, 1.5, 1.0};

  // Statistics are taken over these documents alone, so a meeting's score
  // depends on the filters that chose them. Best first; equal scores keep the
  // documents' order. This walks every chunk and counts its terms afresh:
  // the library answers through `NotesIndex`, and this plain walk is the
  // measure its answers are checked against.
  static std::vector<RankHit> rank(std::span<const NotesDocument* const> documents,
                                   std::span<const std::string> terms, std::string_view query);
  static std::vector<RankHit> rank(std::span<const NotesDocument> documents,
                                   std::span<const std::string> terms, std::string_view query);
};

}  // namespace sonvale
