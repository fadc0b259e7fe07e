// The seams composed end to end. Each subsystem replaces one fake here with
// its real implementation and keeps this test passing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-data/request_evaluator.h"
#include "engine/core-engine/app_call_services.h"
#include "engine/core-engine/delivery/work_delivery.h"
#include "engine/core-engine/reply_identity.h"
#include "engine/core-engine/session_pump.h"
#include "engine/core-engine/session_services.h"
#include "engine/core-eval/link_body.h"
#include "engine/core-eval/machine_runner.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-links/build_links.h"
#include "engine/core-plan/core_host.h"
#include "engine/core-plan/forest/forest_state.h"
#include "engine/core-plan/run_turn.h"
#include "engine/core/journal/core_turn_steps.h"
#include "engine/core/journal/store_commit.h"
#include "engine/core/journal/undo_log.h"
#include "engine/core/layout_session/layout_reports.h"
#include "engine/core/scene_delta/scene_column.h"
#include "engine/core/store/core_store.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "engine/core/style_ir/style_writer.h"
#include "engine/services/data_work_services.h"
#include "engine/skeleton/fakes/fake_delivery_host.h"
#include "engine/skeleton/fakes/fake_engine_state_builder.h"
#include "engine/skeleton/fakes/fake_eval_host.h"
#include "engine/skeleton/fakes/fake_layout_store.h"
#include "engine/skeleton/fakes/fake_location_opener.h"
#include "engine/skeleton/fakes/fake_measurers.h"
#include "engine/skeleton/fakes/fake_session_dispatcher.h"
#include "layout/api/simple_inline_scope.h"
#include "layout/block/block_solver.h"
#include "layout/flex/flex_solver.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/layout_job.h"
#include "layout/tree/layout_store.h"
#include "layout/tree/session_drains.h"
#include "layout/tree/style_analysis.h"
#include "plan/testing/plan_builder.h"
#include "plan/value_codec.h"
#include "scene/session_publisher.h"


namespace telso {
namespace {

// Not zero, which is what an engine without a session id would be asked with, and kSession + 1
// serves as another session in the tests of wrong identities.
constexpr std::uint64_t kSession = 7;

// The reading a press carries as its input time. The fixture launches at 100, so a plan clock of
// 250 can have come just from an accepted press.
double fixed_clock() {
  return 250.0;
}

// The text comes with a length and lives in the session, where a later call may put another text
// in its place, so it is copied at once. Reading also takes the error: a second read without a new
// failure is empty.
std::string take_error(TelsoEngine* s) {
  std::size_t length = 0;
  const std::uint8_t* text = telso_clock_shown_error(s, &length);
  return std::string(reinterpret_cast<const char*>(text), length);
}

// Publication's names while the publication is a stand-in: a published
// number names the engine node of that index and generation.
struct ShownNames final : PublishedNames {
  std::optional<CoreNodeName> core_node(std::uint32_t number,
                                        std::uint32_t generation) const override {
    // Number and generation pass through unchanged, so a press aimed at node 3 of generation 1
    // reaches the core as exactly that node.
    return CoreNodeName{number, generation};
  }
  // No scene is offered from here. The tests put the scene they want into
  // publication.held_projection themselves.
  std::optional<SceneProjection> republish() override { return std::nullopt; }
  std::optional<std::uint32_t> resolve_target(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> published_number(CoreNodeName) const override {
    return std::nullopt;
  }
  std::vector<ScrollInsets> scroll_insets(std::uint32_t) const override { return {}; }
  std::uint64_t output_version() const override { return 0; }
  std::vector<ShownIdentifier> shown_identifiers() const override { return {}; }
};

// Also handed to the session services as the way to make a publisher, so the signature has to fit
// both uses. A failure is noted as a test failure and answered with null, which callers have to
// check.
std::unique_ptr<ScenePublisher> open_publisher(std::uint64_t session, std::uint32_t generation) {
  auto opened = open_session_publisher(session, generation, std::make_shared<ShownNames>());
  EXPECT_TRUE(opened.ok());
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// The scene the host aims at: root 1 holding node 3, a press target, at
// `x`.
SceneProjection shown_scene(float x = 0) {
  // Calls with different x differ in one field of one node, so the change between two such scenes
  // is a single record; the root stays the same.
  SceneProjection p;
  p.roots = {1};
  HeldNode root;
  root.children = {3};
  root.record.node = 1;
  root.record.generation = 1;
  HeldNode target;
  target.record.node = 3;
  target.record.generation = 1;
  target.record.flags = 0x1;
  target.record.x = x;
  target.record.width = 40;
  target.record.height = 20;
  p.nodes = {root, target};
  return p;
}

// Takes the session's revision of `scene` as the host does and
// acknowledges it.
void show(TelsoEngine* s, const SceneProjection& scene) {
  // Both settings are needed: without a requested frame the take answers null, even when the held
  // scene is new.
  from_handle(s)->publication.held_projection = scene;
  from_handle(s)->publication.frame_requested = true;
  TelsoRevision* revision = telso_clock_shown_take(s);
  // A failed ASSERT leaves this helper alone, not the calling test, which goes on with nothing
  // shown.
  ASSERT_NE(revision, nullptr);
  const TelsoRevisionHeader* header = telso_revision_header(revision);
  // The identity is copied out of the header, which belongs to the revision, so the revision is
  // released last.
  const TelsoRevisionIdentity applied{header->session, header->revision, header->generation, 0};
  EXPECT_EQ(telso_clock_shown_acknowledge_dialogs(s, &applied, nullptr, nullptr), 1);
  telso_revision_release(revision);
}

// The press handler's plan code, linked and run by the bytecode machine:
// the pressed node (parameter 0) is the value written into slot 0; the
// trapping handler negates it, which a number refuses.
LinkedCode press_code(bool trapping) {
  Assembler a;
  a.emit(Opcode::LoadParam, {Operand::u16(0)});
  // The parameter is a number and Not does not accept one, so this single instruction makes the
  // machine stop with a type mismatch while all else stays equal.
  if (trapping) a.emit(Opcode::Not);
  a.ret();
  const std::vector<std::uint8_t> body = a.finish();
  // The code names nothing that lies in a plan, so an empty one is enough to link it.
  Plan unused;
  auto linked = link_body(unused, body);
  EXPECT_TRUE(linked.ok());
  return linked.ok() ? std::move(linked).value() : LinkedCode{};
}

// A computed style of the given width and height in points.
ComputedStyle sized_style(float width, float height) {
  ComputedStyle s = default_computed_style();
  for (auto [key, v] : {std::pair<StyleKey, float>{1, width}, {2, height}}) {
    // Points become 1/64 units: 120 gives 7680. The value goes through a signed integer first,
    // because converting a negative float straight to an unsigned type is undefined.
    const StyleValue value{static_cast<std::uint8_t>(StyleKind::Length), 0, 0,
                           static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 64)), 0};
    EXPECT_EQ(set_computed_property(s, key, value, 16.0f), CoreStatus::Success);
  }
  return s;
}

// The primary record a press gives the pressed node.
struct Pressed final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<Pressed>(); }
};

// The input dispatcher's stand-in: an aimed press runs one turn whose body
// runs the press handler's code and writes its value into slot 0, or traps
// with the machine's error.
struct PressTurns final : SessionDispatcher {
  // The host may be null at first, since a session made by the C constructor has no core yet, but
  // it has to be set before the first press: the turn's body reaches the forest through it.
  explicit PressTurns(CoreHost* host) : host(host) {}

