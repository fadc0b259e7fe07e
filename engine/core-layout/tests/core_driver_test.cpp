// The core driver as the factory makes it, the solver links and chooser it
// gives its store, and typography attachment.
#include <gtest/gtest.h>

#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/skeleton/fakes/fake_solver.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"
#include "layout/block/compound_control.h"
#include "layout/tree/page_store.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

// The reference is borrowed from the caller's pointer, which has to outlive it.
CoreLayoutDriver& core(std::unique_ptr<LayoutDriver>& driver) {
  auto* c = downcast<CoreLayoutDriver>(driver.get());
  EXPECT_NE(c, nullptr);
  return *c;
}

TEST(CoreDriverFactory, BuildsTheStoreWithItsDefaultsAndNothingElse) {
  std::unique_ptr<LayoutDriver> driver = create_core_layout_driver();
  CoreLayoutDriver& d = core(driver);

  // One space, the default one, hashed with the SplitMix64 finaliser.
  const PageStore& pages = *d.store().pages;
  EXPECT_EQ(pages.borrow()->spaces.live(), 1u);
  const Space space = space_read(pages, d.default_space());
  EXPECT_FALSE(space.inline_basis || space.block_basis);
  EXPECT_EQ(space.inline_available.kind, SpaceAvailable::Kind::MaxContent);
  EXPECT_EQ(space.block_available.kind, SpaceAvailable::Kind::MaxContent);
  EXPECT_FALSE(space.fixed_inline.present() || space.fixed_block.present());
  // The mixing steps are written out rather than called, so a change to the interner's hash shows
  // up here. The last step, the shift by 31, is part of the expectation.
  std::uint64_t x = space_hash(space, 0);
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  EXPECT_EQ(pages.borrow()->spaces.slot(d.default_space()).hash, x ^ (x >> 31));

  const LeafTextStyle& text = d.default_text_style();
  EXPECT_EQ(text.line_height_absolute, 0u);
  EXPECT_FALSE(text.line_height);
  EXPECT_EQ(text.tag, 6);
  EXPECT_EQ(text.measurer, nullptr);
  EXPECT_EQ(text.font_size, 16.0f);
  EXPECT_EQ(text.font_size_precise, 16.0f);
  EXPECT_EQ(text.font_weight, 400);
  EXPECT_EQ(text.length_key, 58);
  EXPECT_EQ(text.closing[0], 2);
  EXPECT_EQ(text.closing[1], 2);

  EXPECT_FALSE(d.in_turn());
  EXPECT_EQ(d.viewport(), (Viewport{0, 0}));
  EXPECT_EQ(d.safe_area_insets(), (SafeAreaInsets{0, 0, 0, 0}));
  EXPECT_FALSE(d.environment());
  EXPECT_EQ(d.root_font(), nullptr);
  EXPECT_TRUE(d.solver_choices().empty());
  // No typography record: the word goes nowhere and nothing is measured.
  d.set_typography_word(7);
  EXPECT_EQ(d.measure_inline({1, 0}, 640, 1).first, 0u);
}

TEST(CoreDriverFactory, LinksBlockAndFlexAndTheOtherSixRefuseByName) {
  std::unique_ptr<LayoutDriver> driver = create_core_layout_driver();
  const SolverLinks& links = core(driver).store().links;
  SolverQuestion q;
  EXPECT_TRUE(links.make(SolverLinks::Slot::Block, q).ok());
  EXPECT_TRUE(links.make(SolverLinks::Slot::Flex, q).ok());
  const struct {
    SolverLinks::Slot slot;
    std::string_view name;
  } unlinked[] = {{SolverLinks::Slot::Grid, "grid"},     {SolverLinks::Slot::Table, "table"},
                  {SolverLinks::Slot::Sticky, "sticky"}, {SolverLinks::Slot::Columns, "columns"},
                  {SolverLinks::Slot::Shapes, "shapes"}, {SolverLinks::Slot::Balance, "balance"}};
  // Each refusal carries the name of its slot as text, which tells a caller which solver is
  // absent.
  for (const auto& c : unlinked) {
    auto made = links.make(c.slot, q);
    ASSERT_FALSE(made.ok()) << c.name;
    EXPECT_EQ(made.error().tag, LayoutRefusal::Tag::UnlinkedSolver);
    EXPECT_EQ(made.error().text, c.name);
  }
}

