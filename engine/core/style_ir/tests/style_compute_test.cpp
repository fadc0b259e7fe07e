// The cascade of small node trees: rules, inline entries, tokens, relative
// sizes, inherited groups and the clean-ups by node kind.
#include "engine/core/style_ir/style_compute.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/style_ir/style_entries.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"

namespace telso {
namespace {

constexpr CoreStatus kOk = CoreStatus::Success;

DeclaredValue literal(const StyleValue& v) {
  return {DeclaredValue::kLiteral, 0, v};
}
// The default fallback is the refused value, which stands for having none: a token that cannot be
// resolved then leaves the property as if it were undeclared.
DeclaredValue token(std::uint16_t id, const StyleValue& fallback = refused_value()) {
  return {DeclaredValue::kToken, id, fallback};
}
// Conditions and variant keep their defaults, so the rule applies to every node it is given to.
// Tests that need a conditional rule edit the returned copy.
StyleRule rule(std::uint16_t key, const DeclaredValue& d) {
  StyleRule r;
  r.key = key;
  r.declaration = d;
  return r;
}
InlineStyleEntry inline_entry(std::uint16_t key, const DeclaredValue& d) {
  return {key, 0, d};
}
// The top bit makes a rule define a token instead of setting a property. Computed entries hold the
// plain id, so a definition under 0x8001 is found again under key 1.
std::uint16_t token_key(std::uint16_t id) {
  return static_cast<std::uint16_t>(0x8000 | id);
}
StyleValue display(std::uint8_t d) {
  return small_value(StyleKind::DisplayKeyword, d);
}
StyleValue rgba(std::uint32_t c) {
  return word_value(StyleKind::Rgba, c);
}
// A float in points, which does not compare equal to the integer 64ths of length_value even for
// the same size.
StyleValue points(float f) {
  return float_value(StyleKind::Points, f);
}

// One node's declarations and what it is computed against.
struct Node {
  // Has to be spelled out, since the constructor below would otherwise suppress it, and many tests
  // need a node without declarations.
  Node() = default;
  explicit Node(std::vector<StyleRule> r, std::vector<InlineStyleEntry> i = {}, std::uint8_t k = 0)
      : rules(std::move(r)), inline_entries(std::move(i)), kind(k) {}

  std::vector<StyleRule> rules;
  std::vector<InlineStyleEntry> inline_entries;
  std::uint8_t kind = 0;
  // Tests set the base size, environment, variants and the like here before computing. The rules,
  // inline entries, parent and kind are overwritten on each call, so setting those here has no
  // effect.
  StyleComputeInputs inputs;

  // Refreshes its four inputs on each call, so one node can be computed again after a test changes
  // something else. The output is the caller's, which lets tests check that a failed call leaves
  // it alone.
  CoreStatus compute(ComputedStyle& out, const ComputedStyle* parent = nullptr) {
    inputs.rules = rules;
    inputs.inline_entries = inline_entries;
    inputs.parent = parent;
    inputs.node_kind = kind;
    return compute_style(out, inputs);
  }
  ComputedStyle computed(const ComputedStyle* parent = nullptr) {
    ComputedStyle out;
    // A function that returns a value cannot use the fatal ASSERT form, so after a failure the
    // test goes on with whatever style came back.
    EXPECT_EQ(compute(out, parent), kOk);
    return out;
  }
};

TEST(StyleCompute, LaterRulesAndInlineEntriesWin) {
  struct Case {
    std::vector<StyleRule> rules;
    std::vector<InlineStyleEntry> inline_entries;
    std::uint8_t display;
  };
  StyleRule hovered = rule(6, literal(display(2)));
  // No test input sets this flag, so the rule must lose even when it stands last.
  hovered.conditions = {1, 0, 0};
  StyleRule variant = rule(6, literal(display(2)));
  variant.needs_variant = 1;
  variant.variant = {4, 5};
  // Besides order, these cases show what does not take part: an empty declaration after display 3
  // leaves the 3 in place, and a value of a wrong kind leaves the default 0.
  const Case cases[] = {
      {{rule(6, literal(display(1))), rule(6, literal(display(3)))}, {}, 3},
      {{rule(6, literal(display(1))), rule(6, literal(display(3)))},
       {inline_entry(6, literal(display(0)))},
       0},
      {{rule(6, literal(display(1))), hovered}, {}, 1},  // flag 1 is not set
      {{rule(6, literal(display(1))), variant}, {}, 1},  // the pair is not active
      {{rule(6, literal(display(3))), rule(6, {DeclaredValue::kEmpty, 0, display(1)})}, {}, 3},
      {{rule(6, literal(keyword_value(1)))}, {}, 0},  // a kind display does not take
  };
  for (const Case& c : cases) {
    Node n{c.rules, c.inline_entries};
    EXPECT_EQ(n.computed().display, c.display);
  }
  Node n{{rule(6, literal(display(1))), variant, hovered}};
  const std::array<VariantPair, 1> active = {VariantPair{4, 5}};
  // Making the pair {4, 5} active lets the variant rule in, and its later 2 then beats the earlier
  // 1.
  n.inputs.active_variants = active;
  EXPECT_EQ(n.computed().display, 2);
  // Bit key - 1 records that a key was set, so key 6 sets bit 5, once, however many rules named
  // it.
  EXPECT_EQ(n.computed().set_keys, 1u << 5);
}

TEST(StyleCompute, TokensThroughTheParentAndCycles) {
  Node parent{{rule(token_key(1), literal(rgba(0xFF0000FF)))}};
  const ComputedStyle p = parent.computed();
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].key, 1);