  Dispatched dispatch_input(Engine& session, const SessionEvent& event) override {
    // These checks tie the dispatcher to its callers: the session must have fixed_clock installed
    // as its live clock, and the press must be aimed at the first revision shown.
    EXPECT_EQ(event.targeted, 1);
    EXPECT_EQ(event.input_time, 250.0);
    const auto& aimed = std::get<input::Targeted>(event.input.payload);
    EXPECT_EQ(aimed.target_revision, 1u);
    EXPECT_EQ(aimed.target_generation, 1u);
    EXPECT_EQ(aimed.input->kind(), SessionInput::Kind::Press);
    // Kept in a member, so the turn's body can use it and the test can read which node was
    // pressed.
    node = std::get<input::Press>(aimed.input->payload).node;
    CoreState& core = *session.running->core;
    // The body captures locals by reference, which holds because run_turn has finished with it by
    // the time it returns the result.
    TurnResult result = run_turn(
        core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
          // While the input is handled the host offers the press's own reading as the event clock.
          EXPECT_EQ(downcast_core_host(c.core)->event_clock, event.input_time);
          fakes::FakeEvalHost plan_host;
          plan_host.params[0] = Value::number(node);
          RunOutcome run =
              evaluate_linked(trap ? trapping : writing, *session.running->plan, plan_host);
          TurnOutput out;
          if (run.status == EvalErrorKind::TypeMismatch) {
            // No slot write is made on this path. The body still goes on to change nodes below, so
            // the undo has something to take back.
            c.set_trap(CoreStatus::TypeMismatch);
          } else {
            EXPECT_EQ(run.status, EvalErrorKind::None);
            // The value the turn builds is charged to the session's forest.
            auto forest = host->list_forest.borrow_mut();
            (*forest)->reset_forest();
            // The forest was reset just before, so its charge after any number of presses is that
            // of the last value alone, 8 bytes for a number, and not a growing sum.
            EXPECT_TRUE((*forest)->charge_value_bytes(sizeof(double)));
            out.slot_writes.emplace(0, std::move(run.value));
          }
          // The press also shows the pressed node: its slot goes live
          // and its primary record is set, which the commit
          // publishes. A trapping press changes them all the same;
          // the undo takes them back.
          const CoreId pressed{node, 1};
          // Mounting belongs in the body: the turn has opened its layout session by then and has
          // not settled the layout yet.
          if (lay_out) mount_shown_nodes(c.core);
          EXPECT_EQ(write_node_slot(c.core, node,
                                    NodeSlot{NodeSlot::State::Live, 0, 0, 1, 0xFFFFFFFF, 0}),
                    CoreStatus::Success);
          c.core.demand.records.push_back({8, pressed, std::make_shared<Pressed>(), {}});
          return out;
        }));
    // A refused turn leaves the publication untouched: no frame is requested and the output
    // counter stays, so the host is not told to take anything.
    if (!result.ok()) {
      last_error = turn_error_debug(result.error());
      return {SessionStatus::CommitRefused, std::nullopt};
    }
    // The node number has made the whole way from the press through parameter 0 and the machine to
    // slot 0.
    EXPECT_EQ(result->slot_writes.at(0).as_number(), node);
    // The committed turn changed what the window shows.
    session.publication.frame_requested = true;
    ++session.publication.output_counter;
    return {SessionStatus::Accepted, core.journal.mark_depth};
  }
  ClockStepAnswer run_clock_step(Engine&, const ClockStep&) override {
    // next_due_timer always answers that nothing is due, so arriving here means the pump ran a
    // step without cause, and the test fails.
    ADD_FAILURE() << "nothing was due";
    return {};
  }
  std::optional<DueEntry> next_due_timer(Engine&, bool) override { return std::nullopt; }
  bool has_handler(Engine&, CoreNodeName, std::uint32_t) override { return false; }
  std::optional<FieldAttributes> field_attributes(const Engine&, std::uint32_t) override {
    return std::nullopt;
  }
  support::Status<std::string> settle_geometry(Engine&) override { return support::Unit{}; }
  SessionStatus navigate_to(Engine&, const std::string&) override {
    ADD_FAILURE() << "the fence did not move";
    return SessionStatus::Accepted;
  }
  SessionStatus resize_turn(Engine&, const ViewportUnits&, const KeyboardOverlap&) override {
    return SessionStatus::Accepted;
  }
  SessionStatus relayout_turn(Engine&) override { return SessionStatus::Accepted; }
  std::optional<ProjectedNode> project_node(const Engine&, std::uint32_t) override {
    return std::nullopt;
  }

  // Mounts root 1 (the viewport) holding node 2 (120 x 40 pt) and the
  // pressed node 3 (80 x 25 pt) on the session's layout driver; the turn's
  // settling flushes them.
  static void mount_shown_nodes(CoreState& core) {
    LayoutDriver& driver = *core.layout.driver;
    // The root goes first, since the other two name it as their parent, and it alone is given a
    // size, that of the viewport.
    EXPECT_FALSE(driver
                     .create_mount({1, 1}, std::nullopt, 0, default_computed_style(), "",
                                   LayoutDriver::RootSize{390 * 64, 844 * 64})
                     .failed);
    EXPECT_FALSE(
        driver.create_mount({2, 1}, CoreId{1, 1}, 0, sized_style(120, 40), "", std::nullopt)
            .failed);
    EXPECT_FALSE(
        driver.create_mount({3, 1}, CoreId{1, 1}, 0, sized_style(80, 25), "", std::nullopt).failed);
    // Mounting straight on the driver does not tell the seam, so it is marked by hand; otherwise
    // settling would see nothing to lay out.
    core.seam.dirty = true;
  }

  // Not owned. It is the host inside the session's core and must not be used once that session is
  // gone.
  CoreHost* host;
  // Both handlers are linked when the dispatcher is made, so a test switches between them by
  // setting trap alone.
  LinkedCode writing = press_code(false);
  LinkedCode trapping = press_code(true);
  bool trap = false;
  bool lay_out = false;  // the turn mounts the shown nodes for layout
  std::uint32_t node = 0;
  std::string last_error;
};

// Builds a booted session by hand, without the C constructor: the app and its plan, the running
// state, the publisher, the shown identity and last a first revision that is taken and
// acknowledged. Tests therefore start with revision 1 on screen and the next one published is 2.
class WalkingSkeleton : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PlanBuilder plan;
    plan.app_id = "skeleton.app";
    const std::vector<std::uint8_t> image = plan.bytes();
    app_ = telso_app_create(image.data(), image.size());
    // A fatal failure in SetUp keeps the test's body from running, so the tests need not check
    // these pointers again.
    ASSERT_NE(app_, nullptr);

    engine_.session_id = kSession;
    engine_.app = app_->shared;
    LaunchInputs inputs;
    inputs.plan = app_->shared->plan;
    // The viewport of 390 by 844 points, in 1/64 point.
    inputs.geometry.width = 390 * 64;
    inputs.geometry.height = 844 * 64;
    inputs.geometry.body_font_size = 17;
    inputs.launch_clock = 100;
    // The turns run over the core's real steps, the commit included, with
    // the core's store joined to the commit.
    builder_.steps = [](CoreState& core) -> std::unique_ptr<CoreTransaction> {
      // Each core that is built gets a store of its own, and it is in place before the steps are
      // made over that core.
      core.store = std::make_shared<CoreStoreParts>();
      return make_core_turn_steps(core);
    };
    // The session lays out through the real driver, the layout tree and
    // its solvers.
    builder_.layout_driver = [] { return std::make_unique<CoreLayoutDriver>(); };
    builder_.typography = std::make_shared<TypographyCell>();
    auto state = builder_.build(inputs);
    ASSERT_TRUE(state.ok());
    engine_.running = std::move(state).value();
    engine_.publication.publisher = open_publisher(kSession, engine_.generation);
    ASSERT_NE(engine_.publication.publisher, nullptr);
    // The host asks what the session shows and aims its inputs with it.
    TelsoShownIdentity* shown = telso_clock_shown_shown_identity(handle());
    ASSERT_NE(shown, nullptr);
    // The three fields are copied, so the object can be released here and each test can build the
    // identity it needs, a wrong one included.
    kShown = {shown->reply_identity, shown->session, shown->tag};
    telso_shown_identity_release(shown);
    // The node the presses aim at is shown: revision 1, acknowledged.
    show(handle(), shown_scene());
  }
  void TearDown() override { telso_app_destroy(app_); }

  // The engine is a member of the fixture, so this handle must not go to telso_clock_shown_free,
  // which is for sessions made on the heap.
  TelsoEngine* handle() { return to_handle(&engine_); }
  CoreState& core() { return *engine_.running->core; }

  ::TelsoApp* app_ = nullptr;
  ShownIdentity kShown;  // what the host holds
  fakes::FakeEngineStateBuilder builder_;
  Engine engine_;
};

