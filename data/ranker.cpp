/*
 * Scores documents against the query terms in the manner of BM25 and returns the matching ones,
 * best first. A first pass over all chunks counts how many hold each term and finds the average
 * length; a second pass scores each chunk with those figures and folds a document's best chunks
 * into one score. Nothing is kept between calls, so term weights depend on the documents passed
 * in.
 */
#include "data/ranker.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/fold_unicode.h"
#include "data/total_order.h"
#include "support/unicode.h"

namespace sonvale {

std::vector<RankHit> Ranker::rank(std::span<const NotesDocument* const> documents,
                                  std::span<const std::string> terms, std::string_view query) {
  const size_t t = terms.size();
  uint64_t n = 0, total_length = 0;
  std::vector<uint64_t> df(t, 0);
  for (const NotesDocument* doc : documents) {
    for (const Chunk& chunk : doc->chunks) {
      ++n;
      total_length += chunk.length;
      for (size_t i = 0; i < t; ++i) {
        if (chunk.terms.count(terms[i]) > 0) ++df[i];
      }
    }
  }
  if (n == 0) return {};
  // The floor of 1 keeps the division by `avgdl` below defined when all chunks have length 0.
  const double avgdl = std::max(1.0, static_cast<double>(total_length) / static_cast<double>(n));
  std::vector<std::optional<double>> idf(t);
  bool any = false;
  for (size_t i = 0; i < t; ++i) {
    if (df[i] == 0) continue;
    double d = static_cast<double>(df[i]);
    // The added 1 keeps the weight above zero even for a term found in every chunk: with n = 4 and
    // d = 4 it is log(0.5 / 4.5 + 1), about 0.105.
    idf[i] = std::log((static_cast<double>(n) - d + 0.5) / (d + 0.5) + 1.0);
    any = true;
  }
  if (!any) return {};
  std::optional<std::string> phrase;
  if (t >= 2) phrase = fold_unicode(support::trim_white_space(query));

  std::vector<RankHit> hits;
  std::vector<std::pair<double, const Chunk*>> matching;
  std::vector<bool> present(t);
  for (const NotesDocument* doc : documents) {
    matching.clear();
    std::fill(present.begin(), present.end(), false);
    for (const Chunk& chunk : doc->chunks) {
      double s = 0;
      const double norm = kK1 * (1.0 - kB + kB * static_cast<double>(chunk.length) / avgdl);
      for (size_t i = 0; i < t; ++i) {
        if (!idf[i]) continue;
        auto it = chunk.terms.find(terms[i]);
        if (it == chunk.terms.end()) continue;
        present[i] = true;
        double tf = static_cast<double>(it->second);
        s += *idf[i] * tf * (kK1 + 1.0) / (norm + tf);
      }
      if (!(s > 0)) continue;
      if (phrase && fold_unicode(chunk.text).find(*phrase) != std::string::npos) {
        s *= kPhraseFactor;
      }
      matching.emplace_back(s * kFieldWeights[static_cast<size_t>(chunk.field)], &chunk);
    }
    if (matching.empty()) continue;
    std::stable_sort(matching.begin(), matching.end(),
                     [](const auto& a, const auto& b) { return total_less(b.first, a.first); });
    double base = 0, weight = 1;
    // Weights halve with rank, so many weak chunks cannot outweigh a strong one easily: scores 4,
    // 2 and 1 add 4 + 1 + 0.25.
    for (size_t i = 0; i < matching.size() && i < kBestChunks; ++i, weight /= 2) {
      base += matching[i].first * weight;
    }
    // `present` was gathered over the whole document, so terms found in different chunks count
    // together.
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
  // Bound by reference, since the address of a loop copy would dangle.
  for (const NotesDocument& doc : documents) pointers.push_back(&doc);
  return rank(pointers, terms, query);
}

}  // namespace sonvale