  // Colour goes through two steps, from token 2 to the parent's token 1. Tokens 3 and 4 point at
  // each other and have no value, so the width uses its own fallback of 640. Token 9 is defined
  // nowhere and has no fallback, so key 2 stays auto.
  Node child{{rule(token_key(2), token(1)),  // a reference to the parent's token
              rule(token_key(3), token(4)), rule(token_key(4), token(3)),  // a cycle
              rule(token_key(5), literal(rgba(1))), rule(token_key(5), literal(rgba(2))),
              rule(3, token(2))},
             {inline_entry(1, token(3, length_value(640))), inline_entry(2, token(9))}};
  const ComputedStyle c = child.computed(&p);
  EXPECT_EQ(c.colour, 0xFF0000FFu);
  EXPECT_EQ(c.keys_1_2_11_48[0], length_value(640));             // falls back to its literal
  EXPECT_EQ(c.keys_1_2_11_48[1], style_value(StyleKind::Auto));  // nothing at all
  // The inherited token 1 is listed next to the child's own. The two in the cycle keep entries
  // with the refused value instead of being dropped.
  const std::vector<std::pair<std::uint16_t, StyleValue>> tokens = {
      {1, rgba(0xFF0000FF)},
      {2, rgba(0xFF0000FF)},
      {3, refused_value()},
      {4, refused_value()},
      {5, rgba(2)}};  // the latest definition wins
  // Must be fatal: the loop indexes the computed entries by the size of the expected list.
  ASSERT_EQ(c.entries.size(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(c.entries[i].key, tokens[i].first);
    EXPECT_EQ(c.entries[i].value, tokens[i].second) << tokens[i].first;
  }
  // The child's own definition of 1 replaces the parent's for its subtree.
  Node grandchild{{rule(token_key(1), literal(rgba(7))), rule(3, token(1))}};
  EXPECT_EQ(grandchild.computed(&c).colour, 7u);
}

TEST(StyleCompute, LongTokenChainsAndManyDefinitions) {
  std::vector<TokenDefinition> definitions;
  for (std::uint16_t id = 0; id < 40; ++id) {
    // Each token refers to the next id, and only id 39 holds a literal, so token 0 needs 39 steps
    // to reach its value. The number stored with each definition runs the other way, from 39 down
    // to 0.
    const DeclaredValue d = id == 39 ? literal(rgba(9)) : token(static_cast<std::uint16_t>(id + 1));
    definitions.push_back({d, static_cast<std::uint32_t>(39 - id), id});
  }
  const auto entries = resolve_tokens({}, definitions);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 40u);
  // Every link must end with the literal's value, not only the head of the chain.
  for (const StyleEntry& e : *entries) EXPECT_EQ(e.value, rgba(9)) << e.key;
}

