/*
 * Tests for the settle step, from its small helpers up to whole passes. Guard and fault tests
 * build a plan through PlanBuilder and decode it; projection and frame tests call the functions
 * directly on hand-made tables and inputs. The Settle tests run settle_route_splits against a fake
 * host that stores styles and side records, with a state that lives across several passes, so they
 * can check what a later pass rewrites, prunes or leaves alone. Most widths are chosen on either
 * side of 600 pt, the compact limit, or of 900 pt, the one nonzero split minimum.
 */
#include <gtest/gtest.h>

#include "engine/core-plan/settle/entry_id.h"
#include "engine/core-plan/settle/guard_redirect.h"
#include "engine/core-plan/settle/session_fault.h"
#include "engine/core-plan/settle/settle_route_splits.h"
#include "plan/decode.h"
#include "plan/testing/plan_builder.h"

namespace telso {
namespace {

TEST(EntryId, DecimalWithAnOptionalPlus) {
  EXPECT_EQ(read_entry_id("+7"), 7u);
  EXPECT_EQ(read_entry_id("0"), 0u);
  // The largest 64-bit value must read exactly; the list below ends with the number one above it,
  // which must be refused rather than wrap to 0.
  EXPECT_EQ(read_entry_id("18446744073709551615"), UINT64_MAX);
  for (const char* none :
       {"-7", "7a", "+", "-", "", "++7", " 7", "99999999999999999999", "18446744073709551616"})
    EXPECT_FALSE(read_entry_id(none)) << none;
}

// Tests add rows through the builder's tables first and call plan() last, because the plan is
// decoded from the bytes the builder yields at that moment.
struct Guards : ::testing::Test {
  testing::PlanBuilder b;
  // Returns the index of the new row, which is how guard_redirect_target is told its target. With
  // next set, the route also gets a query parameter of that name, the condition for carrying the
  // requested location.
  std::uint32_t route(std::string_view name, std::string_view pattern, bool next) {
    RouteRow row{};
    row.name = b.text(name);
    row.pattern = b.text(pattern);
    row.pages = row.detents = b.text("");
    b.tables.routes.push_back(row);
    const auto index = static_cast<std::uint32_t>(b.tables.routes.size() - 1);
    if (next) {
      RouteParamRow param{};
      param.route = index;
      param.name = b.text("next");
      param.is_query = true;
      b.tables.route_params.push_back(param);
    }
    return index;
  }
  Plan plan() {
    b.value(Value::unit());  // a data pool for the routes' empty ranges to lie in
    auto decoded = decode_plan(b.bytes());
    // EXPECT rather than ASSERT, since the fatal macros need a function that returns void. A
    // failed decode prints its error here.
    EXPECT_TRUE(decoded) << (decoded ? "" : to_string(decoded.error()));
    return std::move(decoded).value();
  }
};

TEST_F(Guards, TheRequestedLocationRidesAlongAsNext) {
  const auto login = route("login", "/login", true);
  const auto query = route("login-query", "/login?x=1", true);
  const auto held = route("login-held", "/login?next=%2F", true);
  const auto bare = route("welcome", "/welcome", false);
  const Plan p = plan();
  // The fragment x is joined to the location as /a#x, then escaped as one value: the slash becomes
  // %2F and the hash %23.
  EXPECT_EQ(guard_redirect_target(p, "home", "/a", "x", login), "/login?next=%2Fa%23x");
  // A fragment already in the location wins over the separate one, so y is kept and x is dropped.
  EXPECT_EQ(guard_redirect_target(p, "home", "/a#y", "x", login), "/login?next=%2Fa%23y");
  // The pattern already has a query, so next is joined with an ampersand. Space, question mark and
  // equals sign are escaped too, or c=d would read as part of the outer query.
  EXPECT_EQ(guard_redirect_target(p, "home", "/a b?c=d", "", query),
            "/login?x=1&next=%2Fa%20b%3Fc%3Dd");
  // A next already written in the pattern is kept as it stands and not replaced by the requested
  // location.
  EXPECT_EQ(guard_redirect_target(p, "home", "/a", "x", held), "/login?next=%2F");
  EXPECT_EQ(guard_redirect_target(p, "home", "/a", "x", bare), "/welcome");
  // Here the first name is that of the target route itself, and the result is the plain pattern
  // without next.
  EXPECT_EQ(guard_redirect_target(p, "login", "/a", "x", login), "/login");
}

// The route has no next parameter of its own; a row in the plan-wide query parameters is enough.
// The empty fragment adds no hash sign to the escaped slash.
TEST_F(Guards, AGlobalNextQueryKeyServesEveryRoute) {
  const auto welcome = route("welcome", "/welcome", false);
  QueryParamRow next{};
  next.name = b.text("next");
  b.tables.query_params.push_back(next);
  EXPECT_EQ(guard_redirect_target(plan(), "home", "/", "", welcome), "/welcome?next=%2F");
}

TEST_F(Guards, SlotErrorsBecomeSlotFaultsByTheirFlag) {
  SlotRow slot{};
  slot.name = b.text("count");
  // Index 0 refers to the type row pushed just below; the row must be there before plan() decodes
  // the tables.
  slot.ty = 0;
  slot.init = b.constant_body(0);
  TypeRow number{};
  b.tables.types.push_back(number);
  b.tables.slots.push_back(slot);
  const Plan p = plan();
  EvalError error;
  error.kind = EvalErrorKind::SlotValue;
  // For a SlotValue error, detail is the index of the slot, from which the fault takes the name
  // count.
  error.detail = 0;
  error.flag = true;
  EXPECT_EQ(std::get<TypedSlotFault>(fault_from_eval_error(p, error)).slot, "count");
  error.flag = false;
  EXPECT_EQ(std::get<UntypedSlotFault>(fault_from_eval_error(p, error)).slot, "count");
  // An error of another kind passes through as the EvalError itself, whatever its flag.
  error.kind = EvalErrorKind::Malformed;
  EXPECT_EQ(std::get<EvalError>(fault_from_eval_error(p, error)).kind, EvalErrorKind::Malformed);

  // The entry holding 0 is passed over and the next one, holding 1, yields its 7. A span of just
  // the first entry has nothing set and gives no result.
  const RouteGuardFlag guards[] = {{0, 5}, {1, 7}, {2, 9}};
  EXPECT_EQ(first_set_flag(guards), 7u);
  EXPECT_FALSE(first_set_flag(std::span<const RouteGuardFlag>(guards, 1)));
}

// Routes: 0 mail (tab root, splits), 1 thread under mail (splits), 2
// message under thread, 3 compose (modal), 4 sheet (modal on compact), 5
// settings (tab root).
SplitRouteTable table() {
  SplitRouteTable t;
  t.routes = {{"mail", std::nullopt, true, RoutePresentation::Push, ""},
              {"thread", 0, false, RoutePresentation::Push, ""},
              {"message", 1, false, RoutePresentation::Push, ""},
              {"compose", 0, false, RoutePresentation::Modal, "large, fit-content"},
              {"sheet", 0, false, RoutePresentation::CompactModal, ""},
              {"settings", std::nullopt, true, RoutePresentation::Push, ""}};
  // Each spec is route, preferred width, minimum width. Thread alone needs 900 pt; mail and
  // message have minimum 0 and open on any window that is not compact. Compose, sheet and settings
  // have no spec, so no column opens after them.
  t.specs = {{0, 300, 0}, {1, 280, 900}, {2, 200, 0}};
  return t;
}

Visit visit(std::uint64_t id, std::string name) {
  Visit v;
  v.id = id;
  v.name = std::move(name);
  return v;
}

// Mail is the selected tab and settings comes second with one visit by default. That visit is the
// extra last element in the projections below: column 0, depth 0 and covered.
RouterState router(std::vector<Visit> mail, std::vector<Visit> settings = {visit(90, "settings")}) {
  RouterState r;
  r.tab = "mail";
  r.tabs = {Tab{"mail", std::move(mail)}, Tab{"settings", std::move(settings)}};
  return r;
}

SplitViewport wide(std::uint32_t width, bool all = false) {
  SplitViewport v;
  v.width = width;
  v.all_columns = all;
  return v;
}

// Writes 9 for a presented visit, a value no column can have since columns end at 2.
std::vector<std::uint8_t> columns_of(const std::vector<ProjectedEntry>& entries) {
  std::vector<std::uint8_t> out;
  for (const auto& e : entries) out.push_back(e.presented ? 9 : e.column);
  return out;
}

TEST(SplitProjection, ColumnsOpenWhereSplitsAdmitTheWidth) {
  const auto t = table();
  const auto stack =
      router({visit(1, "mail"), visit(2, "thread"), visit(3, "message"), visit(4, "message")});
  // At 1000 pt: mail opens column 1, thread (minimum 900) column 2; message
  // stays in column 2: there is no fourth column.
  EXPECT_EQ(columns_of(project_router(t, stack, wide(1000), nullptr)),
            (std::vector<std::uint8_t>{0, 1, 2, 2, 0}));
  // At 800 pt thread's split does not admit the width.
  EXPECT_EQ(columns_of(project_router(t, stack, wide(800), nullptr)),
            (std::vector<std::uint8_t>{0, 1, 1, 1, 0}));
  // A minimum of 0 never opens a column on a compact window, unless every
  // column is asked for.
  EXPECT_EQ(columns_of(project_router(t, stack, wide(599), nullptr)),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));
  // all_columns also overrides thread's minimum of 900, so the result at 599 pt equals that at
  // 1000 pt.
  EXPECT_EQ(columns_of(project_router(t, stack, wide(599, true), nullptr)),
            (std::vector<std::uint8_t>{0, 1, 2, 2, 0}));