// Constructors that remember the space they were asked with.
struct Recorded {
  int calls = 0;
  Space space;
  SolverConstructor constructor() {
    return
        [this](const SolverQuestion& q) -> support::Result<std::unique_ptr<Solver>, LayoutRefusal> {
          ++calls;
          space = q.space;
          return std::unique_ptr<Solver>(std::make_unique<fakes::FakeSolver>());
        };
  }
};

// Members are initialised in the order they are declared, and each uses earlier ones: the chooser
// takes the map and three recorders, the links take the chooser. The recorder named own stands for
// the store's own constructors, so its count shows when the chooser was passed over. The map is
// shared, so an entry written by a test is seen by the next question.
struct ChooserTest : ::testing::Test {
  SharedChoiceMap map = std::make_shared<BorrowCell<SolverChoiceMap>>();
  Recorded flex, grid, block, own;
  std::shared_ptr<ChoiceMapChooser> chooser = std::make_shared<ChoiceMapChooser>(
      map, flex.constructor(), grid.constructor(), block.constructor());
  SolverLinks links =
      links_with_chooser(SolverLinks::with(own.constructor(), own.constructor()), chooser);
};

TEST_F(ChooserTest, AnEmptyMapIsNeverAskedAndAnAbsentNodeIsLeftToTheStore) {
  SolverQuestion q;
  q.node = {3, 1};
  EXPECT_TRUE(links.make(q).ok());
  EXPECT_EQ(flex.calls + grid.calls + block.calls, 0);
  EXPECT_EQ(own.calls, 1);

  (*map->borrow_mut())[NodeKey{4, 1}] = SolverChoice{true, 1};
  std::unique_ptr<Solver> made;
  EXPECT_EQ(chooser->construct(q, made).code, ShortcutAnswer::kNotHandled);
  EXPECT_EQ(made, nullptr);
  EXPECT_TRUE(links.make(q).ok());
  EXPECT_EQ(own.calls, 2);
}