TEST_F(WalkingSkeleton, PlanPressTurnAndRevision) {
  // The plan went through the state builder.
  ASSERT_EQ(builder_.calls.size(), 1u);
  EXPECT_EQ(engine_.running->plan->app_id, "skeleton.app");
  CoreHost* host = downcast_core_host(core());
  ASSERT_NE(host, nullptr);
  // The plan clock starts at the launch clock, which the accepted press below moves to 250.
  EXPECT_EQ(host->current_clock, 100);
  *host->list_forest.borrow_mut() =
      std::make_unique<SessionListForest>(std::make_shared<ForestDirectory>(), nullptr);

  // One press through the C interface into the ring.
  ASSERT_EQ(telso_clock_shown_live_clock(handle(), fixed_clock), 1);
  // Aims at node 3 as the first revision showed it; the dispatcher checks that the revision and
  // generation arrive as 1.
  const TelsoSceneTarget target{1, 3, 1};
  const TelsoShownIdentity identity{kShown.reply_identity, kShown.session, kShown.tag};
  // Neither 0 nor 1, so the check below shows that the call has written its answer.
  std::uint8_t queued = 9;
  // Two answers in one call: the return value says that nothing went wrong, queued says whether
  // the press went into the ring. A press that is merely ignored returns 1 with queued 0.
  ASSERT_EQ(telso_clock_shown_press(handle(), &target, &identity, &queued), 1);
  EXPECT_EQ(queued, 1);
  ASSERT_EQ(engine_.ring.size(), 1u);

  // The pump hands the aimed press to the dispatcher, whose turn commits
  // through the real runner over the fake core.
  PressTurns turns{host};
  turns.lay_out = true;
  // One call takes one event off the ring, runs its turn and writes the session's journal entry.
  ASSERT_EQ(pop_session_event(engine_, turns), SessionStatus::Accepted);
  EXPECT_EQ(turns.node, 3u);
  // The turn's settling laid the mounted nodes out through the session's
  // driver and published their rectangles on the seam: the block solver
  // stacks node 3 below node 2 at the root's left edge, and the root, of
  // auto height, fills the viewport's width and is as tall as the two
  // (40 + 25 pt).
  struct Rect {
    std::uint32_t node;
    std::int32_t x, y, width, height;
  };
  // Checked once after the first press and again after the trapped one, to show that the undo
  // leaves the published rectangles as they were. In 1/64 point the root is 24960 by 4160, and
  // node 3 starts at 2560.
  const auto expect_rectangles = [&] {
    for (const Rect& r : {Rect{1, 0, 0, 390 * 64, 65 * 64}, Rect{2, 0, 0, 120 * 64, 40 * 64},
                          Rect{3, 0, 40 * 64, 80 * 64, 25 * 64}}) {
      const SeamLayoutRecord* record = core().seam.record(r.node);
      ASSERT_NE(record, nullptr) << r.node;
      const NodeLayoutRecord& laid = record->last_result;
      EXPECT_EQ(laid.index, r.node);
      EXPECT_EQ(laid.generation, 1u) << r.node;
      EXPECT_EQ(laid.placed, 1) << r.node;
      EXPECT_EQ((std::array{laid.x, laid.y, laid.width, laid.height}),
                (std::array{r.x, r.y, r.width, r.height}))
          << r.node;
    }
  };
  expect_rectangles();
  // Settling has used up the mark that mounting set.
  EXPECT_FALSE(core().seam.dirty);
  // The nodes stay mounted from the committed turn, so the next press must not mount them a second
  // time.
  turns.lay_out = false;
  EXPECT_EQ(static_cast<SessionListForest&>(**host->list_forest.borrow_mut()).state().value_charge,
            sizeof(double));
  // The press's reading moved the plan clock once it was accepted; the
  // event clock lasts only while the input is handled.
  EXPECT_EQ(host->current_clock, 250.0);
  EXPECT_FALSE(host->event_clock.has_value());
  // The core's real steps ran it: one journal entry, closed with success.
  EXPECT_EQ(core().plan_state->turn_counter, 1u);
  // The commit published the pressed node.
  EXPECT_TRUE(scene_column_contains(core().scene.nodes, 3));
  const SceneChangeSet changes = take_scene_changes(core());
  // Nodes 1 and 2 were mounted for layout, but the turn gave neither of them a slot nor a record,
  // so the scene gains node 3 alone.
  EXPECT_EQ(changes.created, (std::vector<CoreId>{CoreId{3, 1}}));
  // Taking the changes empties them; a second take without a new commit finds none.
  EXPECT_TRUE(take_scene_changes(core()).empty());
  // The core keeps a journal of turns and the session one of inputs. Each press adds an entry to
  // both, whether its turn commits or not.
  ASSERT_EQ(core().journal.entries.size(), 1u);
  EXPECT_EQ(core().journal.entries[0].status, CoreStatus::Success);
  // Counts committed entries, not all of them: after the second press there are two entries and
  // this still reads 1.
  EXPECT_EQ(core().journal.committed_length, 1u);
  EXPECT_EQ(core().scene.version, 1u);
  ASSERT_EQ(engine_.journal.entries.size(), 1u);
  EXPECT_EQ(engine_.journal.entries[0].input.kind, 8u);
  EXPECT_EQ(engine_.journal.entries[0].status, SessionStatus::Accepted);
  EXPECT_TRUE(engine_.ring.empty());

  // A second press's turn traps and is undone.
  turns.trap = true;
  // The same target and identity serve again, because no newer revision has been shown since.
  ASSERT_EQ(telso_clock_shown_press(handle(), &target, &identity, &queued), 1);
  ASSERT_EQ(pop_session_event(engine_, turns), SessionStatus::CommitRefused);
  EXPECT_EQ(turns.last_error, "Refused(Fault(TypeMismatch))");
  EXPECT_EQ(core().plan_state->turn_counter, 1u);
  // The undo took the second press's writes back: the slot and record stand
  // as the first press committed them, and nothing new is to publish.
  EXPECT_EQ(core().node_slots.pages[0][3].generation, 1u);
  EXPECT_TRUE(take_scene_changes(core()).empty());
  expect_rectangles();
  ASSERT_EQ(core().journal.entries.size(), 2u);
  EXPECT_EQ(core().journal.entries[1].status, CoreStatus::TypeMismatch);
  // Entries are counted from 1 here: the failed turn is the second, which lies at index 1.
  EXPECT_EQ(core().last_failed_entry, 2u);
  EXPECT_EQ(core().journal.committed_length, 1u);
  EXPECT_EQ(core().scene.version, 1u);
  ASSERT_EQ(engine_.journal.entries.size(), 2u);
  EXPECT_EQ(engine_.journal.entries[1].status, SessionStatus::CommitRefused);
  // The ring is empty now, so the pump answers Idle without calling the dispatcher.
  EXPECT_EQ(pop_session_event(engine_, turns), SessionStatus::Idle);

  // The scene empties: a change against the acknowledged revision goes out
  // and the host acknowledges it.
  ScenePublisher& publisher = *engine_.publication.publisher;
  // Publishing straight through the publisher goes past the session, so the test sets the two
  // in-flight fields itself, as a take through the C interface would have done.
  auto published = publisher.publish_projection(nullptr, SceneProjection{});
  ASSERT_TRUE(published.ok());
  // The outer result says whether publishing worked, the inner optional whether there was a change
  // to send.
  ASSERT_TRUE(published->has_value());
  engine_.publication.revision_in_flight = true;
  engine_.publication.in_flight_revision = (*published)->header.revision;
  // The revision moves into the handle, which the test owns from here and has to release.
  TelsoRevision* revision = to_handle(std::move(**published));

  const TelsoRevisionHeader* header = telso_revision_header(revision);
  EXPECT_EQ(header->session, kSession);
  // Revision 1 was acknowledged in SetUp, so the new one is a difference on top of it: its base is
  // 1 and it is not whole.
  EXPECT_EQ(header->revision, 2u);
  EXPECT_EQ(header->base, 1u);
  EXPECT_EQ(header->generation, engine_.generation);
  EXPECT_EQ(header->schema, kSceneSchema);
  EXPECT_EQ(header->whole, 0u);
  EXPECT_EQ(header->roots, 0u);
  for (std::uint32_t table : {0u, 8u, 64u, 71u}) {
    // Set to something other than 0 before the call, so a count of 0 is known to have been written
    // by it.
    std::size_t count = 9;
    telso_revision_rows(revision, table, &count);
    EXPECT_EQ(count, 0u) << table;
  }
  std::size_t count = 9;
  // An emptied scene is sent as removals, one for node 1 and one for node 3, and not as rows of
  // the nodes themselves.
  telso_revision_rows(revision, 65, &count);
  EXPECT_EQ(count, 2u) << "both shown nodes removed";
  // No table has the id 67: the call answers null and still sets the count to 0.
  EXPECT_EQ(telso_revision_rows(revision, 67, &count), nullptr);
  EXPECT_EQ(count, 0u);

  const TelsoRevisionIdentity shown_revision{header->session, header->revision, header->generation,
                                             0};
  // Acknowledging clears the revision in flight and makes it the base for the next difference.
  ASSERT_EQ(telso_clock_shown_acknowledge_dialogs(handle(), &shown_revision, nullptr, nullptr), 1);
  EXPECT_FALSE(engine_.publication.revision_in_flight);
  EXPECT_EQ(engine_.publication.acknowledged_revision, 2u);
  // A repeated acknowledgement changes nothing.
  EXPECT_EQ(telso_clock_shown_acknowledge_dialogs(handle(), &shown_revision, nullptr, nullptr), 1);
  // Nothing is in flight any more, so a refusal is out of order.
  EXPECT_EQ(telso_clock_shown_refuse(handle(), &shown_revision), 0);
  EXPECT_EQ(take_error(handle()), "refusal OutOfOrder; refuse the revision in flight");
  // The session is checked: an acknowledgement meant for another one fails with a text and does
  // not count as a harmless repeat.
  const TelsoRevisionIdentity other{kSession + 1, 1, engine_.generation, 0};
  EXPECT_EQ(telso_clock_shown_acknowledge_dialogs(handle(), &other, nullptr, nullptr), 0);
  EXPECT_EQ(take_error(handle()),
            "dialog acknowledgement WrongSession; acknowledge the applied revision");
  telso_revision_release(revision);
  // Releasing null is allowed and does nothing.
  telso_revision_release(nullptr);
}

void count_release(void* context) {
  // The context is the counter the test passed to the constructor, so that integer has to outlive
  // the session.
  ++*static_cast<int*>(context);
}

