/*
 * Guesses the language of a text with libexttextcat and passes sentence vectors through from the
 * hashing code. The constructor loads the models and collects the set of language names.
 * candidates() does the classifying, and both identify() and identify_with_hints() choose from its
 * list. The handle and its output buffer are shared between calls, so classifying and reading the
 * results happen under one lock. With no handle nothing is identified, while embed() does not
 * depend on it.
 */
#include "platform/textcat_language_services.h"

#include <textcat.h>

#include <sstream>

#include "platform/hashed_sentence_vector.h"
#include "support/atomic_file.h"

namespace platform {

namespace {

// "en--utf8" -> "en", "zh-CN-utf8" -> "zh-CN".
std::string language_of(std::string_view name) {
  constexpr std::string_view kEncoding = "-utf8";
  if (name.size() >= kEncoding.size() && name.substr(name.size() - kEncoding.size()) == kEncoding) {
    // For "en--utf8" this leaves "en-", so the loop below drops the dash that remains.
    name.remove_suffix(kEncoding.size());
  }
  while (!name.empty() && name.back() == '-') name.remove_suffix(1);
  return std::string(name);
}

// A language hinted twice counts with its larger weight. One without a positive hint gives 0,
// which never wins in identify_with_hints().
double weight_of(std::span<const LanguageHint> hints, std::string_view language) {
  double weight = 0;
  for (const LanguageHint& hint : hints) {
    if (hint.language == language && hint.weight > weight) weight = hint.weight;
  }
  return weight;
}

}  // namespace

std::filesystem::path TextcatLanguageServices::default_models_folder() {
  return SONVALE_TEXTCAT_MODELS;
}

TextcatLanguageServices::TextcatLanguageServices(std::filesystem::path models) {
  std::filesystem::path conf = models / "fpdb.conf";
  auto listing = support::read_file(conf);
  if (!listing.ok()) return;
  std::string prefix = models.string();
  // The library puts the prefix and each listed file name together as plain strings, so the folder
  // must end in a slash.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  handle_ = special_textcat_Init(conf.c_str(), prefix.c_str());
  if (handle_ == nullptr) return;
  output_ = textcat_GetClassifyFullOutput(handle_);
  std::istringstream lines(*listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string file, name;
    if (fields >> file >> name) languages_.insert(language_of(name));
  }
}

TextcatLanguageServices::~TextcatLanguageServices() {
  if (handle_ == nullptr) return;
  // The buffer is released through the handle, so this has to come before textcat_Done().
  textcat_ReleaseClassifyFullOutput(handle_, static_cast<candidate_t*>(output_));
  textcat_Done(handle_);
}

std::vector<std::string> TextcatLanguageServices::candidates(std::string_view text) {
  std::vector<std::string> found;
  if (handle_ == nullptr) return found;
  // Held until the names are copied out, since the next classification reuses the same buffer.
  std::lock_guard lock(mutex_);
  auto* out = static_cast<candidate_t*>(output_);
  int n = textcat_ClassifyFull(handle_, text.data(), text.size(), out);
  // A count of zero or less leaves the list empty, which the callers turn into nullopt.
  for (int i = 0; i < n; ++i) found.push_back(language_of(out[i].name));
  return found;
}

std::optional<std::string> TextcatLanguageServices::identify(std::string_view text) {
  std::vector<std::string> found = candidates(text);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<std::string> TextcatLanguageServices::identify_with_hints(
    std::string_view text, std::span<const LanguageHint> hints) {
  if (handle_ == nullptr) return std::nullopt;
  const LanguageHint* heaviest = nullptr;
  for (const LanguageHint& hint : hints) {
    if (hint.weight > 0 && (heaviest == nullptr || hint.weight > heaviest->weight)) {
      heaviest = &hint;
    }
  }
  if (heaviest != nullptr && text.size() < kShortText) return heaviest->language;
  std::vector<std::string> found = candidates(text);
  if (found.empty()) return std::nullopt;
  const std::string* best = &found.front();
  double best_weight = 0;
  for (const std::string& language : found) {
    double weight = weight_of(hints, language);
    // With candidates "nl" and "de" and a hint of 0.7 for "de", "de" wins. Equal weights keep the
    // earlier candidate.
    if (weight > best_weight) {
      best = &language;
      best_weight = weight;
    }
  }
  return *best;
}

bool TextcatLanguageServices::embedding_exists(std::string_view language) {
  return languages_.count(language) > 0;
}

std::optional<std::vector<double>> TextcatLanguageServices::embed(std::string_view language,
                                                                  std::string_view text) {
  return hashed_sentence_vector(text);
}

}  // namespace platform
