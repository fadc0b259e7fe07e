// The restyle walk visits only the children whose inherited groups changed,
// shares equal styles and tells the driver and the seam what layout reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/core/store/restyle.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "engine/skeleton/fakes/fake_layout_hooks.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso {
namespace {

// Fields not set here keep their defaults. The state flag cases further down start from such a
// declaration and then fill in in_class and has_variant.
StyleDeclaration declared(std::uint16_t key, StyleValue value) {
  StyleDeclaration d;
  d.property_key = key;
  d.value = value;
  return d;
}

// Builds a new table on each call, so two calls with equal declarations still give two different
// pointers. When nodes end up sharing a computed style, that sharing therefore can't come from a
// shared declaration table.
std::shared_ptr<const StyleDeclarationTable> table(std::vector<StyleDeclaration> declarations) {
  auto t = std::make_shared<StyleDeclarationTable>();
  t->declarations = std::move(declarations);
  return t;
}

constexpr StyleKey kColour = 3;

// A root with five children: one with nothing of its own, one with its own
// colour, and three with font sizes (em, percentage, length).
struct Family : StoreFixture {
  CoreId root, plain, own_colour, em, percent, length;
  Family() {
    auto ctx = context();
    // Lengths count in 64ths, so 16 * 64 is a font size of 16. The root sets both a colour and a
    // size, which lets a test change one inherited group and leave the other as it was.
    root = *create_mounted_node(ctx, "", {}, 0, 0, 0,
                                table({declared(kColour, word_value(StyleKind::Rgba, 0x111111FF)),
                                       declared(kStyleKeyFontSize, length_value(16 * 64))}),
                                {});
    // Mounts directly under the root, which therefore has to exist first. The result is
    // dereferenced unchecked, so the fixture relies on the mount succeeding.
    const auto child = [&](std::shared_ptr<const StyleDeclarationTable> style) {
      return *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, std::move(style), {});
    };
    plain = child(nullptr);
    own_colour = child(table({declared(kColour, word_value(StyleKind::Rgba, 0x222222FF))}));
    em = child(table({declared(kStyleKeyFontSize, float_value(StyleKind::Em, 1.5f))}));
    // The percentage is in hundredths: 5000 is 50%, which gives 8 of the root's 16 and 9 once the
    // root goes to 18.
    percent = child(table({declared(kStyleKeyFontSize, percent_value(5000))}));
    length = child(table({declared(kStyleKeyFontSize, length_value(12 * 64))}));
  }
  // Needs a live node that already has a computed style, as neither is checked. The reference
  // points into the style the node holds now, so a test that compares across a restyle has to take
  // a copy.
  const ComputedStyle& computed(CoreId node) { return *live_node(store(), node)->computed; }
  // Journals the node before replacing its table, so a later roll back can restore it. The
  // computed style is not touched here: it stays the old one until compute_node_styles runs on the
  // node or on an ancestor that reaches it.
  void set_style(CoreId node, std::shared_ptr<const StyleDeclarationTable> style) {
    (*journal_node_for_write(store(), node))->style = std::move(style);
  }
};