// The block size is dropped only if all of these hold: the node is compound, the inline basis is
// absent or 0, the available block size is definite, no block size is fixed, and a range, if
// given, ends at 0. Each case that expects no reset breaks exactly one of them.
TEST_F(ChooserTest, CompoundControlsOfTheSpaceFormLoseTheirBlockSize) {
  const auto definite = SpaceAvailable{SpaceAvailable::Kind::Definite, 640};
  const auto max = SpaceAvailable{SpaceAvailable::Kind::MaxContent, 0};
  const struct Case {
    const char* what;
    bool compound;
    std::optional<std::int32_t> basis;
    SpaceAvailable block;
    bool fixed_block;
    std::optional<SpacePair> range;
    bool reset;
  } cases[] = {
      {"no basis, definite block", true, std::nullopt, definite, false, std::nullopt, true},
      {"zero basis", true, 0, definite, false, std::nullopt, true},
      {"range ending at 0", true, std::nullopt, definite, false, SpacePair{5, 0}, true},
      {"a non-zero basis", true, 64, definite, false, std::nullopt, false},
      {"block not definite", true, std::nullopt, max, false, std::nullopt, false},
      {"a fixed block size", true, std::nullopt, definite, true, std::nullopt, false},
      {"range ending past 0", true, std::nullopt, definite, false, SpacePair{5, 3}, false},
      {"not compound", false, std::nullopt, definite, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that each case is decided by its own entry alone.
    map->borrow_mut()->clear();
    (*map->borrow_mut())[NodeKey{7, 2}] = SolverChoice{c.compound, 1};
    SolverQuestion q;
    q.node = {7, 2};
    q.space.inline_basis = c.basis;
    q.space.block_available = c.block;
    // Definite in every case, so the comparison at the end also shows that the inline size passes
    // through unchanged.
    q.space.inline_available = {SpaceAvailable::Kind::Definite, 6400};
    if (c.fixed_block) q.space.fixed_block = {100, 0};
    q.space.inline_range = c.range;

    std::unique_ptr<Solver> made;
    ASSERT_EQ(chooser->construct(q, made).code, ShortcutAnswer::kHandled);
    auto* compound = dynamic_cast<CompoundControlSolver*>(made.get());
    ASSERT_NE(compound, nullptr);
    // The wrapper remembers the space as it was asked, even when the inner constructor is given a
    // reduced one.
    EXPECT_EQ(compound->asked(), q.space);
    EXPECT_EQ(compound->mode(), c.reset ? 2 : 255);
    EXPECT_TRUE(compound->children().empty());
    // Whole spaces are compared: a reset may clear the inline basis and turn the available block
    // size into max content, but the fixed size and the range must arrive untouched. In the zero
    // basis case, 0 becomes absent.
    Space expected = q.space;
    if (c.reset) {
      expected.inline_basis.reset();
      expected.block_available = max;
    }
    EXPECT_EQ(flex.space, expected);
  }
}

TEST_F(ChooserTest, TheContextKindPicksTheInnerConstructor) {
  // Kind 9 has no constructor of its own and goes to block, as 0 does. Both share one counter, so
  // each round compares with the count taken just before it.
  for (const auto& [kind, counter] : std::vector<std::pair<std::uint8_t, int*>>{
           {1, &flex.calls}, {2, &grid.calls}, {0, &block.calls}, {9, &block.calls}}) {
    (*map->borrow_mut())[NodeKey{1, 1}] = SolverChoice{false, kind};
    const int before = *counter;
    SolverQuestion q;
    q.node = {1, 1};
    EXPECT_TRUE(links.make(q).ok());
    EXPECT_EQ(*counter, before + 1) << int(kind);
  }
}

// A control's solver checks the control and gives it a baseline around the
// solver of its kind, also when the store reconfigures it.
TEST_F(ChooserTest, TheSolverOfTheKindIsWrappedInTheControl) {
  (*map->borrow_mut())[NodeKey{1, 1}] = SolverChoice{false, 1};
  SolverQuestion q;
  q.node = {1, 1};
  std::unique_ptr<Solver> made;
  ASSERT_EQ(chooser->construct(q, made).code, ShortcutAnswer::kHandled);
  auto* compound = dynamic_cast<CompoundControlSolver*>(made.get());
  ASSERT_NE(compound, nullptr);
  EXPECT_NE(dynamic_cast<block::CompoundControl*>(&compound->inner()), nullptr);
  EXPECT_TRUE(compound->reconfigure(q));
  EXPECT_NE(dynamic_cast<block::CompoundControl*>(&compound->inner()), nullptr);
  // One call comes from construct and one from reconfigure, which builds the inner solver anew and
  // has to wrap it again.
  EXPECT_EQ(flex.calls, 2);
}

// Making the solver succeeds although the grid slot refuses. The refusal is found as the inner
// solver of the control and is not returned as an error by make.
TEST(CoreDriverChooser, AnInnerRefusalBecomesASolverThatAnswersIt) {
  std::unique_ptr<LayoutDriver> driver = create_core_layout_driver();
  CoreLayoutDriver& d = core(driver);
  d.set_solver_choice({5, 1}, SolverChoice{true, 2});  // grid is not linked
  SolverQuestion q;
  q.node = {5, 1};
  auto made = d.store().links.make(q);
  ASSERT_TRUE(made.ok());
  auto* compound = dynamic_cast<CompoundControlSolver*>(made.value().get());
  ASSERT_NE(compound, nullptr);
  auto* refusing = dynamic_cast<RefusingSolver*>(&compound->inner());
  ASSERT_NE(refusing, nullptr);
}

TEST(AttachTypography, KeepsTheCoreDriverAndRefusesAndDestroysAnyOther) {
  auto attached = attach_typography(create_core_layout_driver());
  ASSERT_TRUE(attached.ok());
  EXPECT_TRUE(core(attached.value()).typography_attached());

  auto foreign = std::make_unique<fakes::RecordingLayoutDriver>();
  auto measurer = std::make_shared<fakes::FixedAdvanceMeasurer>();
  foreign->typography = measurer;
  std::weak_ptr<fakes::FixedAdvanceMeasurer> held = measurer;
  // Leaves the driver as the only owner of the measurer, so the weak pointer expires only if the
  // refused driver is destroyed. The refusal itself is still alive at that check, so it cannot be
  // holding the driver.
  measurer.reset();
  auto refused = attach_typography(std::move(foreign));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "typography requires the core layout driver");
  EXPECT_TRUE(held.expired());
}

// The statement runs in a child process, so the expected abort does not end the test program. The
// driver is used again after it was moved into its retired form, and the text is matched against
// what the child writes to standard error.
TEST(CoreDriverDeath, AnOperationAfterRetirementStopsWithOpenLayoutSession) {
  EXPECT_DEATH(
      {
        CoreLayoutDriver driver;
        auto retired = std::move(driver).into_retired();
        driver.open_session();
      },
      "open layout session");
}

}  // namespace
}  // namespace telso
