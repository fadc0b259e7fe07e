// Router, host-index, live node and native node facts.
#include <gtest/gtest.h>

#include <map>

#include "plan/assembler.h"
#include "plan/capability.h"
#include "plan/live_node_facts.h"
#include "plan/node_facts.h"
#include "plan/router_readers.h"

namespace telso {
namespace {

// An in-memory property source for the fact readers. The setters return the object so that calls
// chain, and text is kept apart from its value, as the interface expects: the value holds an entry
// number that pooled_text() resolves.
class FakeProperties : public NodeProperties {
 public:
  // A key that was never set is absent here, which get() reports as no value rather than as false
  // or zero.
  std::map<uint16_t, NodePropertyValue> values;
  // Entries are appended and never removed, so numbers stored in values stay right even when a key
  // is set twice.
  std::vector<std::string> texts;

  FakeProperties& text(uint16_t key, std::string t) {
    texts.push_back(std::move(t));
    // The entry number is taken after the push, so the first text is entry 0. Setting the value
    // first would point one entry too low.
    values[key] = {NodePropertyValue::Kind::PooledText, static_cast<uint32_t>(texts.size() - 1),
                   false, 0};
    return *this;
  }
  FakeProperties& flag(uint16_t key, bool b) {
    values[key] = {NodePropertyValue::Kind::Bool, 0, b, 0};
    return *this;
  }
  FakeProperties& number(uint16_t key, double n) {
    values[key] = {NodePropertyValue::Kind::Number, 0, false, n};
    return *this;
  }
  std::optional<NodePropertyValue> get(uint16_t key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  // The view points into texts, so it holds only until the next text() call, which may move the
  // strings. An unknown entry throws from at().
  std::string_view pooled_text(uint32_t entry) const override { return texts.at(entry); }
};

TEST(LiveNodeFacts, Focus) {
  // The caller chooses the two bits and passes them in; the function has no fixed positions for
  // them.
  constexpr uint32_t kFocus = 1, kDisabled = 2;
  // Without properties the incoming flags come back untouched, including bits that are neither
  // focus nor disabled.
  EXPECT_EQ(node_focus_flags(nullptr, 0x80, kFocus, kDisabled), 0x80u);
  FakeProperties off;
  off.flag(10, false).number(13, 0);  // tabIndex counts only without focusable
  // Key 10 set to false clears the focus bit that was passed in, although a tabIndex of 0 is
  // present.
  EXPECT_EQ(node_focus_flags(&off, kFocus, kFocus, kDisabled), 0u);
  FakeProperties tab;
  tab.number(13, 2).flag(5, true);
  // With key 10 absent the tabIndex sets focus, and key 5 adds the disabled bit independently.
  EXPECT_EQ(node_focus_flags(&tab, 0, kFocus, kDisabled), kFocus | kDisabled);
  FakeProperties text;
  text.text(10, "yes");
  // Text under key 10 is no false flag, so the focus bit passed in survives.
  EXPECT_EQ(node_focus_flags(&text, kFocus, kFocus, kDisabled), kFocus);
}

TEST(LiveNodeFacts, Accessibility) {
  EXPECT_EQ(node_accessibility_state(nullptr), (AccessibilityState{0, 0}));
  FakeProperties flags;
  flags.flag(25, true).flag(24, false).text(224, "true").text(28, "assertive").flag(26, false);
  flags.text(73, "vertical");
  // The bits add up to 0x3105. Comparing the whole word catches a stray bit as well as a missing
  // one.
  EXPECT_EQ(node_accessibility_state(&flags).flags, 0x1u | 0x4 | 0x100 | 0x1000 | 0x2000);

  struct Case {
    const char* now;
    // An empty bound leaves its property unset, so the default applies; this differs from a bound
    // that is set but unreadable.
    std::optional<const char*> min, max;
    // Counted in millionths of the range, (now - min) / (max - min): 25 between 0 and 50 gives
    // 500000. The result is held between 0 and 1000000, and an empty range gives 0 instead of
    // dividing by zero.
    uint32_t position;
  };
  const Case cases[] = {
      {"150", {}, {}, 1000000},                           // clamped to the default maximum of 100
      {"abc", {}, {}, 0},                                 // unreadable: the minimum
      {"5", "5", "5", 0},                                 // an empty range
      {"25", "0", "50", 500000},    {"1", "2", "10", 0},  // below the minimum
      {"30", "nope", "60", 500000},                       // an unreadable minimum is 0
  };
  for (const Case& c : cases) {
    FakeProperties p;
    p.text(256, c.now);
    if (c.min) p.text(257, *c.min);
    if (c.max) p.text(258, *c.max);
    const AccessibilityState s = node_accessibility_state(&p);
    // The flag is expected in all the cases, even for "abc": having a current value sets it, not
    // being able to read one.
    EXPECT_EQ(s.flags, 0x20u) << c.now;
    EXPECT_EQ(s.value_position, c.position) << c.now;
  }
}

TEST(RouterReaders, ActiveStackTop) {
  Plan plan;
  plan.strings = StringPool::from_texts({"home", "inbox"});
  plan.routes.resize(2);
  plan.routes[0].name = 0;
  plan.routes[0].tab = true;
  plan.routes[1].name = 1;
  plan.routes[1].tab = true;
  std::vector<std::string> opened;
  // Records the text it was asked to open and always succeeds, so a refusal below comes from the
  // reader's own checks and not from the opener.
  const RouteOpener open = [&](const Plan&, std::string_view text) {
    opened.emplace_back(text);
    return std::optional<RouteLocation>(RouteLocation{"inbox", std::string(text), "inbox", {}});
  };
  RouterState state;
  state.tab = "inbox";
  // The tabs match the plan's two tab routes by name, which the reader requires before it looks at
  // a stack.
  state.tabs = {{"home", {}}, {"inbox", {}}};
  state.tabs[1].stack.push_back({1, "inbox", "/inbox?x=1", "inbox", {}, "top"});
  ASSERT_TRUE(router_active_stack_top(plan, state, open));
  // The entry's last field is joined on after a '#'. Comparing the whole list also shows that the
  // opener ran exactly once.
  EXPECT_EQ(opened, (std::vector<std::string>{"/inbox?x=1#top"}));

  state.tab = "home";  // an empty stack
  EXPECT_FALSE(router_active_stack_top(plan, state, open));
  state.tab = "inbox";
  // The active tab "inbox" is still valid and has an entry; one wrong name elsewhere is enough to
  // refuse the whole state.
  state.tabs[0].name = "other";  // a tab the plan does not declare
  EXPECT_FALSE(router_active_stack_top(plan, state, open));
  // Without tab routes, every tab must be the first route.
  plan.routes[0].tab = plan.routes[1].tab = false;
  state.tabs = {{"home", {{2, "home", "/", "home", {}, ""}}}};
  state.tab = "home";
  ASSERT_TRUE(router_active_stack_top(plan, state, open));
  // An empty last field adds no '#', so the path is opened as it stands.
  EXPECT_EQ(opened.back(), "/");
  // The state is the one just accepted, but a plan without routes has no first route to match it
  // against.
  EXPECT_FALSE(router_active_stack_top(Plan{}, state, open));
}

TEST(RouterReaders, HostSortedIndex) {
  const std::vector<uint64_t> ids = {3, 8, 20};
  // Id 8 is at position 1 of three. With a total of 5 the three ids take the last places, so two
  // come before them and the index is 3.
  EXPECT_EQ(host_sorted_index(ids, 5, 8), 3u);  // 1 + 5 - 3
  // The id must be present: 9 would fall between 8 and 20, but no insertion point is returned.
  EXPECT_EQ(host_sorted_index(ids, 5, 9), std::nullopt);
  EXPECT_EQ(host_sorted_index({}, 0, 1), std::nullopt);
}

TEST(NodeFacts, NativeFacts) {
  // Node 0 (id "sheet") > node 1 (View) > node 2, a height drag handle for
  // "sheet"; node 1 pans with release and cancel.
  Plan plan;
  plan.strings = StringPool::from_texts({"sheet", "text"});
  auto body = [&](Assembler a) {
    auto b = a.finish();
    // The start is the pool's size before the insert, so it must be taken first.
    CodeRange r{static_cast<uint32_t>(plan.code.size()), static_cast<uint32_t>(b.size())};
    plan.code.insert(plan.code.end(), b.begin(), b.end());
    return r;
  };
  const CodeRange sheet = body(Assembler().str(0).ret());
  const CodeRange text = body(Assembler().str(1).ret());
  plan.bindings.push_back({0, 44, sheet, false});
  plan.bindings.push_back({1, 174, text, false});
  plan.bindings.push_back({0, 75, sheet, false});
  // Nodes refer to handlers by start and count: node 1 takes the first three, {0, 3}, and node 2
  // the last two, {3, 2}.
  plan.handlers = {{34, 0, {}}, {39, 0, {}}, {91, 0, {}}, {14, 0, {}}, {91, 0, {}}};
  plan.nodes.push_back({0, std::nullopt, std::nullopt, 0, {0, 1}, {}, std::nullopt});
  plan.nodes.push_back({0, 0u, std::nullopt, 0, {1, 1}, {0, 3}, std::nullopt});
  plan.nodes.push_back({6, 1u, std::nullopt, 0, {2, 1}, {3, 2}, std::nullopt});
  const NativeFacts facts = collect_native_node_facts(plan);
  EXPECT_TRUE(facts.plan_selects_text);
  // Node 0 carries nothing but its id, so it gets no entry; entries are made just for nodes that
  // have a native fact.
  ASSERT_EQ(facts.nodes.size(), 2u);
  // Three handlers give three bits: 0x4 + 0x8 + 0x10 = 0x1C.
  EXPECT_EQ(facts.nodes.at(1).pan_flags, 0x1Cu);
  EXPECT_TRUE(facts.nodes.at(1).selects_text);
  EXPECT_EQ(facts.nodes.at(2).drag, NativeNodeFacts::Drag::Height);
  // The target is found by text: the handle's "sheet" equals the id bound on node 0, so the node's
  // index is stored and not the string.
  EXPECT_EQ(facts.nodes.at(2).drag_target, 0u);
  EXPECT_EQ(facts.nodes.at(2).pan_flags, 0u);  // a cancel without a pan handler
}

TEST(NodeFacts, LiteralLayoutStyles) {
  // Node 0: width 12 (a literal), height read from slot 0 ("10px", and "20px"
  // stored by action 0), opacity 1 (a paint style, not a layout style).
  Plan plan;
  plan.strings = StringPool::from_texts({"10px", "20px"});
  auto body = [&](Assembler a) {
    auto b = a.finish();
    CodeRange r{static_cast<uint32_t>(plan.code.size()), static_cast<uint32_t>(b.size())};
    plan.code.insert(plan.code.end(), b.begin(), b.end());
    return r;
  };
  plan.types = {{2, std::nullopt, {}, 0}};
  plan.slots = {{0, 0, body(Assembler().str(0).ret()), std::nullopt, false, false}};
  // The write entry ties action 0 to slot 0 through the range {0, 1} in the action, so the text it
  // stores counts among the slot's possible values.
  plan.writes = {{0}};
  plan.actions = {
      {0, {}, {0, 1}, body(Assembler().str(1).emit(Opcode::StoreSlot, {Operand::idx(0)}).ret())}};
  plan.bindings.push_back({1, 0, body(Assembler().number(12).ret()), false});
  plan.bindings.push_back(
      {1, 1, body(Assembler().emit(Opcode::LoadSlot, {Operand::idx(0)}).ret()), false});
  plan.bindings.push_back({1, 48, body(Assembler().number(1).ret()), false});
  plan.nodes.push_back({0, std::nullopt, std::nullopt, 0, {0, 3}, {}, std::nullopt});
  const auto styles = collect_literal_layout_styles(plan);
  // Three bindings give three styles, but not one each: width gives one, height gives two through
  // its slot, and opacity gives none.
  ASSERT_EQ(styles.size(), 3u);
  // The reported slot is one more than the number in the binding: 0 becomes 1 for width, and 1
  // becomes 2 for height.
  EXPECT_EQ(styles[0].slot, 1);  // width
  EXPECT_EQ(styles[0].value.as_number(), 12);
  EXPECT_EQ(styles[1].slot, 2);  // height
  // The slot's initial value comes before the one stored by the action; the checks rely on that
  // order.
  EXPECT_EQ(styles[1].value.as_text(), "10px");
  EXPECT_EQ(styles[2].value.as_text(), "20px");
  EXPECT_EQ(literal_layout_style_of_binding(plan, 0, plan.bindings.at(0)).size(), 1u);
  EXPECT_TRUE(literal_layout_style_of_binding(plan, 0, plan.bindings.at(2)).empty());
  EXPECT_EQ(style_capability(48), Capability::paint_style(48));
  // A style number with no capability gets an explicit not-linked answer instead of stopping the
  // process.
  EXPECT_EQ(style_capability(300), Capability::not_linked());
}

TEST(NodeFacts, FeatureCounts) {
  // Node 0 has navigationKey and navigationBack; node 1 (under it) and node 2
  // (a root) are tab panels; node 4 is a tab panel under node 3, which has
  // only navigationKey.
  Plan plan;
  plan.strings = StringPool::from_texts({"tabpanel", "k"});
  auto body = [&](Assembler a) {
    auto b = a.finish();
    CodeRange r{static_cast<uint32_t>(plan.code.size()), static_cast<uint32_t>(b.size())};
    plan.code.insert(plan.code.end(), b.begin(), b.end());
    return r;
  };
  const CodeRange panel = body(Assembler().str(0).ret());
  const CodeRange key = body(Assembler().str(1).ret());
  plan.bindings.push_back({0, 51, key, false});
  plan.bindings.push_back({0, 52, key, false});
  plan.bindings.push_back({0, 21, panel, false});
  plan.bindings.push_back({0, 51, key, false});
  plan.nodes.push_back({0, std::nullopt, std::nullopt, 0, {0, 2}, {}, std::nullopt});
  // Nodes 1, 2 and 4 share binding 2 through the same range, so they differ only in where they sit
  // in the tree.
  plan.nodes.push_back({0, 0u, std::nullopt, 0, {2, 1}, {}, std::nullopt});
  plan.nodes.push_back({0, std::nullopt, std::nullopt, 1, {2, 1}, {}, std::nullopt});
  plan.nodes.push_back({0, 0u, std::nullopt, 2, {3, 1}, {}, std::nullopt});
  plan.nodes.push_back({0, 3u, std::nullopt, 0, {2, 1}, {}, std::nullopt});
  // Only node 1 counts. Node 4 also has node 0 above it, by way of node 3, but its direct parent
  // lacks navigationBack and the search does not go on upwards.
  EXPECT_EQ(count_tab_panels(plan), 1u);

  const std::vector<std::string_view> keys = {"prop.href", "prop.listRows", "prop.nosuch",
                                              "table.nodes", "timers.wait.7"};
  const auto level = [](uint16_t key) { return key == 264 ? uint8_t{2} : uint8_t{255}; };
  const auto counts = count_plan_features(plan, keys, level);
  // The tab panel entry appears without being among the keys. Entries for the unknown prop and the
  // timer key are left out rather than set to 0, and table.nodes is 1 although the plan has five
  // nodes, so it does not count rows.
  const std::map<std::string, uint64_t, std::less<>> expected = {
      {"navigation.tab-panel", 1}, {"prop.href", 1}, {"prop.listRows", 1}, {"table.nodes", 1}};
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace telso
