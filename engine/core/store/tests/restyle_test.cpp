/*
 * Covers the way from style declarations to computed styles, and the restyling that follows a run
 * of row values. Declarations become rules, the rules whose conditions hold are applied over what
 * the parent hands down, and a restyle goes from a node into its subtree, journalled so that it
 * can be rolled back. Siblings with the same inputs share one cached style. During a run the
 * property sink leaves an outcome in the store, which decides between a restyle, a call of the
 * named-style hook and nothing.
 */
#include "engine/core/store/restyle.h"

#include <gtest/gtest.h>

#include "engine/core/store/row_sync.h"
#include "engine/core/store/tests/store_fixture.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

StyleValue rgba(std::uint32_t v) {
  return word_value(StyleKind::Rgba, v);
}

StyleDeclaration declared(std::uint16_t key, StyleValue value, std::uint16_t form = 0) {
  StyleDeclaration d;
  d.property_key = key;
  d.value = value;
  d.form = form;
  return d;
}

std::shared_ptr<const StyleDeclarationTable> table(std::vector<StyleDeclaration> declarations) {
  auto t = std::make_shared<StyleDeclarationTable>();
  t->declarations = std::move(declarations);
  return t;
}

TEST(Restyle, DeclarationsBecomeRules) {
  // Form 2 makes a token rule: form_number becomes its token id, 4, and the colour is carried
  // along as the rule's value.
  StyleDeclaration token = declared(3, rgba(9), 2);
  token.form_number = 4;
  // Form 1 gives a rule with an unowned value. The flag in_class[2] turns into the conditions {0,
  // 0, 1}, and the variant travels with its companion as the pair {7, 8}.
  StyleDeclaration conditional = declared(1, length_value(64), 1);
  conditional.in_class[2] = true;
  conditional.has_variant = true;
  conditional.variant = 7;
  conditional.variant_companion = 8;
  const auto rules = style_rules_of(*table({declared(1, length_value(640)), token, conditional}));
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].declaration.mode, DeclaredValue::kLiteral);
  EXPECT_EQ(rules[0].key, 1);
  EXPECT_EQ(rules[0].needs_variant, 0);
  EXPECT_EQ(rules[1].declaration.mode, DeclaredValue::kToken);
  EXPECT_EQ(rules[1].declaration.token_id, 4);
  EXPECT_EQ(rules[1].declaration.value, rgba(9));
  EXPECT_EQ(rules[2].declaration.mode, DeclaredValue::kUnowned);
  EXPECT_EQ(rules[2].conditions, (std::array<std::uint8_t, 3>{0, 0, 1}));
  EXPECT_EQ(rules[2].needs_variant, 1);
  EXPECT_EQ(rules[2].variant, (VariantPair{7, 8}));
}

// A chain of three nodes. The root sets key 1 and the colour, the child has no style of its own,
// and the grandchild has one rule whose condition is not met. The colour is inherited and key 1 is
// not, so the tests can tell the two apart.
struct Tree : StoreFixture {
  CoreId root, child, grandchild;
  Tree() {
    auto ctx = context();
    StyleDeclaration unmet = declared(3, rgba(7));
    unmet.in_class[0] = true;  // needs a state the node is not in
    root = *create_mounted_node(
        ctx, "", {}, 0, 0, 0,
        table({declared(1, length_value(640)), declared(3, rgba(0x112233FF))}), {});
    child = *create_mounted_node(ctx, "", {true, root}, 0, 0, 0, nullptr, {});
    grandchild = *create_mounted_node(ctx, "", {true, child}, 0, 0, 0, table({unmet}), {});
  }
  // The pointer is borrowed from the node's record, so fetch it again after a restyle or a roll
  // back instead of keeping it.
  const ComputedStyle* computed(CoreId node) { return live_node(store(), node)->computed.get(); }
};

// Replaces a node's style record without restyling it.
void set_style(StoreFixture& f, CoreId node, std::shared_ptr<const StyleDeclarationTable> style) {
  auto record = journal_node_for_write(f.store(), node);
  // A fatal assertion returns from this function alone; the calling test goes on.
  ASSERT_TRUE(record.ok());
  (*record)->style = std::move(style);
}

