// The sentence vector of the Linux language services: hashed word and
// character n-gram features, a stand-in for on-device sentence embeddings.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::size_t kSentenceVectorDimension = 256;

// Words are the runs of letters and digits of the lower-cased text. Every
// word, every pair of neighbouring words and every character trigram of a
// word padded with one space at each end adds its weight to the component
// its 64-bit FNV-1a hash picks, with the sign of the hash's top bit. The
// vector is scaled to unit length; a text without words gives all zeros.
// Texts that share words and word pieces come out close by cosine; the
// vector knows nothing of synonyms, and the same text always gives the same
// vector on every machine.
std::vector<double> hashed_sentence_vector(std::string_view text);

}  // namespace platform
