/*
 * Mounts small trees in a store whose text callback records what it receives, then checks which
 * block root and which run texts a change hands over. The fixture installs that callback in its
 * constructor, so it hears of later mounts, and the checks read the newest record. The last test
 * swaps in a refusing callback to see its status come back from the mount.
 */
#include <gtest/gtest.h>

#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

struct TextFixture : StoreFixture {
  std::vector<std::pair<CoreId, std::vector<std::string>>> blocks;
  TextFixture() {
    // The callback captures this, so the fixture must not be moved or copied while its store is in
    // use.
    store().text_runs_changed = [this](CoreId root, std::vector<TextRun> runs) {
      std::vector<std::string> texts;
      for (const TextRun& r : runs) texts.push_back(r.text);
      blocks.emplace_back(root, std::move(texts));
      return CoreStatus::Success;
    };
  }
  CoreId mount(std::optional<CoreId> parent, std::uint32_t kind, const char* text = "") {
    auto ctx = context();
    return *create_mounted_node(ctx, text, {parent.has_value(), parent.value_or(CoreId{})}, kind, 0,
                                0, nullptr, {});
  }
};

TEST(TextBlocks, RunsOfTheBlockAroundAChange) {
  TextFixture f;
  const CoreId box = f.mount({}, 0);
  const CoreId paragraph = f.mount(box, 1);
  EXPECT_EQ(f.blocks.back().first, paragraph);  // its own block root under a box
  // Runs come from the descendants of a root, so a childless paragraph reports an empty list.
  EXPECT_TRUE(f.blocks.back().second.empty());
  f.mount(paragraph, 1, "Hello ");
  const CoreId span = f.mount(paragraph, 4);
  f.mount(span, 1, "world");
  f.mount(paragraph, 1, "!");
  EXPECT_EQ(f.blocks.back().first, paragraph);
  EXPECT_EQ(f.blocks.back().second, (std::vector<std::string>{"Hello ", "world", "!"}));
  EXPECT_TRUE(f.store().text_changed);

  f.blocks.clear();
  auto ctx = f.context();
  ASSERT_EQ(switch_node_kind(ctx, box, 0, 3, true), CoreStatus::Success);
  EXPECT_TRUE(f.blocks.empty());  // not a text node: nothing to gather
}

TEST(TextBlocks, ASeamRefusalIsAnswered) {
  TextFixture f;
  const CoreId paragraph = f.mount({}, 1);
  // Swapped in after the paragraph is mounted, so the refusal meets only the child's mount.
  f.store().text_runs_changed = [](CoreId, std::vector<TextRun>) {
    return CoreStatus::AllocationRefused;
  };
  auto ctx = f.context();
  EXPECT_EQ(create_mounted_node(ctx, "x", {true, paragraph}, 1, 0, 0, nullptr, {}).error(),
            CoreStatus::AllocationRefused);
}

}  // namespace
}  // namespace telso
