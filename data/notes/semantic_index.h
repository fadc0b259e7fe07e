// SemanticIndex: the meetings nearest in meaning to a query, by sentence
// vectors of the language services, cached per meeting for a library's life.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/upper_uuid.h"
#include "data/notes/notes_document.h"
#include "platform/language_services.h"

namespace sonvale {

struct SemanticEntry {
  std::string text;  // the semantic text the entry was made from
  std::optional<std::string> language;
  // Made on the first query in the entry's language; absent again after a
  // failed attempt, so the next query tries once more.
  std::optional<std::vector<double>> embedding;
};

class SemanticIndex {
 public:
  struct Nearest {
    std::vector<UpperUuid> ids;  // nearest first
    // "on (<language>)", or why the search stays lexical.
    std::string status;
  };

  // Up to `k` ids of the documents in the query's language, nearest first
  // (equal similarities keep the documents' order). Never fails: every
  // shortcoming of the services becomes a status and no ids. Entries whose
  // text is unchanged are neither recognised nor embedded again.
  Nearest nearest(platform::LanguageServices& services, std::string_view query,
                  std::span<const NotesDocument> documents, std::size_t k);
  Nearest nearest(platform::LanguageServices& services, std::string_view query,
                  std::span<const NotesDocument* const> documents, std::size_t k);

  // Keeps the entries of these meetings only.
  void retain(const std::set<UpperUuid>& ids);

  const SemanticEntry* entry(const UpperUuid& id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<UpperUuid, SemanticEntry> entries_;
};

// Cosine over the components both vectors have; 0 when either is all zeros
// there or they share none.
double cosine_similarity(std::span<const double> a, std::span<const double> b);

}  // namespace sonvale