// Compares without regard to visiting order. Both lists are taken by value because they are sorted
// here. Sorting goes by index, but the final comparison is of whole ids, so a wrong generation or
// a node visited twice still makes the lists differ.
bool same_nodes(std::vector<CoreId> a, std::vector<CoreId> b) {
  const auto less = [](CoreId x, CoreId y) { return x.index < y.index; };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

// Changes one declaration on the root and checks who is visited. A new colour skips the child with
// its own colour but reaches the one with its own length size; a new font size does the opposite.
// Both changes are then rolled back.
TEST(RestyleWalk, VisitsOnlyChildrenThatInheritWhatChanged) {
  using Op = LayoutDriver::Op;
  struct Case {
    const char* name;
    StyleDeclaration root_change;
    // Serves as the expected value three times: which visiting list applies, whether the driver
    // sees mounts, and whether the seam ends up dirty.
    bool layout_changes;
  };
  const Case cases[] = {
      {"colour", declared(kColour, word_value(StyleKind::Rgba, 0x333333FF)), false},
      {"font size 16 to 18", declared(kStyleKeyFontSize, length_value(18 * 64)), true},
  };
  for (const Case& c : cases) {
    Family f;
    fakes::RecordingLayoutDriver driver;
    f.store().driver = &driver;
    const StoreMark mark = store_mark(f.store());
    // A copy, not a reference: the restyle gives the node another style, and this one is compared
    // again after the roll back.
    const ComputedStyle before = f.computed(f.plain);
    std::vector<StyleDeclaration> root_style = live_node(f.store(), f.root)->style->declarations;
    // Replaces the declaration with the same key and keeps the other one, so the root's new style
    // differs from the old in a single inherited group.
    for (StyleDeclaration& d : root_style) {
      if (d.property_key == c.root_change.property_key) d = c.root_change;
    }
    f.set_style(f.root, table(root_style));
    std::vector<CoreId> visited;
    ASSERT_EQ(compute_node_styles(f.store(), f.root, {&f.core.seam, &visited}), CoreStatus::Success)
        << c.name;
    if (c.layout_changes) {
      // Every child but the one with a length size inherits the size.
      EXPECT_TRUE(same_nodes(visited, {f.root, f.plain, f.own_colour, f.em, f.percent})) << c.name;
      EXPECT_EQ(f.computed(f.plain).font_size, 18 * 64);
      EXPECT_EQ(f.computed(f.percent).font_size, 9 * 64);  // 50% of 18
      EXPECT_EQ(f.computed(f.length).font_size, 12 * 64);
      // One mount for each visited node: the root and the four children whose font size follows
      // it. The child with a length size keeps 12 and gets none.
      EXPECT_EQ(std::count(driver.calls.begin(), driver.calls.end(), Op::Mount), 5) << c.name;
    } else {
      // The child with a length size is visited here, since having its own font size doesn't stop
      // it inheriting the colour.
      EXPECT_TRUE(same_nodes(visited, {f.root, f.plain, f.em, f.percent, f.length})) << c.name;
      EXPECT_EQ(f.computed(f.plain).colour, 0x333333FFu);
      EXPECT_EQ(f.computed(f.own_colour).colour, 0x222222FFu);
      // Colour is not something layout reads, so nodes are restyled without a word to the driver,
      // and the seam stays clean below.
      EXPECT_TRUE(driver.calls.empty()) << c.name;
    }
    EXPECT_EQ(f.core.seam.dirty, c.layout_changes) << c.name;

    // The roll back has to bring back computed styles as well as the root's declarations. It is
    // checked on a child that was restyled but never written by the test itself.
    store_roll_back(f.store(), mark);
    EXPECT_TRUE(computed_style_eq(f.computed(f.plain), before)) << c.name;
  }
}

// Inheritance is decided from a child's current style, not from how it was mounted. The child
// starts with no style, gets its own colour and is restyled, and from then on a colour change on
// the root passes it by.
TEST(RestyleWalk, AChildThatSetsItsOwnColourLeavesTheColourGroup) {
  Family f;
  f.set_style(f.plain, table({declared(kColour, word_value(StyleKind::Rgba, 0x444444FF))}));
  ASSERT_EQ(compute_node_styles(f.store(), f.plain), CoreStatus::Success);
  // The size is stated again with its old value of 16 so that the colour is the one difference.
  // Leaving it out would change the font size too and bring more children into the walk.
  f.set_style(f.root, table({declared(kColour, word_value(StyleKind::Rgba, 0x555555FF)),
                             declared(kStyleKeyFontSize, length_value(16 * 64))}));
  std::vector<CoreId> visited;
  // A null seam is accepted, and the visited list is still filled.
  ASSERT_EQ(compute_node_styles(f.store(), f.root, {nullptr, &visited}), CoreStatus::Success);
  EXPECT_TRUE(same_nodes(visited, {f.root, f.em, f.percent, f.length}));
  EXPECT_EQ(f.computed(f.plain).colour, 0x444444FFu);
}

// Follows the cache of interned styles through sharing, replacement and roll back. The two equal
// siblings leave one entry; eight further styles fill the cache and wrap round to its first slot.
TEST(RestyleWalk, EqualSiblingsShareOneStyleAndTheNinthReplacesTheFirst) {
  Family f;
  const std::vector<CoreId> children = {f.plain, f.own_colour, f.em, f.percent, f.length};
  const auto width = [](std::int32_t n) {
    return table({declared(kStyleKeyWidth, length_value(n))});
  };
  f.set_style(f.plain, width(640));
  f.set_style(f.own_colour, width(640));
  ASSERT_EQ(compute_node_styles(f.store(), f.plain), CoreStatus::Success);
  ASSERT_EQ(compute_node_styles(f.store(), f.own_colour), CoreStatus::Success);
  // Compares the pointers, not the contents: both nodes must hold the very same style object,
  // though their declaration tables are separate.
  EXPECT_EQ(live_node(f.store(), f.plain)->computed, live_node(f.store(), f.own_colour)->computed);

  // Eight more distinct styles: the cache holds 1 + 7, and the eighth new one
  // (the ninth interned) takes slot 0.
  InternedStyles& interned = f.store().interned_styles;
  // Holding a reference keeps the first style alive after its slot is overwritten, so its address
  // can't be reused and the pointer comparisons below stay meaningful.
  const std::shared_ptr<const ComputedStyle> first = interned.entries.at(0);
  const StoreMark mark = store_mark(f.store());
  // The widths run from 64 to 512, so none equals another or the 640 already interned. Every pass
  // therefore needs a new entry.
  for (std::int32_t n = 1; n <= 8; ++n) {
    f.set_style(f.em, width(n * 64));
    ASSERT_EQ(compute_node_styles(f.store(), f.em), CoreStatus::Success);
  }
  ASSERT_EQ(interned.entries.size(), InternedStyles::kCapacity);
  EXPECT_NE(interned.entries[0], first);
  // Slot 0 holds the last width written, 8 * 64, which shows that the replacement landed there and
  // not in a later slot.
  EXPECT_EQ(interned.entries[0]->keys_1_2_11_48[0], length_value(8 * 64));
  // Undoing the turn must both shrink the cache to its one earlier entry and put the replaced
  // style back into slot 0.
  store_roll_back(f.store(), mark);
  ASSERT_EQ(interned.entries.size(), 1u);
  EXPECT_EQ(interned.entries[0], first);
}

// A refusal by either side comes back from the restyle, but not in the same way: the driver's
// InvalidPlan is reported as MalformedStyle, while the registry's own status comes through
// unchanged.
TEST(RestyleWalk, RefusalsOfTheHooksAndTheDriver) {
  struct Case {
    const char* name;
    bool driver_refuses;
    bool registry_refuses;
    CoreStatus status;
  };
  const Case cases[] = {
      {"the driver refuses the mount", true, false, CoreStatus::MalformedStyle},
      {"the environment registry refuses", false, true, CoreStatus::ResourceExhausted},
  };
  for (const Case& c : cases) {
    Family f;
    fakes::RecordingLayoutDriver driver;
    if (c.driver_refuses) driver.statuses[LayoutDriver::Op::Mount] = CoreStatus::InvalidPlan;
    f.store().driver = &driver;
    auto registry = std::make_shared<fakes::FakeEnvironmentDependants>();
    if (c.registry_refuses) registry->style_refusal = CoreStatus::ResourceExhausted;
    f.core.seam.environment.emplace();
    f.core.seam.environment->dependants = registry;
    // A width is something layout reads, so this change makes the walk call the driver's mount,
    // which the first case refuses.
    f.set_style(f.plain, table({declared(kStyleKeyWidth, length_value(64))}));
    EXPECT_EQ(compute_node_styles(f.store(), f.plain, {&f.core.seam}), c.status) << c.name;
    // The registry hears of the node exactly once in both cases, so a refused mount doesn't keep
    // the restyle from it.
    EXPECT_EQ(registry->restyled, std::vector<CoreId>{f.plain}) << c.name;
  }
}

// The font hook is told when a node's dependence on the text scale changes, not on each restyle.
// Going from no size to 2 rem tells it once, 2 to 3 rem tells nothing, and going back to a length
// needs a hook again.
TEST(RestyleWalk, AChangedTextScaleDependenceTellsTheFontHook) {
  Family f;
  auto hook = std::make_shared<fakes::FakeFontHook>();
  // The hook keeps a pointer to this object, so it has to outlive the restyles below.
  const TextScaling scaling;  // no text styles: rem sizes alone depend on the scale
  hook->scaling = &scaling;
  f.core.seam.font_hook = hook;
  f.set_style(f.plain, table({declared(kStyleKeyFontSize, float_value(StyleKind::Rem, 2.0f))}));
  ASSERT_EQ(compute_node_styles(f.store(), f.plain, {&f.core.seam}), CoreStatus::Success);
  EXPECT_EQ(f.computed(f.plain).text_scale_dependent, 1);
  EXPECT_EQ(hook->calls, std::vector<std::string>{"scale " + std::to_string(f.plain.index) + " 1"});

  // The same dependence again tells nothing.
  f.set_style(f.plain, table({declared(kStyleKeyFontSize, float_value(StyleKind::Rem, 3.0f))}));
  ASSERT_EQ(compute_node_styles(f.store(), f.plain, {&f.core.seam}), CoreStatus::Success);
  EXPECT_EQ(hook->calls.size(), 1u);

  // Losing it with no hook to tell is 27, and the node keeps its style.
  f.core.seam.font_hook.reset();
  f.set_style(f.plain, table({declared(kStyleKeyFontSize, length_value(12 * 64))}));
  EXPECT_EQ(compute_node_styles(f.store(), f.plain, {&f.core.seam}), CoreStatus::InvalidPlan);
  // The refused restyle leaves the old computed style in place, so the node still counts as
  // dependent.
  EXPECT_EQ(f.computed(f.plain).text_scale_dependent, 1);
}

// Setting the third flag matters only if some rule starts or stops applying. A rule applies when
// all the flags it names are set, so one that also names a clear first flag stays off whatever the
// third does.
TEST(RestyleWalk, TheThirdStateFlagAnswersWhetherARuleOnItChanges) {
  const auto in_classes = [](std::uint16_t key, bool first, bool second, bool third) {
    StyleDeclaration d = declared(key, length_value(64));
    d.in_class[0] = first, d.in_class[1] = second, d.in_class[2] = third;
    return d;
  };
  struct Case {
    const char* name;
    std::vector<StyleDeclaration> declarations;
    // The record's flags before the call; the third is the one being replaced by `flag`.
    std::array<std::uint8_t, 3> flags;
    bool flag;
    bool changes;
  };
  const Case cases[] = {
      {"a rule on the flag", {in_classes(1, false, false, true)}, {0, 0, 0}, true, true},
      {"and back", {in_classes(1, false, false, true)}, {0, 0, 1}, false, true},
      {"the same flag", {in_classes(1, false, false, true)}, {0, 0, 1}, true, false},
      {"no rule on the flag", {in_classes(1, true, false, false)}, {1, 0, 0}, true, false},
      {"also on a clear first flag", {in_classes(1, true, false, true)}, {0, 0, 0}, true, false},
      {"also on a set first flag", {in_classes(1, true, false, true)}, {1, 0, 0}, true, true},
      {"the second of two rules",
       {in_classes(1, false, true, true), in_classes(2, false, false, true)},
       {0, 0, 0},
       true,
       true},
      {"a variant rule with no active pair",
       {[&] {
         // A rule tied to a variant can't apply while no variant pair is active, so turning its
         // flag on changes nothing.
         StyleDeclaration d = in_classes(1, false, false, true);
         d.has_variant = true;
         return d;
       }()},
       {0, 0, 0},
       true,
       false},
  };
  for (const Case& c : cases) {
    auto built = build_style_declarations(c.declarations);
    ASSERT_TRUE(built.ok()) << c.name;
    NodeRecord record;
    record.style_flags = c.flags;
    EXPECT_EQ(style_entries_in(&*built, record, c.flag), c.changes) << c.name;
    // The new flag is stored even when the answer is that nothing changes.
    EXPECT_EQ(record.style_flags[2], c.flag ? 1 : 0) << c.name;
  }
  // A node without declarations has no rule to switch, yet its flag is still recorded for later.
  NodeRecord bare;
  EXPECT_FALSE(style_entries_in(nullptr, bare, true));
  EXPECT_EQ(bare.style_flags[2], 1);
}

// The slot is in use, but the id carries a later generation than the node in it, so the index
// alone must not be enough to find it.
TEST(RestyleWalk, AStaleNodeIsRefused) {
  Family f;
  EXPECT_EQ(compute_node_styles(f.store(), CoreId{f.root.index, f.root.generation + 1}),
            CoreStatus::StaleSlot);
}

}  // namespace
}  // namespace telso
