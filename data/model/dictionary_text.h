// DictionaryText: the user's dictionary setting read as vocabulary terms and
// misheard-word corrections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/model/vocab_correction.h"

namespace sonvale {

struct DictionaryText {
  // Each term once (compared in lower case), in the order first met.
  std::vector<std::string> terms;
  std::vector<VocabCorrection> corrections;  // in line order

  // One entry per line: "wrong -> right" (or "wrong → right") is a
  // correction whose `right` is also a term; any other line is a term.
  static DictionaryText parse(std::string_view text);

  friend bool operator==(const DictionaryText&, const DictionaryText&) = default;
};

}  // namespace sonvale