// The same path as the host takes it: the session made by the C
// constructor from installed services, opened at its start URL, a press
// posted, run and turned into a whole revision that the host acknowledges.
TEST(WalkingSkeletonThroughTheConstructor, CreatePressRunTakeAcknowledgeFree) {
  testing::PlanBuilder plan;
  const std::vector<std::uint8_t> image = plan.bytes();
  ::TelsoApp* app = telso_app_create(image.data(), image.size());
  ASSERT_NE(app, nullptr);

  // No steps are set on this builder, so the core runs over the fake transaction, whose log is
  // read further down.
  auto builder = std::make_shared<fakes::FakeEngineStateBuilder>();
  // The host is filled in after the session exists, and before the first press needs it.
  auto turns = std::make_shared<PressTurns>(nullptr);
  auto opener = std::make_shared<fakes::FakeLocationOpener>();
  SessionServices services;
  services.state_builder = builder;
  services.dispatcher = turns;
  services.opener = opener;
  services.make_publisher = open_publisher;
  // The services are installed for the whole process. They have to be there before the session is
  // created and are taken out again at the end, so that other tests do not inherit them.
  install_session_services(services);

  int releases = 0;
  const char* start = "/inbox";
  // The URL is passed with its length, 6 bytes without the terminator, and the viewport in whole
  // points. The counter is the context for the callbacks: no wake callback is given, just the one
  // for release.
  TelsoEngine* s =
      telso_clock_shown_create_styled_in_app(app, kSession, 1, 0, fakes::fixed_advance_measure, 0,
                                             reinterpret_cast<const std::uint8_t*>(start), 6, 390,
                                             844, 17, &releases, nullptr, count_release);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(take_error(s), "");
  // The plan went through the state builder and the start URL through the
  // opener.
  ASSERT_EQ(builder->calls.size(), 1u);
  // The opener is called once, with the URL exactly as given.
  EXPECT_EQ(opener->opened, std::vector<std::string>{"/inbox"});
  std::size_t length = 0;
  const std::uint8_t* url = telso_clock_shown_url(s, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(url), length), "/inbox");
  turns->host = downcast_core_host(*from_handle(s)->running->core);
  ASSERT_NE(turns->host, nullptr);
  *turns->host->list_forest.borrow_mut() =
      std::make_unique<SessionListForest>(std::make_shared<ForestDirectory>(), nullptr);

  // Something must be shown before a press can be aimed at it; this makes revision 1 the
  // acknowledged one.
  show(s, shown_scene());
  TelsoShownIdentity* shown = telso_clock_shown_shown_identity(s);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(telso_clock_shown_live_clock(s, fixed_clock), 1);
  const TelsoSceneTarget target{1, 3, 1};
  std::uint8_t queued = 0;
  // The identity is handed on just as the session gave it, and released when the press has been
  // posted.
  ASSERT_EQ(telso_clock_shown_press(s, &target, shown, &queued), 1);
  EXPECT_EQ(queued, 1);
  telso_shown_identity_release(shown);

  std::uint8_t changed = 0;
  // Runs what is queued. It reports a change because the dispatcher's committed turn asked for a
  // frame.
  ASSERT_EQ(telso_clock_shown_run_shown(s, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(turns->node, 3u);
  // The last step of a good commit: the turn ended through the commit and not through the undo.
  EXPECT_EQ(builder->last_core->steps.back(), "journal_checked_end");

  // The turn moved the pressed node: the next revision is the change.
  from_handle(s)->publication.held_projection = shown_scene(8);
  // No frame is requested by hand this time: the press's turn did so when it committed.
  TelsoRevision* revision = telso_clock_shown_take(s);
  ASSERT_NE(revision, nullptr);
  const TelsoRevisionHeader* header = telso_revision_header(revision);
  EXPECT_EQ(header->session, kSession);
  EXPECT_EQ(header->revision, 2u);
  EXPECT_EQ(header->whole, 0u);
  std::size_t moved = 0;
  telso_revision_rows(revision, 0, &moved);
  // One row, for node 3, which moved from 0 to 8. The root did not change and is not sent again.
  EXPECT_EQ(moved, 1u);
  // One revision at a time.
  EXPECT_EQ(telso_clock_shown_take(s), nullptr);
  const TelsoRevisionIdentity applied{header->session, header->revision, header->generation, 0};
  EXPECT_EQ(telso_clock_shown_acknowledge_dialogs(s, &applied, nullptr, nullptr), 1);
  EXPECT_EQ(from_handle(s)->publication.acknowledged_revision, header->revision);
  telso_revision_release(revision);

  // The context is not given back while the session lives; freeing the session releases it exactly
  // once.
  EXPECT_EQ(releases, 0);
  telso_clock_shown_free(s);
  EXPECT_EQ(releases, 1);
  install_session_services({});
  telso_app_destroy(app);
}

TEST_F(WalkingSkeleton, ARefusedRevisionOwesAWholeSnapshot) {
  ScenePublisher& publisher = *engine_.publication.publisher;
  // The same first move as an ordinary change: the empty scene goes out as revision 2, and the
  // test marks it as in flight by hand.
  auto published = publisher.publish_projection(nullptr, SceneProjection{});
  ASSERT_TRUE(published.ok() && published->has_value());
  engine_.publication.revision_in_flight = true;
  engine_.publication.in_flight_revision = (*published)->header.revision;
  EXPECT_EQ((*published)->header.revision, 2u);
  // Right session and revision but the wrong generation: the refusal is turned down and the
  // revision stays in flight, so the correct one below still finds it.
  const TelsoRevisionIdentity stale{kSession, 2, engine_.generation + 1, 0};
  EXPECT_EQ(telso_clock_shown_refuse(handle(), &stale), 0);
  EXPECT_EQ(take_error(handle()), "refusal StaleGeneration; refuse the revision in flight");
  const TelsoRevisionIdentity identity{kSession, 2, engine_.generation, 0};
  ASSERT_EQ(telso_clock_shown_refuse(handle(), &identity), 1);
  // The mark remembers that the host is missing a change, so a difference on top of what was
  // refused would not do.
  EXPECT_TRUE(engine_.publication.refusal_mark);
  EXPECT_FALSE(engine_.publication.revision_in_flight);
  // The scene is the same empty one as before, yet it is sent, and whole. The refused number 2 is
  // not used again.
  auto again = publisher.publish_projection(nullptr, SceneProjection{});
  ASSERT_TRUE(again.ok() && again->has_value());
  EXPECT_TRUE((*again)->is_whole());
  EXPECT_EQ((*again)->header.revision, 3u);
}

TEST_F(WalkingSkeleton, PressesAimedElsewhereAreIgnoredAndAFullRingRefuses) {
  const TelsoSceneTarget target{1, 3, 1};
  std::uint8_t queued = 9;
  const TelsoShownIdentity other_session{kShown.reply_identity, kSession + 1, kShown.tag};
  // A press made for another session, or with an outdated reply identity, is dropped without an
  // error: the call answers 1 and nothing is queued.
  EXPECT_EQ(telso_clock_shown_press(handle(), &target, &other_session, &queued), 1);
  EXPECT_EQ(queued, 0);
  const TelsoShownIdentity stale{kShown.reply_identity + 1, kSession, kShown.tag};
  EXPECT_EQ(telso_clock_shown_press(handle(), &target, &stale, &queued), 1);
  EXPECT_EQ(queued, 0);
  EXPECT_TRUE(engine_.ring.empty());

  const TelsoShownIdentity identity{kShown.reply_identity, kShown.session, kShown.tag};
  // Fills the ring to its last place, after which each further input has to be refused and not
  // push out an older one.
  for (std::size_t i = 0; i < EventRing::kCapacity; ++i) {
    ASSERT_EQ(telso_clock_shown_press(handle(), &target, &identity, &queued), 1);
  }
  EXPECT_EQ(telso_clock_shown_press(handle(), &target, &identity, &queued), 0);
  EXPECT_EQ(queued, 0);
  // Going back uses the same ring, so it is refused too, with the same advice to retry.
  EXPECT_EQ(telso_clock_shown_back(handle()), 0);
  std::size_t length = 0;
  const std::uint8_t* text = telso_clock_shown_error(handle(), &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length),
            "post QueueFull; retry input when the queue has room");
  // Taking out a single event makes room for a single press.
  engine_.ring.pop();
  EXPECT_EQ(telso_clock_shown_press(handle(), &target, &identity, &queued), 1);
  // With no error to tell, the text is empty but not null: it points at the session's slot for
  // returned texts.
  EXPECT_EQ(telso_clock_shown_error(handle(), &length),
            reinterpret_cast<const std::uint8_t*>(engine_.returned_text.data()));
  EXPECT_EQ(length, 0u);
}

TEST_F(WalkingSkeleton, TextAndSubmitInputs) {
  // The scene on screen has no node 4. Posting does not look for it, so these inputs are queued
  // all the same; what matters at this point is the identity.
  const TelsoSceneTarget target{1, 4, 2};
  const TelsoShownIdentity identity{kShown.reply_identity, kShown.session, kShown.tag};
  std::uint8_t queued = 9;

  // Submitting is refused until the host has installed it, and queued keeps out of the ring what
  // no one would handle.
  EXPECT_EQ(telso_clock_shown_submit(handle(), &target, &identity, &queued), 0);
  EXPECT_EQ(take_error(handle()), "post shown AppRefused; check the displayed target and queue");
  ASSERT_EQ(telso_clock_shown_install_field_submit(handle()), 1);
  ASSERT_EQ(telso_clock_shown_submit(handle(), &target, &identity, &queued), 1);
  EXPECT_EQ(queued, 1);

  // The byte 0xff cannot occur in UTF-8. The text is checked before anything is queued, and the
  // error names the first bad byte, at index 1.
  const std::uint8_t bad[] = {'a', 0xff};
  EXPECT_EQ(telso_clock_shown_text(handle(), &target, &identity, bad, 2, &queued), 0);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(take_error(handle()), "invalid utf-8 sequence of 1 bytes from index 1");
  const std::uint8_t word[] = {'h', 'i'};
  // The text is given by its length and needs no terminator.
  ASSERT_EQ(telso_clock_shown_text(handle(), &target, &identity, word, 2, &queued), 1);

  // Just the two good calls are here, oldest first; the early submit and the malformed text left
  // nothing behind.
  ASSERT_EQ(engine_.ring.size(), 2u);
  // The popped event has to stay alive while the references into its payload are used.
  auto submit = engine_.ring.pop();
  const auto& aimed = std::get<input::Targeted>(submit->input.payload);
  EXPECT_EQ(std::get<input::Submit>(aimed.input->payload).target, (SceneTarget{1, 4, 2}));
  auto text = engine_.ring.pop();
  const auto& typed =
      std::get<input::Text>(std::get<input::Targeted>(text->input.payload).input->payload);
  EXPECT_EQ(typed.text, "hi");
  EXPECT_EQ(typed.node, 4u);
  // Without a live clock an input carries no reading the session does not hold.
  EXPECT_FALSE(text->input_time);
}

TEST_F(WalkingSkeleton, TheShownIdentityIsMadeOnce) {
  EXPECT_EQ(kShown.session, kSession);
  EXPECT_NE(kShown.reply_identity, 0u);
  // The upper 12 bits of the tag hold 1, so the tag is at least 2 to the power 52 and below 2 to
  // the power 53.
  EXPECT_EQ(kShown.tag >> 52, 1u);
  // Asking again gives the same identity, although the first object was released in SetUp:
  // releasing ends the object, not the identity.
  TelsoShownIdentity* again = telso_clock_shown_shown_identity(handle());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->reply_identity, kShown.reply_identity);
  EXPECT_EQ(again->tag, kShown.tag);
  telso_shown_identity_release(again);
  // An engine without a running state has nothing to show, so it answers null.
  Engine unbooted;
  EXPECT_EQ(telso_clock_shown_shown_identity(to_handle(&unbooted)), nullptr);
}

