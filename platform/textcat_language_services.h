// The language services of this machine: an n-gram language guesser
// (libexttextcat) and hashed sentence vectors (hashed_sentence_vector.h).
#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "platform/language_services.h"

namespace platform {

class TextcatLanguageServices : public LanguageServices {
 public:
  // Texts shorter than this many bytes carry too few n-grams for the
  // guesser to be trusted over the hints.
  static constexpr size_t kShortText = 48;

  // Loads the guesser's language models listed in `fpdb.conf` of the folder;
  // without them no language is ever told.
  explicit TextcatLanguageServices(std::filesystem::path models = default_models_folder());
  ~TextcatLanguageServices() override;
  TextcatLanguageServices(const TextcatLanguageServices&) = delete;
  TextcatLanguageServices& operator=(const TextcatLanguageServices&) = delete;

  static std::filesystem::path default_models_folder();

  // True when the language models were loaded.
  bool ready() const { return handle_ != nullptr; }

 protected:
  // Languages are the guesser's names without their encoding: "en", "de",
  // "zh-CN".
  std::optional<std::string> identify(std::string_view text) override;
  // The guesser reports every language close to the best one. Among those,
  // the one with the heaviest hint wins; with none of them hinted, the best.
  // A short text with hints is taken to be in the heaviest hinted language.
  std::optional<std::string> identify_with_hints(std::string_view text,
                                                 std::span<const LanguageHint> hints) override;
  // The hashed vectors work on any script, so every language the guesser
  // can name has one.
  bool embedding_exists(std::string_view language) override;
  std::optional<std::vector<double>> embed(std::string_view language,
                                           std::string_view text) override;

 private:
  std::vector<std::string> candidates(std::string_view text);

  std::mutex mutex_;  // the guesser's handle keeps its scratch state
  void* handle_ = nullptr;
  void* output_ = nullptr;
  std::set<std::string, std::less<>> languages_;
};

}  // namespace platform