  const auto entries = project_router(t, stack, wide(1000), nullptr);
  EXPECT_EQ(entries[3].depth, 1u);  // the second visit of column 2
  // Mail is route 0 and the field stores the index plus one. The settings visit is in an
  // unselected tab and keeps 0.
  EXPECT_EQ(entries[0].selected_root, 1u);
  EXPECT_EQ(entries[4].selected_root, 0u);
  EXPECT_EQ(entries[3].is_top, 1);
  // The last visit of each column of the selected tab is uncovered.
  EXPECT_EQ((std::vector<int>{entries[0].covered, entries[1].covered, entries[2].covered,
                              entries[3].covered, entries[4].covered}),
            (std::vector<int>{0, 0, 1, 0, 1}));
}

TEST(SplitProjection, ModalVisitsPresentEverythingAboveThem) {
  const auto t = table();
  const auto stack =
      router({visit(1, "mail"), visit(2, "compose"), visit(3, "thread"), visit(4, "unknown")});
  // Thread and the unknown name are pushes by themselves, yet both land in the presentation rooted
  // at visit 2 because they lie above compose. Depth counts from that root: 0, 1, 2.
  const auto entries = project_router(t, stack, wide(1000), nullptr);
  EXPECT_EQ(columns_of(entries), (std::vector<std::uint8_t>{0, 9, 9, 9, 0}));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(entries[i].root_entry, 2u);
    EXPECT_EQ(entries[i].depth, static_cast<std::uint32_t>(i - 1));
  }
  EXPECT_EQ(entries[3].route, 0u);