TEST_F(WalkingSkeleton, SessionOptions) {
  const std::uint32_t nodes[] = {4, 9};
  // Each call replaces the whole list. Null with a count of 0 is therefore the way to clear it.
  telso_clock_shown_set_presented_dialogs(handle(), nodes, 2);
  EXPECT_EQ(engine_.options.presented_dialogs, (std::vector<std::uint32_t>{4, 9}));
  telso_clock_shown_set_presented_dialogs(handle(), nullptr, 0);
  EXPECT_TRUE(engine_.options.presented_dialogs.empty());
  telso_clock_shown_scroll_interactive(handle(), 0x100);  // only the low byte counts
  EXPECT_FALSE(engine_.options.interactive_scroll);
  telso_clock_shown_scroll_interactive(handle(), 1);
  EXPECT_TRUE(engine_.options.interactive_scroll);
  engine_.native_decision = {77, 3, 1, 1, 0};
  TelsoNativeDecision d{};
  // The decision is copied into the caller's record and the session keeps no hold on it.
  ASSERT_EQ(telso_clock_shown_native_decision(handle(), &d), 1);
  EXPECT_EQ(d.word, 77u);
  EXPECT_EQ(d.flag, 1u);
  EXPECT_EQ(telso_clock_shown_install_field_policy(handle()), 1);
  EXPECT_EQ(telso_clock_shown_install_hover_receiver(handle()), 1);
  EXPECT_TRUE(engine_.options.field_policy && engine_.options.hover_receiver);
  // Each install also switches on what publication reads for it.
  EXPECT_TRUE(engine_.publication.options.press_handler_scan);
  EXPECT_TRUE(engine_.publication.options.hover_tracking);
  // Installing one ability does not switch on another's tracking: the submit handler was not
  // installed here.
  EXPECT_FALSE(engine_.publication.options.submit_tracking);
}

