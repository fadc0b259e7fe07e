/*
 * Screens requests before they reach a provider's own functions. Text that trims to nothing is
 * answered with none at once; other text is passed on untrimmed. The provider's answer is returned
 * as it comes, except an empty vector.
 */
#include "platform/language_services.h"

#include "platform/textcat_language_services.h"
#include "support/unicode.h"

namespace platform {

namespace {

bool is_blank(std::string_view text) {
  return support::trim_white_space(text).empty();
}

}  // namespace

std::optional<std::string> LanguageServices::dominant_language(std::string_view text) {
  if (is_blank(text)) return std::nullopt;
  return identify(text);
}

std::optional<std::string> LanguageServices::dominant_language_with_hints(
    std::string_view text, std::span<const LanguageHint> hints) {
  if (is_blank(text)) return std::nullopt;
  return identify_with_hints(text, hints);
}

bool LanguageServices::has_sentence_embedding(std::string_view language) {
  return embedding_exists(language);
}

std::optional<std::vector<double>> LanguageServices::sentence_vector(std::string_view language,
                                                                     std::string_view text) {
  if (is_blank(text) || !embedding_exists(language)) return std::nullopt;
  auto vector = embed(language, text);
  // Callers that receive a vector can therefore count on at least one element.
  if (vector && vector->empty()) return std::nullopt;
  return vector;
}

LanguageServices& default_language_services() {
  // Built on the first call, once even when threads race for it.
  static TextcatLanguageServices services;
  return services;
}

}  // namespace platform
