// Suggestion and StoredSuggestions: words offered for the user's dictionary
// and words the user dismissed, the file "suggestions.json".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

struct Suggestion {
  std::string word;
  uint64_t count = 0;  // times seen
  CfDate last_seen;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

struct StoredSuggestions {
  std::vector<Suggestion> suggestions;  // in the store's order
  std::vector<std::string> dismissed;   // as read; written sorted

  friend bool operator==(const StoredSuggestions&, const StoredSuggestions&) = default;
};

support::Result<StoredSuggestions, support::JsonError> read_suggestions(std::string_view bytes);
// Compact JSON; the dismissed words in ascending byte order, so the file is
// the same for the same set whatever order the store keeps it in.
support::Result<std::string, std::string> write_suggestions(const StoredSuggestions& stored);

}  // namespace sonvale
