// Language services that answer what a test scripts and count every call.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/language_services.h"

namespace platform {

class FakeLanguageServices : public LanguageServices {
 public:
  // Answers by exact text; a text not listed has no language / no vector.
  std::map<std::string, std::string, std::less<>> languages;
  std::map<std::string, std::vector<double>, std::less<>> vectors;  // by text, any language
  std::set<std::string, std::less<>> embedded_languages;

  // Calls that reached the provider, and the hints of the last hinted one.
  int identify_calls = 0;
  int identify_with_hints_calls = 0;
  int embedding_exists_calls = 0;
  int embed_calls = 0;
  std::vector<std::string> embedded_texts;
  std::vector<LanguageHint> last_hints;

 protected:
  std::optional<std::string> identify(std::string_view text) override {
    ++identify_calls;
    return lookup(languages, text);
  }
  std::optional<std::string> identify_with_hints(std::string_view text,
                                                 std::span<const LanguageHint> hints) override {
    ++identify_with_hints_calls;
    last_hints.assign(hints.begin(), hints.end());
    return lookup(languages, text);
  }
  bool embedding_exists(std::string_view language) override {
    ++embedding_exists_calls;
    return embedded_languages.count(language) > 0;
  }
  std::optional<std::vector<double>> embed(std::string_view language,
                                           std::string_view text) override {
    ++embed_calls;
    embedded_texts.emplace_back(text);
    return lookup(vectors, text);
  }

 private:
  template <typename T>
  static std::optional<T> lookup(const std::map<std::string, T, std::less<>>& map,
                                 std::string_view text) {
    auto it = map.find(text);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace platform