TEST_F(WalkingSkeleton, WindowIntentsAreTakenOldestFirst) {
  // The four intents cover the cases of a target: a real one, an empty one, none because the
  // window closes, and none at all. Their epochs let the test tell which one was taken.
  engine_.window_intents.push_back({"/a", "side", 4, true});
  engine_.window_intents.push_back({"/b", "", 4, false});
  WindowIntent close;
  close.kind = WindowIntentKind::Close;
  close.close_at_once = true;
  close.fence_epoch = 5;
  engine_.window_intents.push_back(close);
  engine_.window_intents.push_back({"/c", std::nullopt, 6, false});

  const std::uint8_t* location = nullptr;
  const std::uint8_t* target = nullptr;
  std::size_t location_length = 9, target_length = 9;
  std::uint8_t flag = 9;
  std::uint64_t epoch = 9;
  // Each call writes into the same variables, so what is left from the intent before would show up
  // if a field were not written.
  auto take = [&] {
    return telso_clock_shown_take_window_intent(handle(), &location, &location_length, &target,
                                                &target_length, &flag, &epoch);
  };
  auto text = [](const std::uint8_t* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  };
  // The return value tells the kind: 1 to open, 2 to close, 0 when nothing is left.
  ASSERT_EQ(take(), 1);
  EXPECT_EQ(text(location, location_length), "/a");
  EXPECT_EQ(text(target, target_length), "side");
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(epoch, 4u);
  // An empty target reads as no target.
  ASSERT_EQ(take(), 1);
  EXPECT_EQ(text(location, location_length), "/b");
  EXPECT_EQ(target, nullptr);
  EXPECT_EQ(target_length, 0u);
  // A closing intent has no location; the flag carries close_at_once and the epoch is its
  // fence_epoch.
  ASSERT_EQ(take(), 2);
  EXPECT_EQ(location, nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(epoch, 5u);
  // With every out-parameter null one intent still goes.
  EXPECT_EQ(telso_clock_shown_take_window_intent(handle(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr),
            1);
  // The call with null parameters used up "/c". With nothing left, the epoch is still written, as
  // 0.
  EXPECT_EQ(take(), 0);
  EXPECT_EQ(epoch, 0u);

  Engine unbooted;
  // An engine that did not boot answers 0 and keeps its intent in the queue.
  unbooted.window_intents.push_back({"/a", std::nullopt, 0, false});
  EXPECT_EQ(telso_clock_shown_take_window_intent(to_handle(&unbooted), nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(unbooted.window_intents.size(), 1u);
}

namespace {
void collect(void* context, std::uint32_t kind, std::uint32_t argument) {
  // Called once for each item, so the items of several commands end up in one flat list; where one
  // command ends is no longer visible.
  static_cast<std::vector<HostCommandItem>*>(context)->push_back({kind, argument});
}
bool same_items(const std::vector<HostCommandItem>& a, const std::vector<HostCommandItem>& b) {
  // With both ends given, std::equal also compares the lengths, so a list that is a mere beginning
  // of the other does not pass.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const HostCommandItem& x, const HostCommandItem& y) {
                      return x.kind == y.kind && x.argument == y.argument;
                    });
}
}  // namespace

TEST_F(WalkingSkeleton, HostCommandsWaitForTheRevisionInFlight) {
  // One command of three items and one of a single item, so that counting commands and counting
  // items give different numbers.
  const HostCommand share{{{10, 4}, {11, 84}, {15, 1}}};
  const HostCommand blur{{{3, 0}}};
  engine_.host_commands = {share, blur};
  std::vector<HostCommandItem> got;
  engine_.publication.revision_in_flight = true;
  // While a revision is in flight nothing is handed out, and the commands stay queued for the take
  // that follows.
  EXPECT_EQ(telso_clock_shown_take_host_commands(handle(), &got, collect), 0u);
  EXPECT_TRUE(got.empty());

  engine_.publication.revision_in_flight = false;
  // The answer counts commands, not items.
  EXPECT_EQ(telso_session_take_host_commands(handle(), &got, collect), 2u);
  EXPECT_TRUE(same_items(got, {{10, 4}, {11, 84}, {15, 1}, {3, 0}}));
  EXPECT_TRUE(engine_.host_commands.empty());

  // Held commands come first, and only for their own revision.
  const TelsoRevisionIdentity mine{kSession, 7, engine_.generation, 0};
  const TelsoRevisionIdentity other{kSession, 8, engine_.generation, 0};
  // These commands are bound to revision 7.
  engine_.publication.held_commands_identity = {kSession, 7, engine_.generation, 0};
  engine_.publication.held_host_commands = {blur};
  engine_.host_commands = {HostCommand{{{8, 0}}}};
  got.clear();
  // Revision 8 does not match, so just the queued command goes out and the held one stays for the
  // right acknowledgement.
  EXPECT_EQ(telso_clock_shown_acknowledge_host_commands(handle(), &other, &got, collect), 1u);
  EXPECT_TRUE(same_items(got, {{8, 0}}));
  got.clear();
  engine_.host_commands = {HostCommand{{{8, 0}}}};
  // Now the held command goes first and the queued one after it, both in one call and both
  // counted.
  EXPECT_EQ(telso_session_acknowledge_host_commands(handle(), &mine, &got, collect), 2u);
  EXPECT_TRUE(same_items(got, {{3, 0}, {8, 0}}));
  EXPECT_TRUE(engine_.publication.held_host_commands.empty());

  // A null callback drops them; a null identity or session takes nothing.
  engine_.host_commands = {blur};
  EXPECT_EQ(telso_clock_shown_acknowledge_host_commands(handle(), nullptr, &got, collect), 0u);
  EXPECT_EQ(telso_clock_shown_take_host_commands(nullptr, &got, collect), 0u);
  // The two calls before took nothing, so the command is still there. Without a callback it is
  // counted and dropped.
  EXPECT_EQ(telso_clock_shown_take_host_commands(handle(), nullptr, nullptr), 1u);
  EXPECT_TRUE(engine_.host_commands.empty());
}

TEST_F(WalkingSkeleton, TheLocationTextSharesTheReturnedSlot) {
  engine_.location.current_url = "/inbox";
  std::size_t length = 0;
  // Reading the location must not leave an error behind, although its text is returned through the
  // same slot as the error texts.
  const std::uint8_t* url = telso_clock_shown_url(handle(), &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(url), length), "/inbox");
  EXPECT_EQ(engine_.pending_error, "");  // nothing recorded
  Engine unbooted;
  unbooted.location.current_url = "/inbox";
  // An engine that did not boot gives an empty text, even with a URL in its record.
  telso_clock_shown_url(to_handle(&unbooted), &length);
  EXPECT_EQ(length, 0u);
}

TEST_F(WalkingSkeleton, TakeHandsOutOneRevisionAtATime) {
  // An error from earlier has to outlive a take that had nothing to do.
  engine_.pending_error = "earlier";
  EXPECT_EQ(telso_clock_shown_take(handle()), nullptr);  // nothing requested
  EXPECT_EQ(engine_.pending_error, "earlier");

  // A frame of the same scene builds nothing.
  engine_.publication.frame_requested = true;
  // The held scene is still the one acknowledged in SetUp, so there is no difference to send and
  // nothing goes in flight.
  EXPECT_EQ(telso_clock_shown_take(handle()), nullptr);
  engine_.publication.frame_requested = true;
  engine_.publication.held_projection = shown_scene(4);
  // Node 3 moved to 4, which gives a difference. Taking it uses up the request and records the
  // revision as in flight.
  TelsoRevision* revision = telso_clock_shown_take(handle());
  ASSERT_NE(revision, nullptr);
  const TelsoRevisionHeader* header = telso_revision_header(revision);
  EXPECT_EQ(header->whole, 0u);
  EXPECT_TRUE(engine_.publication.revision_in_flight);
  EXPECT_EQ(engine_.publication.in_flight_revision, header->revision);
  EXPECT_FALSE(engine_.publication.frame_requested);

  engine_.publication.frame_requested = true;
  // A new request does not help while the host still owes an answer for the last revision.
  EXPECT_EQ(telso_clock_shown_take(handle()), nullptr);  // still in flight

  const TelsoRevisionIdentity identity{header->session, header->revision, header->generation, 0};
  // The identity was copied before, so the revision can be released right after it was refused.
  ASSERT_EQ(telso_clock_shown_refuse(handle(), &identity), 1);
  telso_revision_release(revision);
  // After a refusal a whole revision is owed.
  revision = telso_clock_shown_take(handle());
  ASSERT_NE(revision, nullptr);
  EXPECT_EQ(telso_revision_header(revision)->whole, 1u);
  telso_revision_release(revision);

  Engine unbooted;
  unbooted.publication.frame_requested = true;
  EXPECT_EQ(telso_clock_shown_take(to_handle(&unbooted)), nullptr);
  // Here the null has a reason the host can read, unlike the nulls above for having nothing to
  // send.
  EXPECT_EQ(unbooted.pending_error, "session did not boot; recreate it with a valid plan");
}

TEST_F(WalkingSkeleton, ImageSizesCheckTheirArgumentsFirst) {
  // Six bytes: five of a proper name and one that is not UTF-8, so a record of length 5 is good
  // and one of length 6 is not.
  const std::string arena = "a.png\xff";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(arena.data());
  auto record = [&](std::uint32_t offset, std::uint32_t length, float w = 10, float h = 5) {
    return TelsoSceneNaturalImageSize{kSession, 1, 4, 1, w, h, offset, length};
  };
  auto error = [&] {
    std::size_t n = 0;
    const std::uint8_t* t = telso_clock_shown_error(handle(), &n);
    return std::string(reinterpret_cast<const char*>(t), n);
  };
  // No records at all is a valid report, even with null for both arrays.
  EXPECT_EQ(telso_clock_shown_image_sizes(handle(), nullptr, 0, nullptr, 0), 1);

  const std::string missing =
      "image size records and source arena must be present; report the shown source";
  const std::string outside =
      "image size source is outside its UTF-8 arena; report the shown source";
  const TelsoSceneNaturalImageSize good = record(0, 5);
  // Each case passes two records, of which the first is good. One bad record is thus enough to
  // fail the call, wherever it stands.
  struct Case {
    bool records;
    const std::uint8_t* arena;
    TelsoSceneNaturalImageSize second;
    std::string text;
  };
  const std::string refused = "image sizes AppRefused; report the shown source";
  const Case cases[] = {
      {false, bytes, good, missing},
      {true, nullptr, good, missing},
      {true, bytes, record(0, 7), outside},  // past the arena
      {true, bytes, record(7, 0), outside},  // starts past it
      {true, bytes, record(0, 6), outside},  // not UTF-8
      {true, bytes, record(0, 5, -1, 5), refused},
      {true, bytes, record(0, 0), refused},  // a size without a source
  };
  for (const Case& c : cases) {
    const TelsoSceneNaturalImageSize pair[] = {good, c.second};
    EXPECT_EQ(telso_clock_shown_image_sizes(handle(), c.records ? pair : nullptr, 2, c.arena, 6), 0)
        << c.text;
    EXPECT_EQ(error(), c.text);
  }
  // A withdrawal without a source, and a record of another session, are no
  // failures.
  const TelsoSceneNaturalImageSize fine[] = {good, record(0, 0, 0, 0)};
  EXPECT_EQ(telso_clock_shown_image_sizes(handle(), fine, 2, bytes, 6), 1);
  TelsoSceneNaturalImageSize foreign = good;
  foreign.session = kSession + 1;
  EXPECT_EQ(telso_clock_shown_image_sizes(handle(), &foreign, 1, bytes, 6), 1);
  // Each earlier error was taken when it was read, so an empty text shows that the last two calls
  // added none.
  EXPECT_EQ(error(), "");
}

// The plan's resource bodies run by the bytecode machine while the book
// prepares a request.
struct MachineEvaluator final : RequestEvaluator {
  // The plan is held by reference, so it has to outlive the evaluator.
  explicit MachineEvaluator(const Plan& plan) : plan(plan) {}
  support::Result<Value, CoreStatus> evaluate(const LinkedCode& body, const Value*) override {
    fakes::FakeEvalHost host;
    RunOutcome run = evaluate_linked(body, plan, host);
    // Whatever the machine failed with, the caller is told TypeMismatch.
    if (run.status != EvalErrorKind::None) return support::Err{CoreStatus::TypeMismatch};
    return std::move(run.value);
  }
  const Plan& plan;
};

TEST(WalkingSkeletonDataBook, ABookLinkedFromThePlanAsksAndIsAnswered) {
  // A plan with one application-call resource "profile" of one Number
  // argument, whose body the machine runs.
  testing::PlanBuilder plan;
  plan.app_id = "skeleton.app";
  // The first type row, so the zeros used as a type further down refer to it: in the parameter,
  // the source and the resource.
  TypeRow number;
  number.kind = 0;
  number.name = plan.text("Number");
  plan.tables.types.push_back(number);
  plan.tables.source_params.push_back(SourceParamRow{0});
  SourceRow source;
  source.name = plan.text("profile");
  // A range is a start and a count: one parameter, from row 0. The resource's args below follow
  // the same rule.
  source.params = RowRange{0, 1};
  source.ty = 0;
  plan.tables.sources.push_back(source);
  // The argument is not stored as a number but as a small body of code that yields 5, which is
  // what the evaluator runs later.
  plan.tables.args.push_back(ArgRow{plan.constant_body(5)});
  ResourceRow resource;
  resource.name = plan.text("profile");
  resource.source = plan.text("profile");
  resource.args = RowRange{0, 1};
  resource.ty = 0;
  plan.tables.resources.push_back(resource);
  // The tables have to be complete by now, since the image is made from them as they stand.
  const std::vector<std::uint8_t> image = plan.bytes();
  ::TelsoApp* app = telso_app_create(image.data(), image.size());
  ASSERT_NE(app, nullptr);
  SharedPlan shared = app->shared->plan;

  fakes::FakeEngineStateBuilder builder;
  builder.steps = [](CoreState& core) -> std::unique_ptr<CoreTransaction> {
    core.store = std::make_shared<CoreStoreParts>();
    return make_core_turn_steps(core);
  };
  LaunchInputs inputs;
  inputs.plan = shared;
  auto state = builder.build(inputs);
  ASSERT_TRUE(state.ok());
  Engine engine;
  engine.session_id = kSession;
  engine.running = std::move(state).value();
  CoreState& core = *engine.running->core;
  CoreHost* host = downcast_core_host(core);

  // The real book, linked through the links record.
  ContractLinks links = build_contract_links({}, false);
  ASSERT_TRUE(links.data_links.link_data_book);
  DataBookLinkInput link_input;
  // The book links bodies through this function. It takes the plan by reference, so the local has
  // to stay alive for as long as the book may link.
  link_input.link_code =
      [&shared](
          CodeRange range) -> support::Result<std::shared_ptr<const LinkedCode>, std::string> {
    // A body is a stretch of the plan's one code buffer, given by offset and length; it is viewed
    // here and not copied.
    std::span<const std::uint8_t> bytes(shared->code.data() + range.offset, range.length);
    auto linked = link_body(*shared, bytes);
    if (!linked.ok()) return support::Err{std::move(linked).error()};
    return std::make_shared<const LinkedCode>(std::move(linked).value());
  };
  // The input is moved in, so the book has the function from here on.
  LinkedDataBook linked = links.data_links.link_data_book(shared, std::move(link_input));
  ASSERT_TRUE(linked.ok()) << linked.error();
  host->data_book = std::move(linked).value();
  DataBook& book = *host->data_book;

  // The services a program installs: the pumps' book over the real book,
  // with one table of work records.
  std::shared_ptr<DataWorkServices> services = install_data_work_services(nullptr);
  // The book the pumps use is found through the installed services, and the check below makes sure
  // it is the one these services made.
  std::shared_ptr<AppCallBook> pumps_book = app_call_services().book;
  ASSERT_EQ(pumps_book, services->book());
  engine.dispatcher = std::make_shared<fakes::FakeSessionDispatcher>();

  // A turn asks for the resource; its work leaves after the commit.
  TurnResult asked = run_turn(
      core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext&) {
        MachineEvaluator evaluator(*shared);
        TurnRequests requests;
        // Resource 0 is prepared by running its argument body, which gives the 5 seen in the
        // outgoing call.
        requests.emplace(0, book.prepare_resource_request(0, evaluator, 0, std::nullopt));
        TurnOutput out;
        // Preparing takes the work record from the pool while the turn can still fail. The
        // prepared work leaves through the turn's output, so nothing is sent before the commit.
        auto work = book.prepare_work(*shared, services->records(), nullptr, std::move(requests));
        EXPECT_TRUE(work.ok());
        out.prepared_work = std::move(work).value();
        return out;
      }));
  ASSERT_TRUE(asked.ok());
  // Only after the turn has succeeded is the work handed to the book, which makes the call
  // available to the pump.
  book.complete_work(std::move(asked->prepared_work), host->current_clock);
  EXPECT_EQ(services->records().live(), 1u);
  std::vector<OutgoingCall> calls = pumps_book->take_outgoing_app_calls(engine);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call.name, "profile");
  std::vector<std::uint8_t> five;
  // Arguments travel as one encoded list, even when there is just a single one.
  encode_value(Value::list({Value::number(5)}), five);
  EXPECT_EQ(calls[0].call.arguments, five);

  // The answer comes back through the pumps' book, in its own turn, into
  // the session's journal and records.
  ShownIdentity shown = shown_identity(engine);
  // The completion repeats the work and its ticket as they were issued, together with the
  // session's identity, so the answer can be matched to this session and this call.
  AppCallCompletion completion;
  completion.header.work = calls[0].work;
  completion.header.ticket = completion.header.ticket_again = calls[0].work.ticket;
  completion.header.session = kSession;
  completion.header.tag = shown.tag;
  completion.header.reply_identity = shown.reply_identity;
  std::vector<std::uint8_t> answer;
  encode_value(Value::number(42), answer);
  // The answer is an encoded value, in the same form as the arguments.
  completion.outcome = answer;
  pumps_book->deliver_app_answer(engine, completion);
  // Delivering the answer settles the ticket, so the same work cannot be answered twice.
  EXPECT_EQ(book.classify_ticket(calls[0].work), TicketClass::Retired);
  ASSERT_EQ(engine.journal.entries.size(), 1u);
  EXPECT_EQ(engine.journal.entries[0].input.kind, kJournalDeliveryKind);
  EXPECT_EQ(engine.journal.entries[0].input.ticket, completion.header.ticket);
  EXPECT_EQ(static_cast<int>(engine.journal.entries[0].status), 0);
  EXPECT_EQ(engine.deliveries.answers, 1u);
  // The same answer once more: it gets a journal entry of its own, but with the status Retired.
  pumps_book->deliver_app_answer(engine, completion);
  ASSERT_EQ(engine.journal.entries.size(), 2u);
  // The two statuses are of different enum types, so they are compared as numbers.
  EXPECT_EQ(static_cast<int>(engine.journal.entries[1].status),
            static_cast<int>(DeliveryStatus::Retired));
  // The services are shared by the whole process, so they are taken out again for the tests that
  // follow.
  install_app_call_services({});
  telso_app_destroy(app);
}

