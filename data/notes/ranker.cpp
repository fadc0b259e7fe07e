/*
 * Scores chunks against the query terms with BM25 and combines the chunk scores of each document
 * into one hit. It walks the chunks twice: first to gather lengths, term counts and the number of
 * chunks holding each term, then to score from the stored counts. Both walks must visit the chunks
 * in the same order, because a running index alone ties a chunk to its counts. A document without
 * a matching chunk gives no hit.
 */
#include "data/notes/ranker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "data/model/fold_unicode.h"
#include "data/model/total_order.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// fold_unicode(text) contains `phrase`. Most chunks are ASCII, where folding
// only lower-cases A to Z; that case is done eight bytes at a time in
// `buffer`, without allocating.
bool folded_contains(const std::string& text, const std::string& phrase, std::string& buffer) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  buffer.resize(text.size());
  // Gathers the bits of every byte, so one test at the end tells whether the text was ASCII
  // throughout; if not, the buffer is dropped and the text folded in full.
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    seen |= x;
    // Clearing the high bits keeps the additions below from carrying into the next byte: the
    // largest sum is 0x7F + 0x3F = 0xBE.
    uint64_t low = x & kLow7;
    // High bit of each byte: at least 'A', and at least '[' (one past 'Z').
    uint64_t from_a = low + 0x3F3F3F3F3F3F3F3Full;
    uint64_t past_z = low + 0x2525252525252525ull;
    // Leaves 0x80 in each byte that holds A to Z. Shifted right by two it is 0x20, the bit that
    // turns 'M' (0x4D) into 'm' (0x6D).
    uint64_t upper = from_a & ~past_z & ~x & kHigh;
    x |= upper >> 2;
    std::memcpy(buffer.data() + i, &x, 8);
  }
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    seen |= c;
    buffer[i] = support::ascii_lower(static_cast<char>(c));
  }
  if ((seen & kHigh) != 0) return fold_unicode(text).find(phrase) != std::string::npos;
  return buffer.find(phrase) != std::string::npos;
}

}  // namespace

std::vector<RankHit> Ranker::rank(std::span<const NotesDocument* const> documents,
                                  std::span<const std::string> terms, std::string_view query) {
  const size_t t = terms.size();
  // One look-up per term and chunk: the counts found while taking the
  // statistics are kept, chunk by chunk in walking order, for the scoring.
  uint64_t n = 0, total_length = 0;
  // Counts chunks, not documents: a term found in three chunks of one meeting adds 3.
  std::vector<uint64_t> df(t, 0);
  std::vector<uint32_t> counts;
  std::vector<uint8_t> holds_any;
  size_t chunk_count = 0;
  for (const NotesDocument* doc : documents) chunk_count += doc->chunks.size();
  counts.reserve(chunk_count * t);
  holds_any.reserve(chunk_count);
  for (const NotesDocument* doc : documents) {
    for (const Chunk& chunk : doc->chunks) {
      ++n;
      total_length += chunk.length;
      bool any = false;
      std::unordered_map<std::string, uint64_t> chunk_terms;
      for (auto& [term, count] : doc->term_counts(chunk)) chunk_terms.emplace(term, count);
      for (size_t i = 0; i < t; ++i) {
        auto it = chunk_terms.find(terms[i]);
        uint64_t tf = it == chunk_terms.end() ? 0 : it->second;
        counts.push_back(static_cast<uint32_t>(std::min<uint64_t>(tf, UINT32_MAX)));
        if (tf > 0) {
          ++df[i];
          any = true;
        }
      }
      holds_any.push_back(any);
    }
  }
  if (n == 0) return {};
  // The floor of 1 avoids a division by zero when every chunk has length 0.
  const double avgdl = std::max(1.0, static_cast<double>(total_length) / static_cast<double>(n));
  std::vector<std::optional<double>> idf(t);
  bool found = false;
  for (size_t i = 0; i < t; ++i) {
    if (df[i] == 0) continue;
    double d = static_cast<double>(df[i]);
    // The added 1 keeps the weight above zero even for a term in every chunk: with n = 10, d = 10
    // gives ln(1.048), about 0.047, and d = 2 gives ln(4.4), about 1.48.
    idf[i] = std::log((static_cast<double>(n) - d + 0.5) / (d + 0.5) + 1.0);
    found = true;
  }
  if (!found) return {};
  std::optional<std::string> phrase;
  if (t >= 2) phrase = fold_unicode(support::trim_white_space(query));

  std::vector<RankHit> hits;
  std::vector<std::pair<double, const Chunk*>> matching;
  std::vector<bool> present(t);
  std::string buffer;
  size_t at = 0;  // index of the chunk in walking order
  for (const NotesDocument* doc : documents) {
    matching.clear();
    std::fill(present.begin(), present.end(), false);
    for (const Chunk& chunk : doc->chunks) {
      const uint32_t* tfs = counts.data() + at * t;
      // The index must advance for skipped chunks too, or later chunks would read the counts of
      // others.
      if (!holds_any[at++]) continue;
      double s = 0;
      // A chunk of average length has norm 1.2, so a term found once adds its idf times 1 and one
      // found three times about 1.57. At twice that length norm is 2.1 and a single find adds only
      // 0.71.
      const double norm = kK1 * (1.0 - kB + kB * static_cast<double>(chunk.length) / avgdl);
      for (size_t i = 0; i < t; ++i) {
        if (!idf[i] || tfs[i] == 0) continue;
        present[i] = true;
        double tf = static_cast<double>(tfs[i]);
        s += *idf[i] * tf * (kK1 + 1.0) / (norm + tf);
      }
      if (!(s > 0)) continue;
      if (phrase && folded_contains(doc->text_of(chunk), *phrase, buffer)) s *= kPhraseFactor;
      matching.emplace_back(s * kFieldWeights[static_cast<size_t>(chunk.field)], &chunk);
    }
    if (matching.empty()) continue;
    std::stable_sort(matching.begin(), matching.end(),
                     [](const auto& a, const auto& b) { return total_less(b.first, a.first); });
    double base = 0, weight = 1;
    // Weights halve from the best chunk on: scores 4, 2 and 1 give 4 + 1 + 0.25 = 5.25. Further
    // chunks add nothing to the score but stay in the hit.
    for (size_t i = 0; i < matching.size() && i < kBestChunks; ++i, weight /= 2) {
      base += matching[i].first * weight;
    }
    // Terms count as covered wherever in the document they were found, even in different chunks.
    // Two of three terms scale the base by 0.5 + 0.5 * 2/3, about 0.83.
    double coverage = static_cast<double>(std::count(present.begin(), present.end(), true)) /
                      static_cast<double>(t == 0 ? 1 : t);
    RankHit hit{doc, {}, base * (kCoverageWeight + kCoverageWeight * coverage)};
    hit.chunks.reserve(matching.size());
    for (const auto& m : matching) hit.chunks.push_back(m.second);
    hits.push_back(std::move(hit));
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RankHit& a, const RankHit& b) { return total_less(b.score, a.score); });
  return hits;
}

std::vector<RankHit> Ranker::rank(std::span<const NotesDocument> documents,
                                  std::span<const std::string> terms, std::string_view query) {
  std::vector<const NotesDocument*> pointers;
  pointers.reserve(documents.size());
  // The hits point at the caller's documents, not into this local vector, so they outlive it.
  for (const NotesDocument& doc : documents) pointers.push_back(&doc);
  return rank(pointers, terms, query);
}

}  // namespace sonvale