  // Presentation 3: modal below 600 pt, pushed from 600 on.
  const auto sheet = router({visit(1, "mail"), visit(5, "sheet")});
  EXPECT_EQ(project_router(t, sheet, wide(599), nullptr)[1].presentation, PresentationKind::Modal);
  EXPECT_EQ(project_router(t, sheet, wide(600), nullptr)[1].presentation, PresentationKind::Push);

  // An override wins over presentation 1.
  const PresentationOverrides fullscreen = {{2, PresentationKind::Fullscreen}};
  // The override is keyed by the visit id, 2, not by the route index of compose, which is 3.
  EXPECT_EQ(project_router(t, stack, wide(1000), &fullscreen)[1].presentation,
            PresentationKind::Fullscreen);
}

TEST(SplitProjection, PresentedRootsAreKeyedByTheWholeId) {
  // Ids at and past 2^32 - 2 once collided in a 32-bit key.
  constexpr std::uint64_t kHigh = (1ull << 32) - 2;
  // Two neighbours around the old limit, one id far above 32 bits, and 7, which only a pushed
  // entry names. Survivors must keep their own sizes, so the pairs all differ.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> presented = {
      {kHigh, {10, 20}}, {kHigh + 1, {30, 40}}, {1ull << 40, {50, 60}}, {7, {1, 1}}};
  ProjectedEntry a;
  a.presented = 1;
  a.root_entry = kHigh + 1;
  ProjectedEntry b;
  b.presented = 1;
  b.root_entry = 1ull << 40;
  ProjectedEntry pushed;
  // presented stays 0 here, so this root_entry must not save key 7.
  pushed.root_entry = 7;
  keep_presented_roots(presented, {a, b, pushed});
  ASSERT_EQ(presented.size(), 2u);
  EXPECT_EQ(presented[kHigh + 1], std::make_pair(30u, 40u));
  EXPECT_EQ(presented[1ull << 40], std::make_pair(50u, 60u));
}

