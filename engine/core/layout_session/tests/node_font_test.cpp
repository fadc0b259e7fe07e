/*
 * Covers the font word of a node, both when it is mounted and when it is set later. A mount takes
 * the word from the hook's font source, or 0 if there is no hook or source. A later set first
 * tells the hook if the computed style depends on the text scale, and then journals and writes the
 * word. Refusals leave the word and the journal alone and stay in the call context.
 */
#include "engine/core/layout_session/node_font.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/store/store_internal.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"

namespace telso {
namespace {

using Calls = std::vector<std::string>;

struct Fonts : StoreFixture {
  std::shared_ptr<fakes::FakeFontHook> hook = std::make_shared<fakes::FakeFontHook>();
  std::shared_ptr<fakes::FakeFontSource> source = std::make_shared<fakes::FakeFontSource>();
  CoreId node;
  Fonts() {
    // The test keeps its own reference to the source, so its calls can still be read after the
    // hook has let go of it.
    hook->source = source;
    core.seam.font_hook = hook;
    auto ctx = context();
    node = *create_mounted_node(ctx, "", {}, 0, 0, 0, nullptr, {});
    store_mark(store());
  }
  std::uint32_t word_of(CoreId n) { return live_node(store(), n)->font_word; }
  void depend_on_text_scale() {
    // The node shares its computed style as const, so the flag is set on a copy and the node is
    // pointed at that.
    ComputedStyle style = computed_of(*live_node(store(), node));
    style.text_scale_dependent = 1;
    live_node_mut(store(), node)->computed = std::make_shared<const ComputedStyle>(style);
  }
};

TEST(NodeFont, AMountTakesTheWordOfTheHooksFontSource) {
  // One row: which parts of the hook chain exist, the word the mounted node should get, and the
  // questions the source should have heard.
  struct Case {
    std::string name;
    bool hook = true;
    bool source = true;
    std::uint32_t word = 0;
    Calls asked;
  };
  const std::vector<Case> cases = {
      {"hook with a source", true, true, 9, {"word 1 0"}},
      {"hook without a source", true, false, 0, {}},
      {"no hook", false, false, 0, {}},
  };
  for (const Case& c : cases) {
    Fonts f;
    // Set in all rows, so a word of 0 in the last two shows that the source was not used, not that
    // it answered 0.
    f.source->word = 9;
    // Cuts the link from hook to source while `f.source` stays alive for the check of its calls.
    if (!c.source) f.hook->source.reset();
    if (!c.hook) f.core.seam.font_hook.reset();
    auto ctx = f.context();
    auto mounted = mount_node_layout(ctx, {"", {true, f.node}, 0, 0, 0, nullptr, {}});
    ASSERT_TRUE(mounted.ok()) << c.name;
    // The fixture's node came first, so this mount takes the next index, 1, at generation 0.
    EXPECT_EQ(*mounted, (CoreId{1, 0})) << c.name;
    EXPECT_EQ(f.word_of(*mounted), c.word) << c.name;
    EXPECT_EQ(f.source->calls, c.asked) << c.name;
    // A style that does not depend on the text scale tells the hook nothing.
    EXPECT_EQ(f.hook->calls, Calls{}) << c.name;
  }
}

TEST(NodeFont, AMountRefusedByTheStoreAsksNoWord) {
  {
    Fonts f;
    auto ctx = f.context();
    // Marks the context as failed before the mount, so the mount is refused with the same status
    // and no word is asked for a node that never comes to exist.
    ctx.set_trap(CoreStatus::OutOfBounds);
    auto refused = mount_node_layout(ctx, {"", {true, f.node}, 0, 0, 0, nullptr, {}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), CoreStatus::OutOfBounds);
    EXPECT_EQ(f.source->calls, Calls{});
  }
}

TEST(NodeFont, SetWordRefusalsStickAndChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(Fonts&, CoreCallContext&)> setup;
    std::function<CoreId(Fonts&)> target;
    CoreStatus status;
  };
  const auto same = [](Fonts& f) { return f.node; };
  const std::vector<Case> cases = {
      {"a node no longer live", [](Fonts&, CoreCallContext&) {},
       [](Fonts& f) {
         return CoreId{f.node.index, f.node.generation + 1};
       },
       CoreStatus::StaleSlot},
      {"a demand phase", [](Fonts& f, CoreCallContext&) { f.core.demand.phase_word = 1; }, same,
       CoreStatus::InvalidPhase},
      {"text-scale dependent without a hook",
       [](Fonts& f, CoreCallContext&) {
         // The flag comes first, because a node that does not depend on the text scale would not
         // need the hook and would succeed without it.
         f.depend_on_text_scale();
         f.core.seam.font_hook.reset();
       },
       same, CoreStatus::InvalidPlan},
      {"the hook refuses",
       [](Fonts& f, CoreCallContext&) {
         f.depend_on_text_scale();
         f.hook->scale_refusal = CoreStatus::MalformedStyle;
       },
       same, CoreStatus::MalformedStyle},
      {"an earlier failure",
       [](Fonts&, CoreCallContext& ctx) { ctx.set_trap(CoreStatus::OutOfBounds); }, same,
       CoreStatus::OutOfBounds},
  };
  for (const Case& c : cases) {
    Fonts f;
    // Made before `setup`, since one row records its failure in this very context.
    auto ctx = f.context();
    c.setup(f, ctx);
    // Counted after `setup`, so entries made by the preparation are not blamed on the call.
    const std::size_t journal = f.store().journal.size();
    EXPECT_EQ(set_node_font_word(ctx, c.target(f), 5), c.status) << c.name;
    // Reads the live node and not the target, which in the stale row cannot be looked up.
    EXPECT_EQ(f.word_of(f.node), 0u) << c.name;
    EXPECT_EQ(f.store().journal.size(), journal) << c.name;
    // Lifts the one refusal that could still apply to the phase row, so the repeat must fail
    // because of the trap.
    f.core.demand.phase_word = 0;
    EXPECT_EQ(set_node_font_word(ctx, f.node, 5), c.status) << c.name << " (sticky)";
  }
}

TEST(NodeFont, ADependentNodeTellsTheHookBeforeItsWordIsJournalledAndWritten) {
  Fonts f;
  f.depend_on_text_scale();
  // Taken after the style was made dependent, so the rollback undoes the word and keeps the flag.
  const StoreMark mark = store_mark(f.store());
  auto ctx = f.context();
  ASSERT_EQ(set_node_font_word(ctx, f.node, 7), CoreStatus::Success);
  EXPECT_EQ(f.word_of(f.node), 7u);
  // The hook gets the old word and the new one, 0 and 7. The refusing-hook row above shows that it
  // is asked before the write: there the word and the journal stay as they were.
  EXPECT_EQ(f.hook->calls, (Calls{"scale 0 7"}));
  // One entry, for the node record; the change of word adds nothing else to the journal.
  EXPECT_EQ(f.journal_kinds(mark.entries), (std::vector<std::uint8_t>{6}));
  // The same word again is nothing at all.
  ASSERT_EQ(set_node_font_word(ctx, f.node, 7), CoreStatus::Success);
  // Still one call: an equal word returns before the hook is told.
  EXPECT_EQ(f.hook->calls.size(), 1u);
  store_roll_back(f.store(), mark);
  EXPECT_EQ(f.word_of(f.node), 0u);
}

}  // namespace
}  // namespace telso
