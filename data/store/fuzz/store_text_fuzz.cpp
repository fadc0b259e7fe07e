// The dictionary setting and the notes an agent program returns are texts
// from outside: any bytes must parse, and what they give must hold its
// shape (terms once each, corrections with both sides, a title of at most
// 80 characters and an ellipsis).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "data/model/dictionary_text.h"
#include "data/store/notes_job.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  sonvale::DictionaryText dictionary = sonvale::DictionaryText::parse(bytes);
  std::set<std::string> lowered;
  for (const std::string& term : dictionary.terms) {
    if (term.empty() || !lowered.insert(support::to_lower(term)).second) std::abort();
  }
  for (const auto& c : dictionary.corrections) {
    if (c.wrong.empty() || c.right.empty()) std::abort();
  }

  if (auto title = sonvale::title_from_notes(bytes)) {
    if (title->empty()) std::abort();
    size_t count = 0;
    for (auto c : support::Utf8Chars(*title)) {
      (void)c;
      ++count;
    }
    if (count > 81) std::abort();
  }
  return 0;
}