TEST(SplitFrames, GeometryInsetsFollowTheMask) {
  SplitFrame frame;
  GeometryInput input;
  input.tag = 0;
  input.outer_inline = 6400;
  input.outer_block = 3200;
  input.insets = {100, 200, 300, 400};
  // Selection 0, transparency 0 (opaque: all four sides), no keyword.
  EXPECT_TRUE(apply_frame_input(frame, input, 0));
  // Index 0 is the top and 2 the bottom; 1 and 3 reduce the inline extent, as the subtraction
  // below shows.
  EXPECT_EQ(frame.insets, (std::array<std::int32_t, 4>{100, 200, 300, 400}));
  EXPECT_FALSE(apply_frame_input(frame, input, 0));  // the same input again
  // Transparent (1): the mark's low four bits inverted keep all but the top.
  EXPECT_TRUE(apply_frame_input(frame, input, 1u << 8));
  EXPECT_EQ(frame.insets, (std::array<std::int32_t, 4>{0, 200, 300, 400}));
  const auto e = effective_frame(frame);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->inline_extent, 6400 - 200 - 400);
  // The inline extent is 6400 - 200 - 400 = 5800 and the block extent 3200 - 300 = 2900, as the
  // top inset is now 0.
  EXPECT_EQ(frame_side_record(frame), (std::array<std::uint32_t, 3>{5800, 1, 3200 - 300}));
  // The edge keyword's bits take sides out; with a selection past 15 the
  // bottom inset grows to the secondary offset.
  input.tag = 1;
  input.secondary_offset = 1000;
  // The shift binds tighter than the bitwise or, so this packs selection 1, transparency 0 and
  // keyword 15. All four sides lose their own inset, and the bottom takes the secondary offset of
  // 1000.
  EXPECT_TRUE(apply_frame_input(frame, input, 1u | 0x0fu << 16));
  EXPECT_EQ(frame.insets, (std::array<std::int32_t, 4>{0, 0, 1000, 0}));
  // A non-null handle makes its release visible: a default input must drop it and turn the side
  // record into a removal.
  frame.handle = std::make_shared<int>(1);
  EXPECT_TRUE(apply_frame_input(frame, GeometryInput{}, 0));
  EXPECT_FALSE(frame.handle);
  EXPECT_EQ(frame_side_record(frame)[1], kRemoveSideRecord);
}

