/*
 * Pins the exact text that to_string gives for a PlanError and the numbers that tag() returns. A
 * table pairs sample errors with their full text and one loop compares them, while escaping and
 * tag order have tests of their own.
 */
#include "plan/plan_error.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

using E = PlanError;

TEST(PlanErrorText, EveryShapeOfVariant) {
  struct Case {
    PlanError error;
    const char* text;
  };
  // The text takes one of three shapes: a bare name, a value in round brackets, or named fields in
  // braces. The number of fields does not decide it: BadCount{0} prints as BadCount(0), but
  // TypeCycle{2} prints as TypeCycle { ty: 2 }.
  const Case cases[] = {
      {E::BadMagic{}, "BadMagic"},
      {E::UnsupportedVersion{8}, "UnsupportedVersion(8)"},
      {E::TrailingBytes{1}, "TrailingBytes(1)"},
      {E::BadCount{0}, "BadCount(0)"},
      {E::Truncated{4, 3}, "Truncated { needed: 4, available: 3 }"},
      {E::UnadmittedTable{60, "unknown"}, "UnadmittedTable { id: 60, table: \"unknown\" }"},
      {E::WrongSurface{"terminal", "gui"}, "WrongSurface { plan: \"terminal\", host: \"gui\" }"},
      {E::BadReference{"header", 0, "router"},
       "BadReference { table: \"header\", row: 0, field: \"router\" }"},
      {E::BadCode{"slots", 3, "init", CodeError::unknown_opcode(0, 200)},
       "BadCode { table: \"slots\", row: 3, field: \"init\", error: UnknownOpcode { pc: 0, byte: "
       "200 } }"},
      {E::BadCode{"args", 1, "expr", CodeError::empty()},
       "BadCode { table: \"args\", row: 1, field: \"expr\", error: Empty }"},
      {E::BadCode{"args", 1, "expr", CodeError::bad_index(5, "strings", 9)},
       "BadCode { table: \"args\", row: 1, field: \"expr\", error: BadIndex { pc: 5, table: "
       "\"strings\", index: 9 } }"},
      {E::DuplicateFace{1, 2, 400, true},
       "DuplicateFace { family: 1, face: 2, weight: 400, italic: true }"},
      {E::DuplicateFace{1, 2, 400, false},
       "DuplicateFace { family: 1, face: 2, weight: 400, italic: false }"},
      {E::RegionArms{4, RegionKind::Match, 3}, "RegionArms { region: 4, kind: Match, arms: 3 }"},
      {E::UnknownEnum{"types", "kind", 7},
       "UnknownEnum { table: \"types\", field: \"kind\", value: 7 }"},
      {E::TypeCycle{2}, "TypeCycle { ty: 2 }"},
      {E::TooManyStacks{65537}, "TooManyStacks(65537)"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

TEST(PlanErrorText, TextsAreEscaped) {
  // The quote, the backslash and the newline each become two characters, so the six characters of
  // the input print as nine between the quotes.
  EXPECT_EQ(to_string(E::WrongSurface{"a\"b\\c\n", "gui"}),
            "WrongSurface { plan: \"a\\\"b\\\\c\\n\", host: \"gui\" }");
}

TEST(PlanError, TagsFollowVariantOrder) {
  // Tags follow the order of the variant's alternatives, so putting a new one ahead of TypeCycle
  // would shift its 34 and fail here.
  EXPECT_EQ(PlanError(E::Truncated{1, 0}).tag(), 0);
  EXPECT_EQ(PlanError(E::BadReference{"a", 0, "b"}).tag(), 13);
  EXPECT_EQ(PlanError(E::TypeCycle{0}).tag(), 34);
}

}  // namespace
}  // namespace telso