TEST(Restyle, NewNodesAreStyledUnderTheirParents) {
  Tree t;
  ASSERT_TRUE(t.computed(t.root) && t.computed(t.child) && t.computed(t.grandchild));
  EXPECT_EQ(t.computed(t.root)->keys_1_2_11_48[0], length_value(640));
  EXPECT_EQ(t.computed(t.child)->keys_1_2_11_48[0], style_value(StyleKind::Auto));
  for (CoreId n : {t.root, t.child, t.grandchild}) {
    EXPECT_EQ(t.computed(n)->colour, 0x112233FFu);  // inherited; the unmet rule skipped
  }
}

TEST(Restyle, ParentsBeforeChildrenAndUndone) {
  Tree t;
  const StoreMark mark = store_mark(t.store());
  // The new colour is now in the root's style record but not in its computed style, and the
  // computed style is what the child inherits from.
  set_style(t, t.root, table({declared(3, rgba(0x445566FF))}));
  // Nothing changed for the child's own inputs: nothing is written.
  const std::size_t journal = t.store().journal.size();
  ASSERT_EQ(compute_node_styles(t.store(), t.child), CoreStatus::Success);
  EXPECT_EQ(t.store().journal.size(), journal);

  // One call on the root reaches all three nodes. A child handled before its parent would still
  // pick up the old colour.
  ASSERT_EQ(compute_node_styles(t.store(), t.root), CoreStatus::Success);
  for (CoreId n : {t.root, t.child, t.grandchild}) EXPECT_EQ(t.computed(n)->colour, 0x445566FFu);
  // The new table does not declare key 1, so the old 640 must be gone: a restyle starts afresh and
  // does not build on the last result.
  EXPECT_EQ(t.computed(t.root)->keys_1_2_11_48[0], style_value(StyleKind::Auto));

  store_roll_back(t.store(), mark);
  for (CoreId n : {t.root, t.child, t.grandchild}) EXPECT_EQ(t.computed(n)->colour, 0x112233FFu);
}

TEST(Restyle, SiblingsShareACachedStyleAndDetachedChildrenLoseTheirInheritance) {
  Tree t;
  auto ctx = t.context();
  const CoreId second = *create_mounted_node(ctx, "", {true, t.root}, 0, 0, 0, nullptr, {});
  EXPECT_EQ(t.computed(second), t.computed(t.child));  // one cached style
  // The parent and the missing style are the same as for the child, but the kind is 1 and not 0,
  // which is enough to rule out sharing.
  const CoreId other_kind = *create_mounted_node(ctx, "", {true, t.root}, 1, 0, 0, nullptr, {});
  EXPECT_NE(t.computed(other_kind), t.computed(t.child));

  // Without the child the grandchild has no parent to inherit from. Its own rule is still unmet,
  // so the default colour is what remains. The cached styles are dropped as well.
  ASSERT_EQ(remove_node_state(t.store(), t.child, {}), CoreStatus::Success);
  EXPECT_TRUE(t.store().computed_cache.entries.empty());
  EXPECT_EQ(t.computed(t.grandchild)->colour, default_computed_style().colour);
}

TEST(Restyle, StaleNodeIsRefused) {
  Tree t;
  EXPECT_EQ(compute_node_styles(t.store(), CoreId{t.root.index, t.root.generation + 1}),
            CoreStatus::StaleSlot);
}

TEST(Restyle, TheLinksEntryRestylesAndCopiesTheNodesStyle) {
  Tree t;
  set_style(t, t.root, table({declared(3, rgba(0x445566FF))}));
  ComputedStyle out;
  ASSERT_EQ(restyle_node_into(t.core, t.child, out), CoreStatus::Success);
  EXPECT_EQ(out.colour, 0x112233FFu);  // the child alone: its parent is not restyled
  ASSERT_EQ(restyle_node_into(t.core, t.root, out), CoreStatus::Success);
  EXPECT_EQ(out.colour, 0x445566FFu);
  EXPECT_EQ(t.computed(t.grandchild)->colour, 0x445566FFu);  // and its subtree

  // The colour is set by hand to show that a refused call leaves the output as it was.
  ComputedStyle untouched;
  untouched.colour = 7;
  EXPECT_EQ(restyle_node_into(t.core, CoreId{t.root.index, t.root.generation + 1}, untouched),
            CoreStatus::StaleSlot);
  CoreState no_store;
  // A core without a store is answered like a stale node, not dereferenced.
  no_store.store = nullptr;
  EXPECT_EQ(restyle_node_into(no_store, t.root, untouched), CoreStatus::StaleSlot);
  EXPECT_EQ(untouched.colour, 7u);
}