// Stands in for the real host. Styles are stored and read back, so the code under test can compare
// before writing, while writes logs each call so a test can prove that none happened. The
// remaining answers are fixed or come from members a test sets before it settles.
struct FakeSplitHost final : SplitSettleHost {
  std::map<std::pair<FrameNode, std::uint16_t>, FrameStyleValue> styles;
  std::vector<std::pair<FrameNode, std::uint16_t>> writes;
  std::map<FrameNode, std::array<std::uint32_t, 3>> side_records;
  std::set<FrameNode> dead;
  std::map<FrameNode, FrameNode> parents;
  std::vector<SplitDeclaration> scene;
  std::vector<SplitSceneChange> turn_changes;
  std::optional<RouterState> state;
  // The container's width is 1000 in points, while the 640 is already scaled to sixty-fourths of a
  // point. It does not follow the viewport width passed to settle().
  SplitContainerFacts facts{1000, 640 * 64, false};
  bool demand = false;
  std::optional<CoreStatus> sticky;

  std::optional<FrameStyleValue> node_style_value(FrameNode node, std::uint16_t key) override {
    const auto at = styles.find({node, key});
    if (at == styles.end()) return std::nullopt;
    return at->second;
  }
  CoreStatus set_node_style(FrameNode node, std::uint16_t key, FrameStyleValue value) override {
    styles[{node, key}] = value;
    writes.push_back({node, key});
    return CoreStatus::Success;
  }
  bool has_layout_driver() override { return true; }
  CoreStatus set_side_record(FrameNode node, std::array<std::uint32_t, 3> record) override {
    side_records[node] = record;
    return CoreStatus::Success;
  }
  void mark_layout_dirty() override {}
  bool node_live(FrameNode node) override { return !dead.contains(node); }
  std::optional<std::uint8_t> transparency_change(FrameNode) override { return std::nullopt; }
  std::uint8_t edge_keyword(FrameNode) override { return 2; }
  bool demand_phase_running() override { return demand; }
  bool turn_failed() override { return false; }
  void set_sticky_status(CoreStatus status) override { sticky = status; }
  std::optional<RouterState> router(const Value*) override { return state; }
  std::vector<SplitDeclaration> declarations() override { return scene; }
  std::vector<SplitSceneChange> changes() override { return turn_changes; }
  std::optional<FrameNode> parent(FrameNode node) override {
    const auto at = parents.find(node);
    if (at == parents.end()) return std::nullopt;
    return at->second;
  }
  SplitContainerFacts container(FrameNode) override { return facts; }
};

constexpr FrameNode kContainer{1, 1};
constexpr FrameNode kMailNode{2, 1};
constexpr FrameNode kThreadNode{3, 1};
constexpr FrameNode kPlaceholder{4, 1};
constexpr FrameNode kComposeNode{5, 1};

// A container with mail, thread and a placeholder as its children, and visits 1 and 2 on the mail
// stack. State lives in the fixture, so a second settle() in a test starts from the frames the
// first one left.
struct Settle : ::testing::Test {
  FakeSplitHost host;
  SplitState state;
  SplitRouteTable routes = table();
  void SetUp() override {
    // Fields are node, entry id, container, placeholder, presentation. Compose is given a parent
    // below but no declaration; tests that need it add one.
    host.scene = {{kContainer, std::nullopt, true, false, std::nullopt},
                  {kMailNode, 1, false, false, std::nullopt},
                  {kThreadNode, 2, false, false, std::nullopt},
                  {kPlaceholder, std::nullopt, false, true, std::nullopt}};
    for (FrameNode n : {kMailNode, kThreadNode, kPlaceholder, kComposeNode})
      host.parents[n] = kContainer;
    host.state = router({visit(1, "mail"), visit(2, "thread")});
  }
  CoreStatus settle(std::uint32_t width, bool all = false) {
    return settle_route_splits(&routes, state, nullptr, host, wide(width, all));
  }
  // Gives -1 when the key was never written, which tells an absent style from a written 0.
  std::int32_t style(FrameNode node, std::uint16_t key) {
    const auto v = host.node_style_value(node, key);
    return v ? v->value : -1;
  }
};