TEST(ArmedDeadline, TheSameArmingIgnoresDueTimes) {
  const TelsoArmedDeadline a{1, 2, 3, 10.0, 9.0, 0.5, 4};
  TelsoArmedDeadline b = a;
  // The times may differ between two reports of one timer, so deadline and tolerance do not count
  // in the comparison.
  b.deadline = 11.0;
  b.tolerance = 0.1;
  EXPECT_EQ(telso_armed_deadline_same(&a, &b), 1);
  // Each of the four identity fields is changed alone; one difference is enough to make it another
  // arming.
  for (auto field : {&TelsoArmedDeadline::reply_identity, &TelsoArmedDeadline::session,
                     &TelsoArmedDeadline::tag, &TelsoArmedDeadline::arm_identity}) {
    TelsoArmedDeadline c = a;
    c.*field += 1;
    EXPECT_EQ(telso_armed_deadline_same(&a, &c), 0);
  }
}

TEST(UnbootedSession, OptionsNeedABootedSession) {
  // Made with new because telso_clock_shown_free takes the session over at the end of the test.
  auto* engine = new Engine;
  TelsoEngine* s = to_handle(engine);
  // The install answers 0 and leaves the option off. The setter without a return value below is
  // just as careful: it changes nothing.
  EXPECT_EQ(telso_clock_shown_install_field_submit(s), 0);
  EXPECT_FALSE(engine->options.field_submit);
  TelsoNativeDecision d{};
  EXPECT_EQ(telso_clock_shown_native_decision(s, &d), 0);
  telso_clock_shown_scroll_interactive(s, 1);
  EXPECT_FALSE(engine->options.interactive_scroll);
  telso_clock_shown_free(s);
  // Freeing null is allowed.
  telso_clock_shown_free(nullptr);
}

TEST(UnbootedSession, ExportsFailWithTheBootTextThenTheFixedOne) {
  Engine engine;
  // What went wrong at boot is already waiting here when the first export is called.
  engine.pending_error = "Refusal { reason: UnknownRoute, detail: \"/x\", fix: \"add it\" }";
  TelsoEngine* s = to_handle(&engine);
  // The failing call does not write over the waiting boot error, so the host learns the real cause
  // first.
  EXPECT_EQ(telso_clock_shown_back(s), 0);
  std::size_t length = 0;
  const std::uint8_t* text = telso_clock_shown_error(s, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length),
            "Refusal { reason: UnknownRoute, detail: \"/x\", fix: \"add it\" }");
  // Reading took the boot text, so the next failure falls back to the fixed sentence.
  EXPECT_EQ(telso_clock_shown_back(s), 0);
  text = telso_clock_shown_error(s, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length),
            "session did not boot; recreate it with a valid plan");
}

TEST(UnbootedSession, PressFailsThroughAccess) {
  Engine engine;
  const TelsoSceneTarget target{1, 3, 1};
  const TelsoShownIdentity identity{1, 0, 0};
  std::uint8_t queued = 9;
  EXPECT_EQ(telso_clock_shown_press(to_handle(&engine), &target, &identity, &queued), 0);
  // The answer is written even on failure, so a host that looks just at queued is not misled by an
  // old value.
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(engine.pending_error, "session did not boot; recreate it with a valid plan");
}

// The solvers read the real layout tree through its view: a session's
// mutations, the flattened children a block solver walks, and a measured
// leaf's host measurer.
TEST(WalkingSkeletonLayoutTree, SolversReadTheRealTree) {
  LayoutStore store;
  open_layout_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  LayoutStyle contents;
  // A node of this kind makes no box of its own: its children count as those of its parent.
  contents.display = 14;
  const NodeKey wrapper = insert_node_with_style(store, root, contents);
  const NodeKey text = insert_node_with_style(store, wrapper, {});
  set_node_text(store, text, "Sonvale");
  auto leaf = std::make_shared<fakes::FakeMeasuredLeaf>();
  set_node_content(store, text, leaf);
  // The tree is read just after the commit has finished, which may take more than one step.
  while (!commit_session_step(store)) {
  }

  TreeView& tree = store.table;
  EffectiveChildren children = EffectiveChildren::plain(root);
  std::vector<NodeKey> seen;
  // The walk also gives steps that are not children, so the kind has to be checked before the key
  // is used.
  for (auto step = children.next(tree); step.kind != EffectiveChildren::Step::Kind::Done;
       step = children.next(tree)) {
    if (step.kind == EffectiveChildren::Step::Kind::Child) seen.push_back(step.child);
  }
  // The wrapper itself does not appear; the text inside it is seen as the root's own child.
  EXPECT_EQ(seen, std::vector<NodeKey>{text});
  EXPECT_EQ(tree.node_text(text), "Sonvale");
  EXPECT_EQ(tree.ask_measurer(text), leaf);
  // The count reaches up through the wrapper: one measured leaf somewhere below the root.
  EXPECT_EQ(tree.node_subtree_summary(root)[StyleSummary::kMeasured], 1u);
  EXPECT_EQ(tree.node_parent(text.anonymous()), text);
}

// The layout job lays the real tree out with the block solver, a measured
// leaf through the leaf solver, and relays out only what a change touched.
TEST(WalkingSkeletonLayoutTree, TheJobLaysTheTreeOutWithTheBlockSolver) {
  LayoutStore store;
  // This tree has block nodes only. Should a flex solver be asked for after all, the layout is
  // refused and does not go wrong quietly.
  store.links = block::block_solver_links([](const SolverQuestion&) {
    return support::Result<std::unique_ptr<Solver>, LayoutRefusal>(
        support::Err{LayoutRefusal::unlinked_solver("flex")});
  });
  open_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, {});
  LayoutStyle tall;
  tall.height = StyleLength::points(30);
  const NodeKey first = insert_node_with_style(store, root, tall);
  const NodeKey leaf = insert_node_with_style(store, root, {});
  auto measurer = std::make_shared<fakes::FakeMeasuredLeaf>();
  // The leaf says it is 80 points wide, at least 40, and 12 high at whichever width it is
  // measured.
  measurer->answer.inline_size = measurer->answer.max_content = 64 * 80;
  measurer->answer.min_content = 64 * 40;
  measurer->answer.block_size = measurer->answer.block_at_min = measurer->answer.block_at_max =
      64 * 12;
  measurer->answer.natural = true;
  set_node_content(store, leaf, measurer);

  Space space;
  space.inline_basis = 64 * 400;
  space.inline_available = {SpaceAvailable::Kind::Definite, 64 * 400};
  const LayoutRoot roots[] = {{space, root, 0}};
  // Lays out once and then closes the session, so each change after it needs a new open_session.
  // The budget is large enough for a single poll to finish, which the check insists on.
  auto layout = [&] {
    StepBudget budget{1'000'000, 0};
    LayoutJob job(store, roots, budget);
    auto result = job.poll();
    EXPECT_TRUE(result && result->ok());
    while (!close_session_step(store)) {
    }
    return std::move(result->value());
  };
  LayoutOutcome first_pass = layout();
  ASSERT_EQ(first_pass.roots.size(), 1u);
  // One record each for the root, the fixed child and the measured leaf.
  EXPECT_EQ(first_pass.roots[0].receipt.records.size(), 3u);
  std::shared_ptr<const Fragment> f = fragment_read(*store.pages, *store.root_fragment);
  EXPECT_EQ(f->width, 64 * 400);
  // 30 points for the first child and 12 for the leaf below it.
  EXPECT_EQ(f->height, 64 * 42);
  ASSERT_EQ(f->children.size(), 2u);
  EXPECT_EQ(f->children.at(1).y, 64 * 30);
  // Remembered so that the second layout can be shown to ask for no further measurement.
  const std::size_t measured = measurer->asked.size();
  EXPECT_GE(measured, 1u);

  open_session(store);
  tall.height = StyleLength::points(50);
  set_node_style(store, first, std::make_shared<const LayoutStyle>(tall));
  LayoutOutcome second = layout();
  f = fragment_read(*store.pages, *store.root_fragment);
  // The first child grows from 30 to 50, so the root becomes 50 + 12 = 62 high and the leaf moves
  // down to 50.
  EXPECT_EQ(f->height, 64 * 62);
  EXPECT_EQ(f->children.at(1).y, 64 * 50);
  EXPECT_EQ(measurer->asked.size(), measured);  // the leaf's earlier answer kept
  ASSERT_EQ(second.roots.size(), 1u);
  EXPECT_FALSE(second.roots[0].receipt.records.empty());
}

