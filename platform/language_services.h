// LanguageServices: the on-device language services the notes search uses,
// which dominant language a text is in and its sentence vector in a language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A language expected in the texts and how likely it is (0 to 1).
struct LanguageHint {
  std::string language;
  double weight = 0;

  friend bool operator==(const LanguageHint&, const LanguageHint&) = default;
};

// A provider answers the four operations below. The checks every provider
// shares (a blank text has no language and no vector, a language without an
// embedding gives no vector, an empty vector is none) are made here, so a
// provider is only asked about texts it can work on.
class LanguageServices {
 public:
  virtual ~LanguageServices() = default;

  // None for a text that is empty or white space only, or when the provider
  // cannot tell.
  std::optional<std::string> dominant_language(std::string_view text);
  std::optional<std::string> dominant_language_with_hints(std::string_view text,
                                                          std::span<const LanguageHint> hints);
  bool has_sentence_embedding(std::string_view language);
  // The vector of `text` in `language`; vectors of one language compare by
  // cosine. None for a blank text, a language without an embedding, or an
  // empty answer.
  std::optional<std::vector<double>> sentence_vector(std::string_view language,
                                                     std::string_view text);

 protected:
  virtual std::optional<std::string> identify(std::string_view text) = 0;
  virtual std::optional<std::string> identify_with_hints(std::string_view text,
                                                         std::span<const LanguageHint> hints) = 0;
  virtual bool embedding_exists(std::string_view language) = 0;
  virtual std::optional<std::vector<double>> embed(std::string_view language,
                                                   std::string_view text) = 0;
};

// The provider of this machine (see textcat_language_services.h), made on
// first use and kept for the process.
LanguageServices& default_language_services();

}  // namespace platform
