/*
 * Checks language guessing and sentence vectors at three levels: the text-categorising provider
 * with its models, the hashing function on its own, and the checks that LanguageServices makes
 * before and after it asks a provider. Absent answers are std::nullopt throughout, whether the
 * text is blank, the models are missing or the language has no embedding. Vectors are compared by
 * cosine, and only as closer or farther, so the tests don't depend on single components.
 */
#include "platform/language_services.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/hashed_sentence_vector.h"
#include "platform/testing/fake_language_services.h"
#include "platform/textcat_language_services.h"

namespace platform {
namespace {

// Cosine of the angle between two vectors of equal length; `b` is indexed by the size of `a`. An
// all-zero vector gives 0/0, a NaN, with which every EXPECT_GT fails.
double cosine(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0, na = 0, nb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

TEST(TextcatLanguageServices, TellsLanguagesOfSentences) {
  TextcatLanguageServices services;
  ASSERT_TRUE(services.ready());
  struct Case {
    const char* text;
    const char* language;
  } cases[] = {
      {"The team agreed to ship the inbox redesign next week and review the budget.", "en"},
      {"Wir besprechen das Budget für das nächste Quartal mit dem ganzen Team.", "de"},
      {"Nous avons parlé du budget pour le prochain trimestre avec toute l'équipe.", "fr"},
  };
  for (const Case& c : cases) EXPECT_EQ(services.dominant_language(c.text), c.language) << c.text;
  EXPECT_EQ(services.dominant_language(" \t\n"), std::nullopt);
  EXPECT_EQ(services.dominant_language(""), std::nullopt);
}

TEST(TextcatLanguageServices, HintsDecideShortAndCloseTexts) {
  TextcatLanguageServices services;
  // The weights sway a text that is too short to judge, but don't overrule clear evidence: the
  // full German sentence below stays "de" although "en" has three times the weight.
  std::vector<LanguageHint> english = {{"de", 0.25}, {"en", 0.75}};
  // Two words are too few n-grams for the guesser alone.
  EXPECT_EQ(services.dominant_language_with_hints("budget review", english), "en");
  EXPECT_EQ(services.dominant_language_with_hints(
                "Wir besprechen das Budget für das nächste Quartal mit dem ganzen Team.", english),
            "de");
  EXPECT_EQ(services.dominant_language_with_hints("   ", english), std::nullopt);
}

TEST(TextcatLanguageServices, MissingModelsTellNoLanguageAndHaveNoEmbedding) {
  TextcatLanguageServices services("/nonexistent/models");
  EXPECT_FALSE(services.ready());
  EXPECT_EQ(services.dominant_language("The team agreed to ship the inbox redesign next week."),
            std::nullopt);
  // Embeddings depend on the models too: the same "en" is accepted when the default models are
  // loaded.
  EXPECT_FALSE(services.has_sentence_embedding("en"));
  EXPECT_EQ(services.sentence_vector("en", "ship it"), std::nullopt);
}

TEST(TextcatLanguageServices, EmbedsKnownLanguagesOnly) {
  TextcatLanguageServices services;
  EXPECT_TRUE(services.has_sentence_embedding("en"));
  // A tag with a region counts as its language.
  EXPECT_TRUE(services.has_sentence_embedding("zh-CN"));
  EXPECT_FALSE(services.has_sentence_embedding("klingon"));
  EXPECT_FALSE(services.has_sentence_embedding(""));
  EXPECT_EQ(services.sentence_vector("en", " "), std::nullopt);
  auto v = services.sentence_vector("en", "ship the inbox");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), kSentenceVectorDimension);
}

TEST(HashedSentenceVector, UnitLengthDeterministicAndCloserForSharedWords) {
  auto budget = hashed_sentence_vector("Quarterly budget review with finance");
  auto budget2 = hashed_sentence_vector("Review of the quarterly budgets");
  auto hiking = hashed_sentence_vector("Weekend hiking trip to the mountains");
  double norm = 0;
  for (double x : budget) norm += x * x;
  EXPECT_NEAR(norm, 1.0, 1e-12);
  // Exact equality, not nearness: case and punctuation must be gone before anything is hashed.
  EXPECT_EQ(budget, hashed_sentence_vector("quarterly BUDGET review, with finance!"));
  // The first two share "quarterly" and "review", and "budgets" still overlaps "budget" in part.
  // The margin of 0.2 keeps a chance overlap from passing for likeness.
  EXPECT_GT(cosine(budget, budget2), cosine(budget, hiking) + 0.2);
}

TEST(HashedSentenceVector, TextWithoutWordsIsAllZeros) {
  // With no words there is nothing to scale to unit length, so the vector stays at zero instead of
  // being divided by a zero norm.
  auto v = hashed_sentence_vector("... --- !!!");
  EXPECT_EQ(v, std::vector<double>(kSentenceVectorDimension, 0.0));
  // Scripts without spaces still share character trigrams.
  auto a = hashed_sentence_vector("東京タワーで会議");
  // Both texts begin with the same six characters, 東京タワーで, which hold four common trigrams: 東京タ,
  // 京タワ, タワー and ワーで.
  auto b = hashed_sentence_vector("東京タワーで打ち合わせ");
  auto c = hashed_sentence_vector("Weekend hiking trip");
  EXPECT_GT(cosine(a, b), cosine(a, c));
}

TEST(LanguageServices, SharedChecksKeepBlankTextsAndEmptyVectorsFromProviders) {
  FakeLanguageServices fake;
  fake.languages["hello there"] = "en";
  fake.embedded_languages = {"en"};
  // A provider that answers with an empty vector; the caller must see std::nullopt, not a vector
  // of size 0.
  fake.vectors["hello there"] = {};
  LanguageServices& services = fake;
  EXPECT_EQ(services.dominant_language("  "), std::nullopt);
  EXPECT_EQ(services.dominant_language_with_hints("", {}), std::nullopt);
  EXPECT_EQ(services.sentence_vector("en", "\n"), std::nullopt);
  // Zero calls show that blank texts were answered before the provider was asked, with hints or
  // without.
  EXPECT_EQ(fake.identify_calls + fake.identify_with_hints_calls + fake.embed_calls, 0);
  EXPECT_EQ(services.dominant_language("hello there"), "en");
  EXPECT_EQ(services.sentence_vector("en", "hello there"), std::nullopt);  // empty answer
  EXPECT_EQ(services.sentence_vector("fr", "hello there"), std::nullopt);  // no embedding
  // Only the "en" request got through; "fr" was turned away because the fake doesn't list it as
  // embedded.
  EXPECT_EQ(fake.embed_calls, 1);
}

}  // namespace
}  // namespace platform