// The flex solver lays out a flex row of the real tree, the block solver
// its items, through the job's protocol; the simple inline path gives the
// same fragments in one call.
TEST(WalkingSkeletonLayoutTree, FlexSolverLaysOutTheRealTree) {
  LayoutStore store;
  open_layout_session(store);
  LayoutStyle row;
  row.display = 5;
  row.column_gap = StyleLength::points(10);
  const NodeKey root = insert_node_with_style(store, std::nullopt, row);
  LayoutStyle item;
  item.height = StyleLength::points(10);
  item.width = StyleLength::points(30);
  const NodeKey a = insert_node_with_style(store, root, item);
  // The same style is used again for the second item: its width goes back to the default and it
  // may grow, so it takes what is left of the row.
  item.width = StyleLength{};
  item.flex_grow = 1;
  const NodeKey b = insert_node_with_style(store, root, item);
  while (!commit_session_step(store)) {
  }
  TreeView& tree = store.table;
  const SolverLinks links = flex::flex_solver_links(&block::BlockSolver::construct);
  SolverQuestion q;
  q.node = root;
  q.context = ContextKind::Flex;
  q.space.inline_basis = 100 * 64;
  q.space.inline_available = {SpaceAvailable::Kind::Definite, 100 * 64};

  // The fragments go into a store apart from the tree, which keeps this layout from changing the
  // session's own.
  fakes::FakeLayoutStore fragments;
  // A std::function, because the lambda has to call itself for the questions a solver asks about
  // its children.
  std::function<DoneAnswer(const SolverQuestion&)> solve = [&](const SolverQuestion& asked) {
    auto made = links.make(asked);
    EXPECT_TRUE(made.ok());
    SolverContext context(tree, fragments, asked.node);
    for (;;) {
      StepBudget budget{1000, 0};
      SolverAnswer answer = made.value()->step(context, budget);
      if (answer.is_ask()) {
        const DoneAnswer child = solve(answer.question);
        // A flex container may ask for a child's smallest and largest width as well as for a
        // finished fragment, so the answer has to be passed back in the form it came in.
        context.answer = child.kind == DoneAnswer::Kind::Fragment
                             ? AnswerSlot::of_fragment(child.fragment)
                             : AnswerSlot::of_intrinsic(child.min_content, child.max_content);
      } else if (answer.tag != SolverAnswer::Tag::Pending) {
        EXPECT_EQ(answer.tag, SolverAnswer::Tag::Done);
        return answer.done;
      }
    }
  };
  const FragmentId id = solve(q).fragment;
  const std::vector<ChildEntry> placed = fragments.children(id);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(fragments.fragment(placed[0].fragment).node, a);
  EXPECT_EQ(fragments.fragment(placed[1].fragment).node, b);
  // The row is 100 wide. The first item takes 30 and the gap 10, so the second starts at 40 and
  // grows to the remaining 60, or 2560 and 3840 in 1/64 point.
  EXPECT_EQ(placed[1].x, 40 * 64);
  EXPECT_EQ(fragments.fragment(placed[1].fragment).width, 60 * 64);
  EXPECT_EQ(fragments.fragment(id).height, 10 * 64);

  flex::FlexSolver solver(q);
  SimpleInlineScope scope;
  // The fast path gets the links because the items inside the flex row need solvers of their own.
  scope.links = &links;
  SolverContext context(tree, fragments, root);
  StepBudget budget{1000, 0};
  // One call, without the loop above: the path either handles the whole row or declines it.
  const ShortcutAnswer fast = solver.simple_inline(q, context, scope, budget);
  ASSERT_EQ(fast.code, ShortcutAnswer::kHandled);
  const std::vector<ChildEntry> fast_placed = fragments.children(fast.fragment);
  ASSERT_EQ(fast_placed.size(), 2u);
  EXPECT_EQ(fast_placed[1].x, placed[1].x);
  EXPECT_EQ(fragments.fragment(fast_placed[1].fragment).width, 60 * 64);
}

// The block solver's fast path lays out a block subtree of the real tree
// in one call, with block flow's fragments.
TEST(WalkingSkeletonLayoutTree, BlockFastPathLaysOutTheRealTree) {
  LayoutStore store;
  open_layout_session(store);
  const NodeKey root = insert_node_with_style(store, std::nullopt, LayoutStyle{});
  LayoutStyle inner;
  // Index 0 is the top margin and index 2 the bottom one. The section's 8 is smaller than its
  // first child's 12, so that it disappears in the larger margin.
  inner.margin[0] = StyleLength::points(8);
  const NodeKey section = insert_node_with_style(store, root, inner);
  LayoutStyle leaf;
  leaf.height = StyleLength::points(10);
  leaf.margin[0] = StyleLength::points(12);
  leaf.margin[2] = StyleLength::points(5);
  insert_node_with_style(store, section, leaf);
  insert_node_with_style(store, section, leaf);
  insert_node_with_style(store, root, leaf);
  while (!commit_session_step(store)) {
  }
  TreeView& tree = store.table;
  const SolverLinks links = flex::flex_solver_links(&block::BlockSolver::construct);
  SolverQuestion q;
  q.node = root;
  q.space.inline_basis = 100 * 64;
  q.space.inline_available = {SpaceAvailable::Kind::Definite, 100 * 64};

  fakes::FakeLayoutStore fragments;
  // Plain block flow with these styles asks for fragments alone, so the answers need no second
  // form here.
  std::function<FragmentId(const SolverQuestion&)> solve = [&](const SolverQuestion& asked) {
    block::BlockSolver solver(asked);
    SolverContext context(tree, fragments, asked.node);
    for (;;) {
      StepBudget budget{1000, 0};
      SolverAnswer answer = solver.step(context, budget);
      if (answer.is_ask()) {
        context.answer = AnswerSlot::of_fragment(solve(answer.question));
      } else if (answer.tag != SolverAnswer::Tag::Pending) {
        EXPECT_EQ(answer.tag, SolverAnswer::Tag::Done);
        return answer.done.fragment;
      }
    }
  };
  const FragmentId full = solve(q);

  block::BlockSolver solver(q);
  SimpleInlineScope scope;
  scope.links = &links;
  SolverContext context(tree, fragments, root);
  StepBudget budget{1000, 0};
  const ShortcutAnswer fast = solver.simple_inline(q, context, scope, budget);
  ASSERT_EQ(fast.code, ShortcutAnswer::kHandled);
  // The section's first child's margin goes up through it (12 pt above the
  // section), its 10 + 12 + 10 pt are followed by the last child 12 pt on,
  // and the last bottom margin of 5 pt closes the root.
  const Fragment& f = fragments.fragment(fast.fragment);
  EXPECT_EQ(f.height, fragments.fragment(full).height);
  // Touching margins are not added; the larger counts: 12 over 8 above the section, and 12 over 5
  // between neighbours, both inside the section and after it. That makes 71 points, or 4544.
  EXPECT_EQ(f.height, 64 * (12 + 32 + 12 + 10 + 5));
  const std::vector<ChildEntry> placed = fragments.children(fast.fragment);
  const std::vector<ChildEntry> expected = fragments.children(full);
  ASSERT_EQ(placed.size(), expected.size());
  // Comparing the top-level children is enough to show where a margin was counted twice or lost:
  // it would move one of them or change its height.
  for (std::size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].y, expected[i].y) << i;
    EXPECT_EQ(fragments.fragment(placed[i].fragment).height,
              fragments.fragment(expected[i].fragment).height);
  }
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

// The real layout driver behind the core's layout seam: nodes mounted as the
// core's node mounting mounts them, a contract handler's read of a node's
// layout value flushes the dirty seam through the driver, the layout tree
// and the block solver, and the published rectangles are the seam's.
TEST(WalkingSkeletonLayoutDriver, TheSeamReadsRectanglesThatTheRealDriverPublished) {
  CoreState core;
  core.store = std::make_shared<CoreStoreParts>();
  // One page of 64 nodes, in which a node lies at its own number. The records give nodes 1 to 3
  // the generation 1, the one the ids below are asked with.
  auto& page = core.store->nodes.emplace_back(std::make_unique<std::array<StampedNode, 64>>());
  for (std::uint32_t n = 1; n <= 3; ++n) {
    NodeRecord record;
    record.generation = 1;
    (*page)[n].record = record;
  }
  auto owned = std::make_unique<CoreLayoutDriver>();
  // The reference is taken before the driver moves into the core, and stays good as long as the
  // core keeps it.
  CoreLayoutDriver& driver = *owned;
  core.layout.driver = std::move(owned);
  core.layout.typography = std::make_shared<TypographyCell>();

  // No turn is running here to open the layout session, so the test opens it and closes it at the
  // end.
  driver.open_session();
  ASSERT_FALSE(driver
                   .create_mount({1, 1}, std::nullopt, 0, default_computed_style(), "",
                                 LayoutDriver::RootSize{400 * 64, 300 * 64})
                   .failed);
  ASSERT_FALSE(
      driver.create_mount({2, 1}, CoreId{1, 1}, 0, sized_style(120, 40), "", std::nullopt).failed);
  ASSERT_FALSE(
      driver.create_mount({3, 1}, CoreId{1, 1}, 0, sized_style(80, 25), "", std::nullopt).failed);
  // The driver was called directly, so the seam has to be told that its rectangles are out of
  // date.
  core.seam.dirty = true;

  CoreCallContext ctx{core, {}};
  // This first read does the layout; asking for the last node first shows that one flush covers
  // more than the node asked for.
  auto second = node_layout_value(ctx, {3, 1});
  ASSERT_TRUE(second.ok()) << static_cast<int>(second.error());
  EXPECT_FALSE(core.seam.dirty);
  EXPECT_EQ(second.value().placed, 1);
  EXPECT_EQ(second.value().width, 80 * 64);
  EXPECT_EQ(second.value().height, 25 * 64);
  EXPECT_EQ(second.value().y, 40 * 64);  // below the first child
  // The seam is no longer dirty, so this read and the next find what the first one published.
  auto first = node_layout_value(ctx, {2, 1});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().width, 120 * 64);
  EXPECT_EQ(first.value().y, 0);
  auto root = node_layout_value(ctx, {1, 1});
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root.value().width, 400 * 64);
  // Closing also goes step by step and is done when a step answers true.
  while (!driver.close_session()) {
  }
}

}  // namespace
}  // namespace telso
