// The node, binding, literal, theme and shared readers over a validated plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plan/assembler.h"
#include "plan/decode.h"
#include "plan/keyword_maps.h"
#include "plan/literal.h"
#include "plan/node_facts.h"
#include "plan/node_readers.h"
#include "plan/shared_readers.h"
#include "plan/template_readers.h"
#include "plan/testing/plan_builder.h"
#include "plan/testing/reader_plan.h"
#include "plan/theme.h"
#include "plan/value_analysis.h"

namespace telso {
namespace {

using Op = Opcode;
using testing::PlanBuilder;
using namespace testing::reader_nodes;

// Encodes the builder's plan and decodes it again, so the tests read rows that have passed through
// decode_plan rather than the builder's own tables. A refusal is reported with the error's text.
Plan decoded(const PlanBuilder& b) {
  auto plan = decode_plan(b.bytes());
  if (!plan.ok()) ADD_FAILURE() << to_string(plan.error());
  return std::move(plan).value();
}

// Shares one decoded plan among all the tests of the suite. Tests get it only as const, so none
// can change what the next one sees; a test that needs other contents decodes a plan of its own,
// as RawRowStoresAnswerAlike does.
class ReaderPlan : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each test, which is why the pointer
  // is static and is freed in TearDownTestSuite.
  static void SetUpTestSuite() { plan_ = new Plan(decoded(testing::reader_plan())); }
  static void TearDownTestSuite() {
    delete plan_;
    plan_ = nullptr;
  }
  static const Plan& plan() { return *plan_; }
  static NodeRow row(uint32_t node) { return plan().nodes.at(node); }