TEST_F(Settle, FramesFollowTheColumnsAtEachWidth) {
  // At 1000 pt, mail in column 0 (its spec's 300 pt), thread in column 1
  // (its split at minimum 900 opens a detail column after it).
  ASSERT_EQ(settle(1000), CoreStatus::Success);
  EXPECT_EQ(style(kMailNode, 1), 300 * 64);
  EXPECT_EQ(style(kMailNode, 22), 0);
  // Thread starts where mail ends: key 22 holds the offset and key 1 the extent, both in
  // sixty-fourths, so 300 pt is 19200.
  EXPECT_EQ(style(kThreadNode, 22), 300 * 64);
  EXPECT_EQ(host.side_records[kMailNode], (std::array<std::uint32_t, 3>{300 * 64, 0, 0}));
  EXPECT_EQ(style(kPlaceholder, kPlaceholderStyle), 1);  // the detail column exists
  EXPECT_TRUE(state.split_frames.contains(kPlaceholder));

  // At 599 pt there is one column and no detail column: both visits stand
  // in column 0, which fills the container.
  ASSERT_EQ(settle(599), CoreStatus::Success);
  // The width is the container's 1000 pt from the host's facts, not the 599 of the viewport, which
  // only decides how many columns open.
  EXPECT_EQ(style(kThreadNode, 1), 1000 * 64);
  EXPECT_EQ(host.side_records[kMailNode], (std::array<std::uint32_t, 3>{1000 * 64, 0, 0}));
  EXPECT_EQ(style(kPlaceholder, kPlaceholderStyle), 2);

  // With every column asked for, the split opens again at 599.
  ASSERT_EQ(settle(599, true), CoreStatus::Success);
  EXPECT_EQ(style(kThreadNode, 22), 300 * 64);

  // Nothing changed: nothing is written again.
  host.writes.clear();
  ASSERT_EQ(settle(599, true), CoreStatus::Success);
  EXPECT_TRUE(host.writes.empty());
}

TEST_F(Settle, PresentedEntriesTakeTheirKnownSize) {
  host.state = router({visit(1, "mail"), visit(7, "compose")});
  host.scene.push_back({kComposeNode, 7, false, false, std::nullopt});
  state.presented_entries[7] = {400 * 64, 300 * 64};
  // No visit 99 exists in the router state, so its remembered size must be gone after the pass.
  state.presented_entries[99] = {1, 1};
  ASSERT_EQ(settle(1000), CoreStatus::Success);
  EXPECT_FALSE(state.presented_entries.contains(99));
  // compose's size words hold "fit-content": unsized, its width alone.
  EXPECT_EQ(host.side_records[kComposeNode], (std::array<std::uint32_t, 3>{400 * 64, 0, 0}));
  EXPECT_EQ(style(kComposeNode, 1), 400 * 64);
  // The remembered block extent of 300 pt is not written either: key 2 was never set.
  EXPECT_EQ(style(kComposeNode, 2), -1);
}