TEST(StyleCompute, RemEmAndTextScaledSizes) {
  struct Case {
    StyleValue value;
    std::int32_t base_64;
    float override_size;
    StyleValue width;
  };
  // The base is in 64ths and the override in points. Two rem of 16 points give 32; with an
  // override of 20 the base is ignored and the result is 40; half a rem of 12 gives 6.
  const Case cases[] = {
      {float_value(StyleKind::Rem, 2), 16 * 64, 0, points(32)},
      {float_value(StyleKind::Rem, 2), 16 * 64, 20, points(40)},
      {float_value(StyleKind::Rem, 0.5f), 12 * 64, 0, points(6)},
  };
  for (const Case& c : cases) {
    Node n{{rule(1, literal(c.value))}};
    n.inputs.base_font_size = c.base_64;
    n.inputs.base_font_override = c.override_size;
    EXPECT_EQ(n.computed().keys_1_2_11_48[0], c.width);
  }
  Node huge{{rule(1, literal(float_value(StyleKind::Rem, 1e30f)))}};
  ComputedStyle untouched = default_computed_style();
  // An arbitrary mark. If the refused call wrote even part of a style, it would be lost.
  untouched.display = 9;
  EXPECT_EQ(huge.compute(untouched), layout_refused(LayoutRefusalReason::FontRange));
  EXPECT_EQ(untouched.display, 9);

  // An em factor of the node's own size, resolved after it.
  Node em{{rule(1, literal(float_value(StyleKind::Em, 2))), rule(4, literal(length_value(640)))}};
  // The node's size is 640 / 64 = 10 points, so 2 em come to 20, although the width rule is listed
  // before the size rule it depends on.
  EXPECT_EQ(em.computed().keys_1_2_11_48[0], points(20));

  // A root without its own size has the base size, the override when there is one.
  Node plain;
  plain.inputs.base_font_override = 20.3f;
  const ComputedStyle root = plain.computed();
  // 20.3 x 64 = 1299.2, which is stored as 1299. The fraction survives only in the precise field,
  // so both have to be written together.
  EXPECT_EQ(root.font_size, 1299);
  EXPECT_EQ(root.precise_font_size, 20.3f);
  EXPECT_EQ(root.flags & kFlagFontSizeSet, 0);

  // A font size relative to the parent's keeps the font-size inherit bit.
  Node parent{{rule(4, literal(length_value(20 * 64)))}};
  const ComputedStyle p = parent.computed();
  // An absolute size cuts the node off from its parent's size, so the inherit bit is cleared.
  EXPECT_EQ(p.inherit_mask & kInheritFontSize, 0);
  Node child{{rule(4, literal(float_value(StyleKind::Number, 1.5f)))}};
  const ComputedStyle c = child.computed(&p);
  // The factor applies to the parent's 20 points: 1.5 x 20 = 30, held as 1920.
  EXPECT_EQ(c.font_size, 30 * 64);
  EXPECT_NE(c.inherit_mask & kInheritFontSize, 0);

  std::array<float, 13> row = {13, 14, 15, 17, 18, 19, 21, 23, 28, 33, 40, 47, 53};
  // A size between two columns is interpolated: 16 gives 17, the next column holds 18, so 16.5
  // gives 17.5. Outside the row the end column is scaled in proportion, 13 x 10 / 13 below it and
  // 53 x 60 / 53 above it.
  EXPECT_EQ(text_scale_size(row, 16), 17.0f);
  EXPECT_EQ(text_scale_size(row, 16.5f), 17.5f);
  EXPECT_FLOAT_EQ(text_scale_size(row, 10), 13.0f * 10 / 13);
  EXPECT_FLOAT_EQ(text_scale_size(row, 60), 53.0f * 60 / 53);
  EXPECT_FLOAT_EQ(text_scale_size(row, 50), 47 + 3.0f / 6 * 6);

  const std::array<std::array<float, 13>, 1> table = {row};
  // The scaling only points at the table, and the inputs only point at the scaling, so both must
  // live until the last compute that uses them.
  const TextScaling scaling{table, nullptr};
  Node scaled{{rule(58, literal(small_value(StyleKind::TextStyleSize, 0)))}};
  scaled.inputs.text_scaling = &scaling;
  const ComputedStyle s = scaled.computed();
  // Row 0 yields 17, the row's value for size 16 above. The style is also marked as depending on
  // text scaling.
  EXPECT_EQ(find_style_entry(s.entries, 58), float_value(StyleKind::Number, 17));
  EXPECT_EQ(s.text_scale_dependent, 1);
  // The table has a single row, so row 1 is past its end. That is refused, as is a text style size
  // with no scaling at all, which the last check tries.
  Node past{{rule(58, literal(small_value(StyleKind::TextStyleSize, 1)))}};
  past.inputs.text_scaling = &scaling;
  ComputedStyle out;
  EXPECT_EQ(past.compute(out), CoreStatus::InvalidPlan);
  scaled.inputs.text_scaling = nullptr;
  EXPECT_EQ(scaled.compute(out), CoreStatus::InvalidPlan);
}

