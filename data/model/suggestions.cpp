/*
 * Converts the stored suggestions and dismissed words to JSON and back. Reading is strict: the
 * outer keys and the three keys of a suggestion must be present, and one failure discards the
 * whole result. Both directions use the same key names, written out separately, so a change to one
 * must be made in the other.
 */
#include "data/model/suggestions.h"

#include <algorithm>
#include <array>

#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/try.h"

namespace sonvale {

namespace {

// The order of both tables is the numbering used by the readers' branches and by the missing()
// calls.
constexpr std::array<std::string_view, 2> kStoredFields = {"suggestions", "dismissed"};
constexpr std::array<std::string_view, 3> kSuggestionFields = {"word", "count", "lastSeen"};

Suggestion read_suggestion(support::JsonReader& r) {
  Suggestion s;
  bool has_word = false, has_count = false, has_seen = false;
  support::JsonStructReader rec(r, "Suggestion", kSuggestionFields);
  while (auto f = rec.next()) {
    switch (*f) {
      case 0:
        s.word = r.read_string();
        has_word = true;
        break;
      case 1:
        s.count = r.read_unsigned(UINT64_MAX, "u64");
        has_count = true;
        break;
      case 2:
        s.last_seen = read_cf_date(r);
        has_seen = true;
        break;
    }
  }
  // The flags tell a missing key from a stored zero or empty word, which are accepted.
  if (!has_word) rec.missing(0);
  if (!has_count) rec.missing(1);
  if (!has_seen) rec.missing(2);
  rec.end();
  return s;
}

}  // namespace

support::Result<StoredSuggestions, support::JsonError> read_suggestions(std::string_view bytes) {
  support::JsonReader r(bytes);
  StoredSuggestions stored;
  bool has_suggestions = false, has_dismissed = false;
  support::JsonStructReader rec(r, "StoredSuggestions", kStoredFields);
  while (auto f = rec.next()) {
    // Both keys hold arrays, so the array is opened before the branch and closed once after it;
    // only the element type differs.
    support::JsonArrayReader a(r);
    if (*f == 0) {
      while (a.next()) stored.suggestions.push_back(read_suggestion(r));
      has_suggestions = true;
    } else {
      while (a.next()) stored.dismissed.push_back(r.read_string());
      has_dismissed = true;
    }
    a.end();
  }
  if (!has_suggestions) rec.missing(0);
  if (!has_dismissed) rec.missing(1);
  rec.end();
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return stored;
}

support::Result<std::string, std::string> write_suggestions(const StoredSuggestions& stored) {
  // Sorting a copy leaves the caller's order alone. Duplicates are kept, and upper case sorts
  // before lower: "b", "a", "B" becomes "B", "a", "b".
  std::vector<std::string> dismissed = stored.dismissed;
  std::stable_sort(dismissed.begin(), dismissed.end());
  support::JsonWriter w;
  w.begin_object();
  w.key("suggestions");
  w.begin_array();
  for (const Suggestion& s : stored.suggestions) {
    w.begin_object();
    w.key("word");
    w.string(s.word);
    w.key("count");
    w.u64(s.count);
    w.key("lastSeen");
    SUPPORT_TRY_STATUS(write_cf_date(w, s.last_seen));
    w.end_object();
  }
  w.end_array();
  w.key("dismissed");
  w.begin_array();
  for (const std::string& word : dismissed) w.string(word);
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

}  // namespace sonvale
