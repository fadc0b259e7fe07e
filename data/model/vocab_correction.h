// VocabCorrection: the user's dictionary corrections of misheard words, and
// their application to recognised text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

struct VocabCorrection {
  std::string wrong;  // the misheard form
  std::string right;  // what to write instead

  friend bool operator==(const VocabCorrection&, const VocabCorrection&) = default;
};

// Applies the corrections one after another, each to the previous result.
// A correction replaces whole words only (no letter or digit on either side),
// ignores case, and leaves the rest of the text byte for byte as it was.
std::string apply_vocab_corrections(std::string_view text,
                                    const std::vector<VocabCorrection>& corrections);

}  // namespace sonvale