TEST(StyleCompute, HeadingWeightsByTitleByte) {
  struct Case {
    std::uint8_t title;
    CoreStatus status;
    std::uint16_t weight;
  };
  // Title bytes 0 and 3 make the heading bold, 1 and 2 leave the weight at 0, and 4 is out of
  // range. The weight is compared only after a successful call, since a refused one promises no
  // result.
  for (const Case& c : {Case{0, kOk, 700}, Case{3, kOk, 700}, Case{1, kOk, 0}, Case{2, kOk, 0},
                        Case{4, CoreStatus::MalformedStyle, 0}}) {
    Node n{{rule(16, literal(style_value(StyleKind::HeadingWeight)))}};
    n.inputs.title_byte = c.title;
    ComputedStyle out;
    EXPECT_EQ(n.compute(out), c.status) << int(c.title);
    if (c.status == kOk) {
      EXPECT_EQ(out.font_weight, c.weight) << int(c.title);
    }
  }
}

TEST(StyleCompute, InheritedEntriesAndDecorations) {
  // Key 62 holds the node's own decoration lines, with 1 for underline and 2 for line-through.
  // What descendants have to draw travels in a separate entry, checked below.
  Node root{{rule(62, literal(keyword_value(1))), rule(60, literal(keyword_value(2))),
             rule(63, literal(keyword_value(0))), rule(61, literal(keyword_value(1)))}};
  const ComputedStyle r = root.computed();
  Node child;
  const ComputedStyle c = child.computed(&r);
  EXPECT_EQ(find_style_entry(c.entries, 60), keyword_value(2));  // inherits
  EXPECT_FALSE(find_style_entry(c.entries, 61).present());       // does not
  EXPECT_EQ(find_style_entry(c.entries, 63), keyword_value(0));
  const StyleEntry* lines = find_entry(c.entries, kEntryDecorationLines);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->value, keyword_value(1));
  // Its own underline takes the propagated one away.
  Node grandchild{{rule(62, literal(keyword_value(1)))}};
  // The propagated 1 is covered by the node's own 1, so nothing remains and the entry is gone, not
  // kept as 0.
  EXPECT_FALSE(find_entry(grandchild.computed(&c).entries, kEntryDecorationLines));
  Node struck{{rule(62, literal(keyword_value(2)))}};
  const ComputedStyle s = struck.computed(&c);
  // The node's own line-through is not in its propagated entry; that still holds only what came
  // from above.
  EXPECT_EQ(find_entry(s.entries, kEntryDecorationLines)->value, keyword_value(1));
  Node below;
  // One level further down both are propagated: 1 from above joined with the struck node's 2 gives
  // 3. The pointer leads into a temporary style, so it must be read within the same expression.
  EXPECT_EQ(find_entry(below.computed(&s).entries, kEntryDecorationLines)->value, keyword_value(3));
}

TEST(StyleCompute, DisplayNoneSubtreesAndKindCleanUps) {
  // For kind 10, a declared display of 1 is turned into 2, and 2 hides the whole subtree.
  Node modal{{rule(6, literal(display(1)))}, {}, 10};
  const ComputedStyle m = modal.computed();
  EXPECT_EQ(m.display, 2);
  EXPECT_EQ(m.display_none_subtree, 1);
  // The bit is clear because the node hides itself. The child below is hidden through its parent,
  // so there the bit is set.
  EXPECT_EQ(m.inherit_mask & kInheritDisplayNone, 0);
  Node child;
  const ComputedStyle c = child.computed(&m);
  EXPECT_EQ(c.display_none_subtree, 1);
  EXPECT_NE(c.inherit_mask & kInheritDisplayNone, 0);
  Node hidden{{rule(6, literal(display(2)))}};
  EXPECT_EQ(hidden.computed().display_none_subtree, 1);
  EXPECT_EQ(Node{}.computed().display_none_subtree, 0);

  // Sets weight, colour, size and family, so that a clean-up which wrongly keeps or drops one of
  // them is noticed.
  Node text_root{{rule(16, literal(keyword_value(700))), rule(3, literal(rgba(0x112233FF))),
                  rule(4, literal(length_value(20 * 64))), rule(56, literal(keyword_value(5)))}};
  const ComputedStyle t = text_root.computed();
  struct Case {
    std::uint8_t kind;
    std::vector<StyleRule> rules;
    bool inherits;
  };
  // Kinds 2 and 5 cut off inherited text properties, and for kind 2 a keyword of 2 under key 17
  // restores them. Kind 3 cuts them off even with that keyword.
  const Case cases[] = {
      {0, {}, true},
      {3, {}, false},
      {3, {rule(17, literal(keyword_value(2)))}, false},  // kind 3 always
      {2, {}, false},
      {5, {}, false},
      {2, {rule(17, literal(keyword_value(2)))}, true},
  };
  for (const Case& k : cases) {
    Node n{k.rules, {}, k.kind};
    const ComputedStyle s = n.computed(&t);
    EXPECT_EQ(s.font_size, 20 * 64) << int(k.kind);  // the size is kept
    EXPECT_EQ(s.font_weight, k.inherits ? 700 : 0) << int(k.kind);
    EXPECT_EQ(s.font_family, k.inherits ? 5 : 0) << int(k.kind);
    EXPECT_EQ(s.colour, k.inherits ? 0x112233FFu : 0x000000FFu) << int(k.kind);
    // The size stays at 20 points in each case, but after a clean-up the flag saying it was set is
    // cleared, so the number alone does not tell whether it was inherited.
    EXPECT_EQ((s.flags & kFlagFontSizeSet) != 0, k.inherits) << int(k.kind);
    EXPECT_EQ((s.inherit_mask & kInheritColour) != 0, k.inherits) << int(k.kind);
  }
  // What the node sets itself survives the clean-up.
  Node own{{rule(16, literal(keyword_value(300)))}, {}, 3};
  EXPECT_EQ(own.computed(&t).font_weight, 300);
}

