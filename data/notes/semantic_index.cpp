/*
 * Finds the documents closest to a query by comparing sentence vectors, and caches language and
 * vector under each meeting id. A search first refreshes the entries of the documents it was
 * given, then settles the query's language with their languages as hints, and last compares
 * vectors within that language. The refresh has to come first, since the comparison expects an
 * entry for every document. Entries outlast the call until retain drops them.
 */
#include "data/notes/semantic_index.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/model/total_order.h"

namespace sonvale {

double cosine_similarity(std::span<const double> a, std::span<const double> b) {
  size_t m = std::min(a.size(), b.size());
  double dot = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < m; ++i) {
    dot += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  // A zero sum would make the division below 0/0, which is NaN.
  if (m == 0 || aa == 0 || bb == 0) return 0;
  return dot / (std::sqrt(aa) * std::sqrt(bb));
}

SemanticIndex::Nearest SemanticIndex::nearest(platform::LanguageServices& services,
                                              std::string_view query,
                                              std::span<const NotesDocument> documents,
                                              std::size_t k) {
  std::vector<const NotesDocument*> pointers;
  pointers.reserve(documents.size());
  for (const NotesDocument& doc : documents) pointers.push_back(&doc);
  return nearest(services, query, pointers, k);
}

SemanticIndex::Nearest SemanticIndex::nearest(platform::LanguageServices& services,
                                              std::string_view query,
                                              std::span<const NotesDocument* const> documents,
                                              std::size_t k) {
  std::vector<std::pair<std::string, double>> counts;  // in order of first sight
  for (const NotesDocument* each : documents) {
    const NotesDocument& doc = *each;
    auto it = entries_.find(doc.meeting.id);
    if (it == entries_.end() || it->second.text != doc.semantic_text) {
      SemanticEntry fresh{doc.semantic_text, services.dominant_language(doc.semantic_text),
                          std::nullopt};
      // Replacing the whole entry also discards the vector made from the old text.
      it = entries_.insert_or_assign(doc.meeting.id, std::move(fresh)).first;
    }
    if (!it->second.language) continue;
    auto count = std::find_if(counts.begin(), counts.end(),
                              [&](const auto& c) { return c.first == *it->second.language; });
    if (count == counts.end()) {
      counts.emplace_back(*it->second.language, 1.0);
    } else {
      count->second += 1.0;
    }
  }
  std::vector<platform::LanguageHint> hints;
  for (const auto& [language, count] : counts) {
    // The divisor includes documents with no recognised language, so shares may sum to less than
    // 1: of 10 documents, 6 in one language and 2 in another give 0.6 and 0.2.
    hints.push_back({language, count / static_cast<double>(documents.size())});
  }

  std::optional<std::string> language = services.dominant_language_with_hints(query, hints);
  // This and the two returns below give no ids, but the refreshed entries stay cached for the next
  // query.
  if (!language) return {{}, "off: couldn't tell the query's language"};
  if (!services.has_sentence_embedding(*language)) {
    return {{}, "unavailable: no on-device sentence embedding for '" + *language + "'"};
  }
  std::optional<std::vector<double>> q = services.sentence_vector(*language, query);
  if (!q) return {{}, "off: nothing in the query to embed"};

  std::vector<std::pair<UpperUuid, double>> scored;
  for (const NotesDocument* each : documents) {
    const NotesDocument& doc = *each;
    SemanticEntry& entry = entries_.at(doc.meeting.id);
    // Language is set by now, so an entry without one never matches it.
    if (entry.language != language) continue;
    // Vectors are made only for entries in the query's language, which spares the others the work.
    if (!entry.embedding) entry.embedding = services.sentence_vector(*language, entry.text);
    if (!entry.embedding) continue;
    scored.emplace_back(doc.meeting.id, cosine_similarity(*q, *entry.embedding));
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return total_less(b.second, a.second); });
  Nearest result{{}, "on (" + *language + ")"};
  for (size_t i = 0; i < scored.size() && i < k; ++i) result.ids.push_back(scored[i].first);
  return result;
}

void SemanticIndex::retain(const std::set<UpperUuid>& ids) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = ids.count(it->first) > 0 ? std::next(it) : entries_.erase(it);
  }
}

// The pointer stays valid until retain drops the entry, though a later search may overwrite what
// it points to.
const SemanticEntry* SemanticIndex::entry(const UpperUuid& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace sonvale
