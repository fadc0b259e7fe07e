// Font-family values resolved against the theme's font stacks.
#include <gtest/gtest.h>

#include "plan/testing/font_stack_plan.h"
#include "plan/theme.h"

namespace telso {
namespace {

using testing::font_stack_plan;
using testing::generic_member;

using Match = ThemeStackMatch;

// Only the first generic stacks: system-ui, ui-sans-serif, then sans-serif.
Plan generic_stacks(uint8_t count) {
  std::vector<std::vector<testing::StackMember>> stacks;
  // Codes run from 1 because a member kind of 0 stands for a named family; stack i thus holds
  // generic keyword i, and with three stacks "sans-serif" is stack 2.
  for (uint8_t code = 1; code <= count; ++code) stacks.push_back({generic_member(code)});
  return font_stack_plan({}, stacks);
}

TEST(ThemeStacks, StackNumbers) {
  // A number that fits 16 bits is kept even when the plan has no such stack: with three stacks "7"
  // gives index 7 with found false. Text that is no stack number, such as "65536" or "2 2", is
  // then tried as a family list, matches nothing and gives the default result.
  const Plan three = generic_stacks(3);
  const std::pair<std::string_view, Match> cases[] = {
      {"#2", {true, 2}}, {"2", {true, 2}},  {" #+2 ", {true, 2}},
      {"+0", {true, 0}}, {"7", {false, 7}}, {"#65535", {false, 65535}},
      {"#+", {}},        {"#-2", {}},       {"#", {}},
      {"65536", {}},     {"2 2", {}},
  };
  for (const auto& [text, match] : cases) EXPECT_EQ(parse_theme_value(three, text), match) << text;
}

TEST(ThemeStacks, WholeListThenEachEntry) {
  const Plan plan = font_stack_plan();
  // Two stacks leave the keyword sans-serif, index 2, without a stack, so the match reports that
  // index as not found.
  const Plan two = generic_stacks(2);
  const Plan three = generic_stacks(3);
  struct Case {
    const Plan* plan;
    std::string_view text;
    Match match;
  };
  const Case cases[] = {
      {&plan, "Inter, sans-serif", {true, 8}},
      {&plan, "inter,SANS-SERIF", {true, 8}},
      {&three, "Inter, sans-serif", {true, 2}},  // no stack, no family: the generic keyword
      {&two, "Inter, sans-serif", {false, 2}},
      {&plan, "sans-serif", {true, 2}},
      {&plan, "\"sans-serif\"", {true, 12}},  // quoted: the family of that name
      {&plan, " -apple-system ", {true, 0}},
      {&plan, "'Odd, Name', serif", {true, 11}},
      {&plan, "Body", {true, 9}},
      {&plan, "serif, 'Body'", {true, 10}},
      {&plan, "Body, Inter", {true, 9}},    // Body's own stack first
      {&plan, "Lonely, Inter", {true, 8}},  // Lonely is in no stack: the next entry
      {&plan, "Unknown, ", {}},
      {&plan, "", {}},
      {&plan, " , '' ", {}},
      {&plan, "'unbalanced, serif", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_theme_value(*c.plan, c.text), c.match) << c.text;
}

TEST(ThemeStacks, FamilyNames) {
  EXPECT_EQ(parse_family_name(" 'Inter' "), (FamilyEntry{true, "Inter"}));
  EXPECT_EQ(parse_family_name("\" Two Words \""), (FamilyEntry{true, "Two Words"}));
  // Unlike quote marks do not pair, so the piece counts as unquoted and keeps both marks in its
  // name.
  EXPECT_EQ(parse_family_name("\"x'"), (FamilyEntry{false, "\"x'"}));
  // Quotes around blanks leave an empty name after the second trim, which is no entry at all.
  EXPECT_EQ(parse_family_name("' '"), std::nullopt);
  EXPECT_EQ(parse_family_name("  "), std::nullopt);
}

}  // namespace
}  // namespace telso