 private:
  static Plan* plan_;
};
Plan* ReaderPlan::plan_ = nullptr;

TEST_F(ReaderPlan, BindingLookups) {
  const Plan& p = plan();
  // The last property binding wins, and only a text literal answers.
  EXPECT_EQ(find_binding_text(p, row(kOverride).bindings, 45), "last");
  EXPECT_EQ(find_binding(p, row(kProgress).bindings, 17), std::nullopt);
  EXPECT_EQ(find_binding(p, row(kProgress).bindings, 99), std::nullopt);
  // The first style binding wins; a second one makes it not unique.
  const auto first = find_style_binding(p, kOverride, 23);
  ASSERT_TRUE(first);
  EXPECT_EQ(plan_string(p, *text_literal_id(code_body(p, first->expr))), "relative");
  EXPECT_FALSE(unique_style_binding(p, kOverride, 23));
  EXPECT_TRUE(unique_style_binding(p, kRoot, 31));
  // The cursor moves past each match, so repeated calls walk through the duplicates in row order.
  // A fresh cursor is needed to start again.
  BindingCursor cursor = node_bindings(p, kOverride);
  EXPECT_TRUE(next_style_binding(cursor, 23));
  EXPECT_TRUE(next_style_binding(cursor, 23));
  EXPECT_FALSE(next_style_binding(cursor, 23));
}

TEST_F(ReaderPlan, NodeTests) {
  const Plan& p = plan();
  EXPECT_TRUE(node_binding_flag(p, kProgress) == false);  // value is not a deciding key
  EXPECT_TRUE(node_binding_flag(p, kOverride));           // popover bound to a slot
  EXPECT_TRUE(node_binding_flag(p, kList));               // rotate bound to a slot
  EXPECT_FALSE(node_binding_flag(p, kCell));
  // kNoNode is an accepted argument and answers false, unlike the row ids that stop the process in
  // MinimalPlan.
  EXPECT_FALSE(node_binding_flag(p, kNoNode));

  EXPECT_TRUE(list_is_virtualized(p, kList));
  EXPECT_FALSE(list_is_virtualized(p, kRoot));
  EXPECT_FALSE(node_has_list_rows(p, kList));
  EXPECT_TRUE(plan_has_selectable_text(p));
  EXPECT_EQ(node_user_select(p, row(kRoot)), UserSelect::Text);
  EXPECT_EQ(node_user_select(p, row(kLabel)), UserSelect::NotSet);

  EXPECT_TRUE(is_popover_view(p, row(kCell)));       // no position_type at all
  EXPECT_FALSE(is_popover_view(p, row(kOverride)));  // the last written one is sticky
  EXPECT_FALSE(is_popover_view(p, row(kRoot)));

  // Type and kind are separate answers: kSwitch has a type and no kind, kProgress a kind and no
  // type, and kRoot has no type. Code that reads one must not assume the other is there.
  EXPECT_EQ(node_input_type(p, row(kSwitch)), 28u);
  EXPECT_EQ(node_input_kind(p, row(kSwitch)), std::nullopt);
  EXPECT_EQ(node_input_kind(p, row(kProgress)), 9u);
  EXPECT_EQ(node_input_type(p, row(kProgress)), std::nullopt);
  EXPECT_EQ(node_input_type(p, row(kRoot)), std::nullopt);
  EXPECT_EQ(table_part_kind(p, row(kCell)), 21u);
  EXPECT_EQ(table_part_kind(p, row(kRoot)), std::nullopt);

  EXPECT_FALSE(is_button_node(p, row(kSwitch)));
  EXPECT_FALSE(node_lacks_href(p, row(kLink)));
  EXPECT_TRUE(node_lacks_href(p, row(kButton)));
  // A node stops being inert through either an href or a handler; kLabel, which counts as inert,
  // is the contrast.
  EXPECT_FALSE(node_is_inert(p, row(kLink)));    // href
  EXPECT_FALSE(node_is_inert(p, row(kSwitch)));  // handlers
  EXPECT_TRUE(node_is_inert(p, row(kLabel)));
  EXPECT_TRUE(node_has_named_property(p, kLink, "href"));
  EXPECT_FALSE(node_has_named_property(p, kLink, "src"));
  EXPECT_TRUE(node_has_flagged_style(p, kOverride, 23));
  EXPECT_FALSE(node_has_flagged_style(p, kRoot, 31));
}

TEST_F(ReaderPlan, ParentsWindowsAndOrder) {
  const Plan& p = plan();
  EXPECT_EQ(node_parent(p, kLabel), uint32_t{kRoot});
  EXPECT_EQ(node_parent(p, kArmRoot), uint32_t{kRoot});  // through the region
  EXPECT_EQ(node_parent(p, kRoot), std::nullopt);
  // Takes the site of a row rather than a node id, and reaches the same parent that node_parent
  // reports for kArmRoot.
  EXPECT_EQ(resolve_component_arm(p, site_of(row(kArmRoot))), uint32_t{kRoot});

  // kLabel and kArmRoot both have kRoot as parent, yet the same four numbers match only kArmRoot,
  // which hangs below a region. Sharing the parent is therefore not enough for a match.
  EXPECT_FALSE(match_node_rows(p, {0, kRoot, 0, 9}, row(kLabel)));
  EXPECT_TRUE(match_node_rows(p, {0, kRoot, 0, 9}, row(kArmRoot)));
  EXPECT_TRUE(match_node_rows(p, {1, kRoot, 1, 2}, row(kSwitch)));
  EXPECT_FALSE(match_node_rows(p, {1, kRoot, 1, 2}, row(kCell)));
  EXPECT_FALSE(match_node_rows(p, {1, kLabel, 0, 9}, row(kRoot)));

  // With a null window source every node is listed and window_placed stays false. This full list
  // is the baseline for the windowed order below.
  const NodeOrder all = plan_node_order(p, nullptr);
  EXPECT_EQ(all.nodes, (std::vector<uint32_t>{kRoot, kLabel, kSwitch, kProgress, kCell, kList,
                                              kLink, kButton, kOverride}));
  EXPECT_FALSE(all.window_placed);
  // The source is a callback that gets the plan and returns the window. It takes kSwitch,
  // kProgress and kCell out of the order, and window_place is 2, the index where that run began
  // and where kList now stands in windowed.nodes.
  const NodeWindowSource window = [](const Plan&) { return NodeWindow{kRoot, 1, 3}; };
  const NodeOrder windowed = plan_node_order(p, &window);
  EXPECT_EQ(windowed.nodes,
            (std::vector<uint32_t>{kRoot, kLabel, kList, kLink, kButton, kOverride}));
  EXPECT_TRUE(windowed.window_placed);
  EXPECT_EQ(windowed.window_node, uint32_t{kRoot});
  EXPECT_EQ(windowed.window_place, 2u);

  const std::set<uint32_t> interactive = collect_interactive_ancestors(p);
  EXPECT_EQ(interactive, (std::set<uint32_t>{kRoot, kSwitch, kProgress, kButton}));
}

TEST_F(ReaderPlan, Handlers) {
  const Plan& p = plan();
  // Maps a target key to a node row. The key {7, 2} leads to 99, which is not a node of this plan,
  // so that the lookup can be tried with a stale row as well as with a missing key.
  const std::map<TargetKey, uint32_t> targets = {{{7, 1}, kSwitch}, {{7, 2}, 99}};
  const HandlerMatch press = node_event_handler(p, {7, 1}, false, 0, 0, targets);
  EXPECT_EQ(press.status, HandlerMatch::Status::Found);
  EXPECT_EQ(press.action, 0u);  // the first of two press handlers
  // With the flag set, the node passed in is used directly. The key {0, 0} and the empty map would
  // otherwise give UnknownTarget.
  const HandlerMatch given = node_event_handler(p, {0, 0}, true, kOverride, 14, {});
  EXPECT_EQ(given.status, HandlerMatch::Status::Found);
  EXPECT_EQ(given.action, 1u);
  // The target is known but has no handler for event 5. The result repeats the event here, and the
  // key when the target is unknown, so a caller can report what was missing.
  const HandlerMatch none = node_event_handler(p, {7, 1}, false, 0, 5, targets);
  EXPECT_EQ(none.status, HandlerMatch::Status::NoHandler);
  EXPECT_EQ(none.event, 5);
  const HandlerMatch unknown = node_event_handler(p, {3, 4}, false, 0, 0, targets);
  EXPECT_EQ(unknown.status, HandlerMatch::Status::UnknownTarget);
  EXPECT_EQ(unknown.target, (TargetKey{3, 4}));
  EXPECT_EQ(node_event_handler(p, {7, 2}, false, 0, 0, targets).status,
            HandlerMatch::Status::UnknownTarget);

  // The type comes back as a string id, valid only when has_type is set, and plan_string turns it
  // into text.
  const TextInputFacts facts = text_input_facts(p, kSwitch, nullptr);
  EXPECT_TRUE(facts.has_type);
  EXPECT_EQ(plan_string(p, facts.type), "checkbox");
  EXPECT_TRUE(facts.has_press);
  EXPECT_FALSE(facts.is_root);
  EXPECT_TRUE(text_input_facts(p, kRoot, nullptr).is_root);
}

TEST_F(ReaderPlan, Themes) {
  const Plan& p = plan();
  // theme_text returns the stored text with its spaces. The value readers trim it: the same name
  // "gap" resolves to "12rem" through resolve_theme_value below.
  EXPECT_EQ(theme_text(p, "gap"), " 12rem ");
  EXPECT_EQ(theme_text(p, "missing"), std::nullopt);
  EXPECT_EQ(theme_row_value_text(p, p.theme[0]), "12rem");
  EXPECT_EQ(theme_row_value_text(p, p.theme[4]), "Hello");
  EXPECT_EQ(theme_row_value_text(p, p.theme[5]), std::nullopt);  // infinite number
  EXPECT_EQ(theme_row_value_text(p, p.theme[1]), std::nullopt);  // colours are not read here
  EXPECT_EQ(theme_row_value_text(p, p.theme[7]), std::nullopt);  // not a plain entry
  // Only the first row of a name decides.
  EXPECT_EQ(theme_colour_by_name(p, "accent"), "#A0B1C2");
  EXPECT_EQ(theme_colour_by_name(p, "brand"), std::nullopt);
  EXPECT_EQ(theme_colour_by_name(p, "gap"), std::nullopt);
  EXPECT_EQ(theme_font_family_of(p, "body"), "'Body'");
  EXPECT_EQ(theme_font_family_of(p, "title"), std::nullopt);
  using Match = ThemeStackMatch;
  // A text such as "#0" picks a stack by number once the spaces are trimmed. For "#9" the number
  // is still returned but the flag is false, so the flag has to be checked first. A family list
  // can match too: "Body, "Body"" gives 8, the same stack that "body" resolves to under 56 below.
  EXPECT_EQ(parse_theme_value(p, " #0 "), (Match{true, 0}));
  EXPECT_EQ(parse_theme_value(p, "#9"), (Match{false, 9}));
  EXPECT_EQ(parse_theme_value(p, "Body, \"Body\""), (Match{true, 8}));
  EXPECT_EQ(parse_theme_value(p, "Other"), (Match{}));

  auto text_of = [](const Value& v) { return std::string(v.as_text()); };
  // The two numbers before the value decide whether a theme name is looked up at all: "gap"
  // becomes "12rem" for 0, 0 but stays "gap" for 5, 87. Unknown names and values that are not text
  // come back unchanged.
  EXPECT_EQ(text_of(resolve_theme_value(p, 5, 3, Value::text("accent"))), "#A0B1C2");
  EXPECT_EQ(text_of(resolve_theme_value(p, 0, 0, Value::text("gap"))), "12rem");
  EXPECT_EQ(text_of(resolve_theme_value(p, 5, 87, Value::text("gap"))), "gap");
  EXPECT_EQ(text_of(resolve_theme_value(p, 5, 9, Value::text("nothing"))), "nothing");
  EXPECT_EQ(resolve_theme_value(p, 5, 56, Value::text("body")).as_number(), 8);
  EXPECT_EQ(resolve_theme_value(p, 5, 3, Value::number(4)).as_number(), 4);

  // Puts a visible "R:" in front of its input, which shows when the resolver was used. Role 1
  // calls it, role 2 leaves the text alone, and role 0 goes to the theme's own values instead.
  const ThemeResolver upper = [](std::string_view t) {
    return std::optional<std::string>("R:" + std::string(t));
  };
  EXPECT_EQ(text_of(resolve_theme_role_value(p, 1, upper, Value::text("x"))), "R:x");
  EXPECT_EQ(text_of(resolve_theme_role_value(p, 2, upper, Value::text("gap"))), "gap");
  EXPECT_EQ(text_of(resolve_theme_role_value(p, 0, upper, Value::text("gap"))), "12rem");
  EXPECT_EQ(text_of(resolve_theme_role_value(p, 0, upper, Value::text("accent"))), "#A0B1C2");

  ThemeValueList tree;
  // Packs two numbers into one key, the first in the low byte and the second in the next: 5 | 3 <<
  // 8 is 773, the same pair 5, 3 that gave "#A0B1C2" above.
  tree.entries.push_back({5 | 3 << 8, Value::text("accent")});
  tree.entries.push_back({0, std::nullopt});
  tree.children.resize(1);
  tree.children[0].entries.push_back({0, Value::text("title")});
  // Changes the tree in place and goes down into its children. An entry without a value stays
  // without one.
  resolve_theme_references(p, tree);
  EXPECT_EQ(text_of(*tree.entries[0].value), "#A0B1C2");
  EXPECT_FALSE(tree.entries[1].value);
  EXPECT_EQ(text_of(*tree.children[0].entries[0].value), "Hello");

  EXPECT_FALSE(text_is_not_theme_name("gap", p, Value::text("gap")));
  EXPECT_TRUE(text_is_not_theme_name("auto", p, Value::text("auto")));
}

TEST_F(ReaderPlan, ValueAnalysis) {
  const Plan& p = plan();
  // display is an alias of a derive holding "flex"; one value, so not
  // trusted, and an unknown display may be flex.
  EXPECT_TRUE(display_may_be_flex(p, kRoot));
  EXPECT_TRUE(flex_direction_is_column(p, kRoot));
  EXPECT_FALSE(height_is_px(p, kRoot));
  EXPECT_TRUE(flex_column_without_px_height(p, kRoot));
  EXPECT_FALSE(flex_column_without_px_height(p, kCell));  // no display binding
  // Two px texts chosen on a bool slot.
  EXPECT_TRUE(height_is_px(p, kCell));
  const BindingValues cell = binding_values(p, kCell, 1);
  ASSERT_TRUE(cell.values);
  ASSERT_EQ(cell.values->size(), 2u);
  EXPECT_EQ((*cell.values)[0].as_text(), "20px");
  EXPECT_EQ((*cell.values)[1].as_text(), "10px");
  EXPECT_TRUE(style_binding_always_text(p, kRoot, 14, "column"));
  // The first of the two bindings does hold "relative", but a style that is bound twice is never
  // reported as always having one text.
  EXPECT_FALSE(style_binding_always_text(p, kOverride, 23, "relative"));  // not unique

  // A slot read follows the initial value and the literals actions store.
  const auto mode = slot_literal_values(p, 0, false);
  ASSERT_TRUE(mode);
  ASSERT_EQ(mode->size(), 2u);
  EXPECT_EQ((*mode)[1].as_text(), "opacity 200ms");
  EXPECT_FALSE(slot_literal_values(p, 2, false));  // the toggle jumps
  // Passing true accepts the jumping body that was refused just above, and three values are then
  // found for the slot.
  const auto label = slot_literal_values(p, 2, true);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->size(), 3u);
  // Recognises an action body that switches a slot between two texts and returns both, "b" before
  // "a". The slot has to hold text: the same body gives nothing for slot 1.
  const auto pair = slot_text_toggle(p, 2, code_body(p, p.actions[0].body));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->first.as_text(), "b");
  EXPECT_EQ(pair->second.as_text(), "a");
  EXPECT_FALSE(slot_text_toggle(p, 1, code_body(p, p.actions[0].body)));  // a Bool slot
}

