/*
 * Builds a fixed-length vector by feature hashing. The text is split into words, and the words,
 * neighbouring pairs and character trigrams are each added to one signed component before the sum
 * is scaled. The kind number mixed into the hash separates equal strings from different feature
 * types.
 */
#include "platform/hashed_sentence_vector.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "support/unicode.h"

namespace platform {

namespace {

constexpr double kWordWeight = 1.0;
constexpr double kPairWeight = 0.5;
constexpr double kTrigramWeight = 0.25;

uint64_t fnv1a(std::string_view bytes, uint64_t kind) {
  uint64_t h = 14695981039346656037ull ^ kind;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void add_feature(std::vector<double>& v, std::string_view feature, uint64_t kind, double weight) {
  uint64_t h = fnv1a(feature, kind);
  double sign = (h >> 63) != 0 ? -1.0 : 1.0;
  // With 256 components the low 8 bits pick the index, so the sign from bit 63 is independent of
  // it.
  v[h % v.size()] += sign * weight;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string lower = support::to_lower(text);
  std::string current;
  for (const support::Utf8Char& c : support::Utf8Chars(lower)) {
    if (support::is_alphabetic(c.code_point) || support::is_numeric(c.code_point)) {
      current.append(lower, c.offset, c.length);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied explicitly.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

void add_trigrams(std::vector<double>& v, const std::string& word) {
  std::string padded = " " + word + " ";
  std::vector<size_t> starts;
  for (const support::Utf8Char& c : support::Utf8Chars(padded)) starts.push_back(c.offset);
  // The end offset lets the last trigram be cut like the others: "cat" gives " ca", "cat" and "at
  // ".
  starts.push_back(padded.size());
  for (size_t i = 0; i + 3 < starts.size(); ++i) {
    add_feature(v, std::string_view(padded).substr(starts[i], starts[i + 3] - starts[i]), 3,
                kTrigramWeight);
  }
}

}  // namespace

std::vector<double> hashed_sentence_vector(std::string_view text) {
  std::vector<double> v(kSentenceVectorDimension, 0.0);
  std::vector<std::string> words = words_of(text);
  for (size_t i = 0; i < words.size(); ++i) {
    add_feature(v, words[i], 1, kWordWeight);
    if (i + 1 < words.size()) add_feature(v, words[i] + " " + words[i + 1], 2, kPairWeight);
    add_trigrams(v, words[i]);
  }
  double sum = 0;
  for (double x : v) sum += x * x;
  // Without words the sum is 0, and dividing would give NaN.
  if (sum > 0) {
    double norm = std::sqrt(sum);
    for (double& x : v) x /= norm;
  }
  return v;
}

}  // namespace platform
