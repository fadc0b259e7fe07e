/*
 * Feeds Markdown notes to the outline builder and checks the sections and items it returns. A
 * title line is dropped, second-level headings open sections, and the lines below become bullets,
 * topics, tasks or plain text. Each item keeps its line number in the original text.
 */
#include "data/views/notes_outline.h"

#include <gtest/gtest.h>

namespace sonvale {
namespace {

using Names = std::vector<std::string>;

TEST(NotesOutline, TitleDroppedAndLinesCountedAsStored) {
  auto sections =
      notes_sections("# Sync\n\n## Decisions\n- Ship it\n- [ ] Ana: send deck", {"Ana"});
  ASSERT_EQ(sections.size(), 1u);
  const NotesSectionView& s = sections[0];
  EXPECT_EQ(s.id, "sec-0");
  EXPECT_EQ(s.title, "Decisions");
  EXPECT_EQ(s.kind, "decisions");
  EXPECT_EQ(s.task_count, 1);
  EXPECT_EQ(s.done_count, 0);
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0],
            (NotesItemView{"line-3", 3, "bullet", 0, "Ship it", false, "", "", "unknown"}));
  EXPECT_EQ(s.items[1],
            (NotesItemView{"line-4", 4, "task", 0, "send deck", false, "Ana", "Ana", "c0"}));

  auto late = notes_sections("\n\n# Title\nText", {});
  ASSERT_EQ(late.size(), 1u);
  // Leading blank lines do not stop the title from being recognized, and they still count.
  EXPECT_EQ(late[0].items[0].line, 3);
  EXPECT_EQ(late[0].items[0].kind, "text");
}

TEST(NotesOutline, EverySectionKindAndItemKind) {
  std::string notes =
      "- [x] done before any heading\n"
      "## Summary\nPlain text\n"
      "## KEY POINTS\n  - indented two\n\t- tabbed\n    - [ ] Me: mine\n"
      "## Action items\n- [X] : empty owner\n- [ ] no owner\n"
      "## Open questions\n#word\n###\n"
      "## Something else\n- **Owner:**\n- **a**\n- **a*b**\n- ****\n"
      "## Empty\n\n";
  auto s = notes_sections(notes, {});
  // Seven blocks of input give six sections, since the heading with nothing below it is left out.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0].title, "");
  EXPECT_EQ(s[0].kind, "actions");
  EXPECT_EQ(s[0].done_count, 1);
  EXPECT_EQ(s[1].kind, "summary");
  EXPECT_EQ(s[2].kind, "keyPoints");
  EXPECT_EQ(s[2].items[0].indent, 1);
  // Two spaces make level 1 and one tab makes level 2, while a task stays at 0 despite its four
  // spaces.
  EXPECT_EQ(s[2].items[1].indent, 2);
  EXPECT_EQ(s[2].items[2].indent, 0);
  EXPECT_EQ(s[2].items[2].owner_tone, "me");
  EXPECT_EQ(s[3].kind, "actions");
  EXPECT_EQ(s[3].items[0].owner, "");
  // The done task with nothing before its colon gets an empty label; the open one without a colon
  // gets "Assign".
  EXPECT_EQ(s[3].items[0].owner_label, "");
  EXPECT_TRUE(s[3].items[0].done);
  EXPECT_EQ(s[3].items[1].owner_label, "Assign");
  EXPECT_EQ(s[4].kind, "questions");
  // Neither "#word", lacking a space, nor a bare "###" is a heading, so both stay as text.
  EXPECT_EQ(s[4].items[0].kind, "text");
  EXPECT_EQ(s[4].items[1].kind, "text");
  EXPECT_EQ(s[5].kind, "other");
  EXPECT_EQ(s[5].id, "sec-5");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"topic", "Owner"}, {"topic", "a"}, {"bullet", "**a*b**"}, {"bullet", "****"}};
  ASSERT_EQ(s[5].items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s[5].items[i].kind, expected[i].first) << i;
    EXPECT_EQ(s[5].items[i].text, expected[i].second) << i;
  }
}

TEST(NotesOutline, ValueShape) {
  auto s = notes_sections("## Decisions\n- [ ] a", {});
  telso::Value v = to_telso_value(s.at(0));
  ASSERT_TRUE(v.is_record());
  ASSERT_EQ(v.items().size(), 6u);
  ASSERT_EQ(v.items()[5].items().size(), 1u);
  EXPECT_EQ(v.items()[5].items()[0].items().size(), 9u);
  // Index 7 is the owner label, following the field order of the item view.
  EXPECT_EQ(v.items()[5].items()[0].items()[7].as_text(), "Assign");
}

}  // namespace
}  // namespace sonvale