TEST(StyleCompute, InsetsRemBaseAndBrokenRecords) {
  const StyleEnvironment env{{640, 0, 0, 0}, nullptr};
  // The small value picks the inset, here index 0, and the first word is an offset in 64ths added
  // to it.
  StyleValue inset = small_value(StyleKind::InsetLength, 0);
  inset.first = 64;
  StyleValue below = small_value(StyleKind::InsetLength, 0);
  // The offset is signed but kept in an unsigned word, so a negative one is stored as its two's
  // complement.
  below.first = static_cast<std::uint32_t>(-1000);
  Node n{{rule(49, literal(inset)), rule(28, literal(below)),
          rule(57, literal(word_value(StyleKind::GridTemplate, 3)))}};
  n.inputs.environment = &env;
  n.inputs.base_font_override = 18;
  const ComputedStyle s = n.computed();
  // Inset 640 plus offset 64 gives 704. For key 28 the sum is 640 - 1000 = -360, which is raised
  // to 0.
  EXPECT_EQ(s.keys_49_52[0], length_value(704));
  EXPECT_EQ(s.keys_28_31[0], length_value(0));  // floored at 0
  EXPECT_EQ(find_entry(s.entries, kEntryEnvironmentBits)->value, keyword_value(0x101));
  // The override of 18 is stored with the entries, so the base that rem lengths refer to can be
  // read back from the style.
  EXPECT_EQ(rem_base(s.entries), 18.0f);

  ComputedStyle out;
  n.inputs.environment = nullptr;
  // An inset length cannot be resolved without an environment, so the node that just succeeded is
  // now refused.
  EXPECT_EQ(n.compute(out), CoreStatus::MalformedStyle);
  // The largest 32-bit inset plus the offset of 64 no longer fits, which must be reported and not
  // wrap round.
  const StyleEnvironment edge{{0x7FFFFFFF, 0, 0, 0}, nullptr};
  n.inputs.environment = &edge;
  EXPECT_EQ(n.compute(out), CoreStatus::IntegerOverflow);

  ComputedStyle before = default_computed_style();
  // A mark that shows whether a refused call touched the caller's style.
  before.opacity = 7;
  for (std::uint16_t key : {std::uint16_t{88}, std::uint16_t{0}, std::uint16_t{0x7FFF}}) {
    // A valid rule comes first, so a compute that wrote its results rule by rule would have
    // changed the output before it met the broken key.
    Node broken{{rule(1, literal(length_value(64))), rule(key, literal(length_value(64)))}};
    EXPECT_EQ(broken.compute(before), CoreStatus::InvalidPlan) << key;
    EXPECT_EQ(before.opacity, 7);
  }
  // The key is fine here; it is the declaration's mode, 7, that makes the whole plan invalid.
  Node odd_mode{{rule(1, {7, 0, length_value(64)})}};
  EXPECT_EQ(odd_mode.compute(before), CoreStatus::InvalidPlan);
}

}  // namespace
}  // namespace telso
