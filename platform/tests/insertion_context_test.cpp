/*
 * Checks which text before the caret is captured from the focused field of the frontmost
 * application. Each test builds a small tree in the fake accessibility service, an application
 * element pointing to a focused field, and captures through it. Positions are in UTF-16 units
 * while the strings are UTF-8, so several cases turn on the conversion.
 */
#include "platform/insertion_context.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_accessibility.h"

namespace platform {
namespace {

struct InsertionContextTest : ::testing::Test {
  FakeAccessibility ax;
  const FrontmostApp editor{42, "Editor", "com.example.editor"};

  // An application whose focused element has the value and selection.
  void focus(std::optional<std::string> value, std::optional<AxRange> selection = std::nullopt,
             std::string subrole = "") {
    // The field is added first because the application node needs the handle that `add` returns.
    // An attribute not passed in stays absent, which differs from an empty one. Process id 42
    // matches `editor`.
    FakeAccessibility::Node field;
    if (value) field.texts["AXValue"] = *value;
    if (selection) field.ranges["AXSelectedTextRange"] = *selection;
    if (!subrole.empty()) field.texts["AXSubrole"] = subrole;
    FakeAccessibility::Node app;
    app.elements["AXFocusedUIElement"] = ax.add(std::move(field));
    ax.applications[42] = ax.add(std::move(app));
  }
  std::string before_caret() { return capture_insertion_context(ax, editor).text_before_caret; }
};

TEST_F(InsertionContextTest, TextUpToTheSelectionStart) {
  focus("Hello world", AxRange{6, 5});
  const InsertionContext context = capture_insertion_context(ax, editor);
  EXPECT_EQ(context, (InsertionContext{"Editor", "com.example.editor", "Hello ", false}));
  // The application was asked with the short time-out and to build its tree.
  ASSERT_EQ(ax.timeouts.size(), 1u);
  EXPECT_EQ(ax.timeouts[0].second, 0.25);
  ASSERT_EQ(ax.bools_set.size(), 1u);
  EXPECT_EQ(ax.bools_set[0].second, "AXManualAccessibility=true");
}

TEST_F(InsertionContextTest, SelectionsThatCannotBeUsedMeanTheEndOfTheText) {
  const std::string text = "caf\u00e9 \U0001F600!";  // 8 UTF-16 units
  struct Case {
    std::optional<AxRange> selection;
    std::string expected;
  };
  // A selection counts only if its start and length are not negative and its end is within the 8
  // units: {8, 0} ends at 8 and fits, {8, 1} ends at 9. The INT64_MAX row would overflow if start
  // and length were simply added.
  const Case cases[] = {
      {std::nullopt, text},
      {AxRange{-1, 0}, text},
      {AxRange{2, -1}, text},
      {AxRange{8, 1}, text},                // past the end
      {AxRange{8, 0}, text},                // caret at the end
      {AxRange{5, 0}, "caf\u00e9 "},        // before the emoji
      {AxRange{6, 0}, "caf\u00e9 \uFFFD"},  // inside the pair: half is replaced
      {AxRange{0, 8}, ""},
      {AxRange{INT64_MAX, INT64_MAX}, text},
  };
  for (const Case& c : cases) {
    focus(text, c.selection);
    EXPECT_EQ(before_caret(), c.expected)
        << (c.selection ? std::to_string(c.selection->location) : "none");
  }
}

TEST_F(InsertionContextTest, TheLast1500UnitsBeforeTheCaretOfALongField) {
  std::string text;
  // The repeating alphabet makes a window that is off by a few units differ from the expected
  // text.
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  focus(text, AxRange{2000, 10});
  // The caret is at 2000, so the window starts at 2000 - 1500 = 500; the 10 selected units are not
  // part of it.
  EXPECT_EQ(before_caret(), text.substr(500, 1500));
}

TEST_F(InsertionContextTest, PasswordFieldsAndMissingPartsGiveNoText) {
  // The field has a value and a caret at its end, so only the subrole can be the reason for the
  // missing text.
  focus("secret", AxRange{6, 0}, "AXSecureTextField");
  InsertionContext context = capture_insertion_context(ax, editor);
  EXPECT_EQ(context.text_before_caret, "");
  EXPECT_TRUE(context.secure);
  EXPECT_EQ(context.app_name, "Editor");

  focus(std::nullopt);
  EXPECT_EQ(before_caret(), "");

  ax.applications.clear();  // no element for the application
  context = capture_insertion_context(ax, editor);
  EXPECT_EQ(context, (InsertionContext{"Editor", "com.example.editor", "", false}));

  // Without a frontmost application even the name and bundle id stay empty.
  EXPECT_EQ(capture_insertion_context(ax, std::nullopt), InsertionContext{});
  EXPECT_EQ(capture_insertion_context(system_accessibility(), editor).text_before_caret, "");
}

}  // namespace
}  // namespace platform