// Leaves an outcome for the run it is called in and records where it was.
struct OutcomeSink : PropertySink {
  // Borrowed, and to be set before the first call, since set_property reads through it unchecked.
  CoreStoreParts* store = nullptr;
  std::uint8_t outcome = 0;
  std::vector<CoreId> current;
  CoreStatus set_property(std::uint64_t, std::uint64_t, CoreId, const Value*) override {
    current.push_back(store->current_node);
    // kNoRunOutcome means that no run is open, and then no outcome is left. The single value takes
    // this path, which is why its case expects no restyle although it asks for one.
    if (store->run_outcome != kNoRunOutcome) store->run_outcome = outcome;
    return CoreStatus::Success;
  }
};

TEST(Restyle, RowRunOutcomes) {
  // Kind-1 values run together; a kind-0 value runs alone.
  const std::vector<RowPropertyValue> grouped = {{1, Value::number(1)},
                                                 {0x10001, Value::number(2)}};
  const std::vector<RowPropertyValue> alone = {{0, Value::number(1)}};
  struct Case {
    const char* name;
    std::vector<RowPropertyValue> values;
    std::uint8_t outcome;
    bool demand_phase;
    CoreStatus status;
    bool restyled;
    int named_calls;
  };
  const Case cases[] = {
      {"restyle", grouped, kOutcomeRestyle, false, CoreStatus::Success, true, 0},
      {"restyle in a demand phase", grouped, kOutcomeRestyle, true, CoreStatus::InvalidPhase, false,
       0},
      {"named style", grouped, kOutcomeNamedStyle, false, CoreStatus::Success, false, 1},
      {"nothing asked", grouped, 0, false, CoreStatus::Success, false, 0},
      {"a single value is no run", alone, kOutcomeRestyle, false, CoreStatus::Success, false, 0},
  };
  for (const Case& c : cases) {
    Tree t;
    std::vector<std::pair<CoreId, std::optional<CoreId>>> named;
    // Records its calls, so that a case can check how often the hook was asked and with which
    // previous row.
    t.store().named_style = [&](CoreId node, std::optional<CoreId> previous) {
      named.emplace_back(node, previous);
      return CoreStatus::Success;
    };
    OutcomeSink sink;
    sink.store = &t.store();
    sink.outcome = c.outcome;
    // Set once the tree is built and before the values are applied. set_style below still goes
    // through, as it edits the record by way of the journal and takes no call context.
    if (c.demand_phase) t.core.demand.phase_word = 1;
    // Restyling shows: the child's new record is only read by a restyle.
    set_style(t, t.child, table({declared(1, length_value(640))}));
    AppliedValues applied;
    auto ctx = t.context();
    const NodeLink level{true, t.root};
    EXPECT_EQ(apply_row_values(ctx, t.child, level, c.values, applied, sink), c.status) << c.name;
    if (c.status != CoreStatus::Success) {
      EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.status));
    }
    // The child had Auto for key 1 and its new table declares 640, so the computed value tells
    // whether a restyle took place.
    EXPECT_EQ(t.computed(t.child)->keys_1_2_11_48[0] == length_value(640), c.restyled) << c.name;
    ASSERT_EQ(named.size(), static_cast<std::size_t>(c.named_calls)) << c.name;
    if (!named.empty()) {
      EXPECT_EQ(named[0].first, t.child);
      EXPECT_EQ(named[0].second, t.root);  // the level's previous row, for outcome 2
    }
    // The run's node is current while it runs and restored after it.
    const CoreId during = c.values.size() > 1 ? t.child : CoreId{};
    for (CoreId at : sink.current) EXPECT_EQ(at, during) << c.name;
    // This is checked for the refused demand-phase case too, so a run that fails must also put
    // both fields back.
    EXPECT_EQ(t.store().current_node, CoreId{});
    EXPECT_EQ(t.store().run_outcome, kNoRunOutcome);
  }
}

}  // namespace
}  // namespace telso