TEST_F(ReaderPlan, StyleFacts) {
  const Plan& p = plan();
  NodeStyleFacts facts;
  BindingCursor label = node_bindings(p, kLabel);
  // Skips the node's first binding, so the call below gets the second one. This depends on the
  // order in which reader_plan writes the rows.
  label.next_row();
  // "none" and one timing agree on that timing.
  EXPECT_TRUE(apply_style_binding_fact(facts, p, *label.next_row()));
  EXPECT_NE(facts.transition.mask, 0u);
  BindingCursor button = node_bindings(p, kButton);
  // facts is reused from kLabel, because each call adds to the struct. The two kButton rows fill
  // different fields in turn, and the return value tells whether the binding was one that this
  // function handles.
  EXPECT_TRUE(apply_style_binding_fact(facts, p, *button.next_row()));
  EXPECT_EQ(facts.hit_slop[0], 4.0f);
  EXPECT_TRUE(apply_style_binding_fact(facts, p, *button.next_row()));
  EXPECT_EQ(facts.touch_action, 3u);
  EXPECT_FALSE(apply_style_binding_fact(facts, p, *find_style_binding(p, kRoot, 31)));

  EXPECT_EQ(node_overflow_clips(p, row(kRoot)), (OverflowClips{true, false}));
  EXPECT_EQ(node_overflow_clips(p, row(kList)), (OverflowClips{true, true}));
  EXPECT_EQ(node_overflow_clips(p, row(kLabel)), (OverflowClips{false, false}));
}

