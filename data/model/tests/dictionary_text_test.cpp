#include "data/model/dictionary_text.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

TEST(DictionaryText, TermsAndCorrections) {
  struct Case {
    const char* text;
    std::vector<std::string> terms;
    std::vector<VocabCorrection> corrections;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"Kestrel\nBasha -> Basia\nPriya", {"Kestrel", "Basia", "Priya"}, {{"Basha", "Basia"}}},
      {"  son vale \u2192 Sonvale\n\nKESTREL\nkestrel",
       {"Sonvale", "KESTREL"},
       {{"son vale", "Sonvale"}}},
      // The first arrow of either form splits the line.
      {"a -> b -> c", {"b -> c"}, {{"a", "b -> c"}}},
      {"x \u2192 y -> z", {"y -> z"}, {{"x", "y -> z"}}},
      // An arrow with nothing on one side is neither a term nor a correction.
      {"-> lonely\nwrong ->\nkept", {"kept"}, {}},
      {"\u00A0Basha\u00A0->\u2003Basia", {"Basia"}, {{"Basha", "Basia"}}},
  };
  for (const auto& c : cases) {
    DictionaryText parsed = DictionaryText::parse(c.text);
    EXPECT_EQ(parsed.terms, c.terms) << c.text;
    EXPECT_EQ(parsed.corrections, c.corrections) << c.text;
  }
}

}  // namespace
}  // namespace sonvale