TEST_F(Settle, OverridesComeFromTheSceneWithThisTurnsChanges) {
  host.state = router({visit(1, "mail"), visit(7, "compose")});
  host.scene.push_back({kComposeNode, 7, false, false, std::string("fullscreen")});
  // Sideways is no known presentation, so visit 2 gets no override even though its entry id,
  // written with a plus, is readable. Only compose's declared fullscreen remains.
  host.turn_changes = {
      {SplitSceneChange::Kind::PropertyChanged, kThreadNode, kPresentationProperty,
       std::string("sideways")},
      {SplitSceneChange::Kind::AttributeSet, kThreadNode, kEntryChild, std::string("+2")}};
  ASSERT_EQ(settle(1000), CoreStatus::Success);
  ASSERT_TRUE(state.presentation_overrides);
  EXPECT_EQ(*state.presentation_overrides,
            (PresentationOverrides{{7, PresentationKind::Fullscreen}}));

  // The scene still declares compose as fullscreen; the removal recorded this turn must win over
  // it. The overrides stay present but become empty.
  host.turn_changes = {{SplitSceneChange::Kind::NodeRemoved, kComposeNode, 0, std::nullopt}};
  ASSERT_EQ(settle(1000), CoreStatus::Success);
  EXPECT_TRUE(state.presentation_overrides->empty());
}

TEST_F(Settle, DeadFramesArePrunedAndReapplyingInADemandPhaseFails) {
  ASSERT_EQ(settle(1000), CoreStatus::Success);
  host.dead.insert(kMailNode);
  routes.routes.clear();  // no route table past the frames step
  // Dead frames are pruned even when no route table is passed at all.
  ASSERT_EQ(settle_route_splits(nullptr, state, nullptr, host, wide(1000)), CoreStatus::Success);
  EXPECT_FALSE(state.split_frames.contains(kMailNode));

  // The reference stays usable through the passes below because split_frames is a std::map and
  // this node is still live, so its element is not erased.
  SplitFrame& frame = state.split_frames[kThreadNode];
  frame.edge_flags = {0, 2, 2};  // transparency unknown: must be re-applied
  host.demand = true;
  // Without host geometry there is nothing to derive again.
  ASSERT_EQ(settle_route_splits(nullptr, state, nullptr, host, wide(1000)), CoreStatus::Success);
  // Set again so that this pass starts from the unknown mark whatever the pass before left there.
  frame.edge_flags = {0, 2, 2};
  // Tag 0 gives the frame host geometry, as in the inset test, so its insets would now have to be
  // derived again. A demand phase forbids that, and the error is both returned and kept as the
  // sticky status.
  frame.geometry_input.tag = 0;
  EXPECT_EQ(settle_route_splits(nullptr, state, nullptr, host, wide(1000)),
            CoreStatus::InvalidPhase);
  EXPECT_EQ(host.sticky, CoreStatus::InvalidPhase);
}

TEST(SplitScene, ChangeRecordsLayOverTheDeclarations) {
  const std::vector<SplitDeclaration> tree = {{kMailNode, 1, true, false, std::string("modal")}};
  // The unreadable 7a clears the entry id instead of keeping the old 1, and an attribute set to
  // nothing clears the container mark. Thread is not in the tree, so its change adds a second
  // declaration.
  const auto merged = merge_split_declarations(
      tree, {{SplitSceneChange::Kind::AttributeSet, kMailNode, kEntryChild, std::string("7a")},
             {SplitSceneChange::Kind::AttributeSet, kMailNode, kContainerChild, std::nullopt},
             {SplitSceneChange::Kind::PropertyChanged, kThreadNode, kPlaceholderProperty,
              std::string("placeholder")}});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_FALSE(merged[0].entry);
  EXPECT_FALSE(merged[0].container);
  // No change touched the presentation, so the declared word survives.
  EXPECT_EQ(merged[0].presentation, "modal");
  EXPECT_TRUE(merged[1].placeholder);
  // 2^25 points times 64 is 2^31, one past the largest 32-bit signed value, so the result stops at
  // 2147483647. One point less gives 2147483584, which still fits and must be exact.
  EXPECT_EQ(points_to_sixty_fourths(1u << 25), 2147483647);
  EXPECT_EQ(points_to_sixty_fourths((1u << 25) - 1), ((1 << 25) - 1) * 64);
}

}  // namespace
}  // namespace telso