TEST_F(ReaderPlan, FeatureTests) {
  const Plan& p = plan();
  EXPECT_FALSE(plan_has_navigation_back(p));  // no router slot
  EXPECT_FALSE(plan_samples_keyboard_geometry(p));
  // The answer depends on the names passed in as well as on the plan: the empty set gives false,
  // and adding "opcode.Send" gives true for the same plan.
  EXPECT_FALSE(plan_uses_data(p, {}));
  EXPECT_TRUE(plan_uses_data(p, {"opcode.Send"}));
  EXPECT_FALSE(route_has_fit_content_detent(p, 0));
  EXPECT_FALSE(background_binding_state(kRoot, p));
  bool index = false;
  body_has_load_index(p, index, p.derives[0].body);
  EXPECT_FALSE(index);
  EXPECT_EQ(body_slice_literal(p.code, p.derives[1].body.offset, p.derives[1].body.length),
            0x000F00FFu);
  EXPECT_EQ(body_slice_literal(p.code, p.derives[0].body.offset, p.derives[0].body.length),
            0x000F0007u);
  EXPECT_TRUE(slot_is_external(p, 0) == false);
}

// The same answers from raw row stores as from decoded ones.
TEST_F(ReaderPlan, RawRowStoresAnswerAlike) {
  // Decodes a second plan whose stores may be replaced; the one in the fixture stays as the
  // decoded reference.
  PlanBuilder b = testing::reader_plan();
  Plan raw = decoded(b);
  std::vector<uint8_t> nodes;
  std::vector<uint8_t> bindings;
  const testing::Image image = b.build();
  // Finds where the rows of each table start in the built image. The offset is optional per table
  // and is dereferenced directly, which needs both tables to have rows in this plan.
  const size_t node_at = *image.rows_offset[static_cast<size_t>(TableId::nodes)];
  const size_t binding_at = *image.rows_offset[static_cast<size_t>(TableId::bindings)];
  // Cuts out exactly row size times row count, with 33 bytes for a node and 12 for a binding, so
  // the raw store sees neither the table's header nor its neighbours.
  nodes.assign(image.bytes.begin() + node_at,
               image.bytes.begin() + node_at + NodeRow::kBytes * kNodeCount);
  bindings.assign(image.bytes.begin() + binding_at,
                  image.bytes.begin() + binding_at + BindingRow::kBytes * raw.bindings.size());
  raw.nodes = RowStore<NodeRow>::from_raw(nodes);
  raw.bindings = RowStore<BindingRow>::from_raw(bindings);
  ASSERT_TRUE(raw.nodes.is_raw());
  for (uint32_t n = 0; n < kNodeCount; ++n) {
    // Compares the rows first and then three readers built on them, so a fault in the raw store
    // shows up as a row difference and not just as a wrong answer further on.
    EXPECT_EQ(raw.nodes.at(n), plan().nodes.at(n));
    EXPECT_EQ(node_binding_flag(raw, n), node_binding_flag(plan(), n));
    EXPECT_EQ(node_parent(raw, n), node_parent(plan(), n));
    EXPECT_EQ(height_is_px(raw, n), height_is_px(plan(), n));
  }
  // An absent slice gives an absent row, but a slice of the wrong length is a caller's mistake and
  // stops the process: 33 bytes decode, 32 do not.
  EXPECT_EQ(decode_node_row(std::span<const uint8_t>(nodes).first(33)), plan().nodes.at(0));
  EXPECT_EQ(decode_node_row(std::nullopt), std::nullopt);
  EXPECT_EQ(decode_binding_row(std::span<const uint8_t>(bindings).first(12)),
            plan().bindings.at(0));
  EXPECT_DEATH((void)decode_node_row(std::span<const uint8_t>(nodes).first(32)),
               "a node row is 33 bytes");
}

TEST(MinimalPlan, ReadersAnswerEmpty) {
  // A default builder already makes a plan that decodes, with no nodes in it. Questions about the
  // whole plan then answer empty or false, while those that take a row id stop, because even id 0
  // names no row.
  const Plan p = decoded(PlanBuilder());
  EXPECT_FALSE(plan_has_selectable_text(p));
  EXPECT_TRUE(plan_node_order(p, nullptr).nodes.empty());
  EXPECT_TRUE(collect_interactive_ancestors(p).empty());
  EXPECT_FALSE(plan_has_navigation_back(p));
  EXPECT_EQ(theme_text(p, "gap"), std::nullopt);
  EXPECT_EQ(theme_colour_by_name(p, "gap"), std::nullopt);
  EXPECT_FALSE(plan_uses_data(p, {}));
  EXPECT_DEATH((void)node_parent(p, 0), "validated row id");
  EXPECT_DEATH((void)find_style_binding(p, 3, 1), "validated row id");
}

}  // namespace
}  // namespace telso
