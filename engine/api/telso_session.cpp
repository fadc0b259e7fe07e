// The shown-session lifecycle through the C interface: building a session
// (of the application or straight from plan bytes), opening locations,
// running steps, resizing, the text scale, and freeing.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/api/export_support.h"
#include "engine/api/open_url.h"
#include "engine/api/session_steps.h"
#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/session_build.h"
#include "engine/core-engine/session_services.h"
#include "engine/core-engine/session_viewport.h"
#include "plan/decode.h"
#include "support/check.h"
#include "support/try.h"

namespace telso {
namespace {

// The fixed reasons for creation calls that fail before there is any engine state; unbooted turns
// each into the returned session's pending error.
constexpr const char* kMissingApp = "missing TelsoApp handle";
constexpr const char* kEmptyPlan = "empty plan; embed a compiled plan";
// Passed to status_text together with a SessionStatus, so every refused resize shares this wording
// and differs by the status alone.
constexpr std::string_view kResizeTemplate =
    "resize {}; supply positive finite viewport and body font";
constexpr std::string_view kTextScaleTemplate = "text scale refused ({})";
// Publication starts every session at generation 1.
constexpr std::uint32_t kFirstGeneration = 1;

// A session that did not boot: it holds only the reason.
TelsoEngine* unbooted(std::string reason) {
  // The caller still gets a handle it can read the reason from, and it has to go back through
  // telso_clock_shown_free like a booted one.
  auto* engine = new Engine;
  engine->pending_error = std::move(reason);
  return to_handle(engine);
}

// Creation takes the host's viewport as it is; only resizing refuses one.
// A length outside the unit range is clamped into it, NaN counting as 0.
std::int32_t launch_units(float value) {
  // Lengths become whole 1/64 units, and the added half makes the later truncation round to
  // nearest: 10.01 gives 640.64 + 0.5 = 641.14, stored as 641. The product is taken in double so
  // that large floats do not lose the half.
  const double scaled = static_cast<double>(value) * 64.0 + 0.5;
  // Written as a negated comparison because any comparison with NaN is false; `scaled <= 0` would
  // let NaN through to the cast below, which is undefined for it.
  if (!(scaled > 0)) return 0;
  // Positive infinity lands here too. The limit must be tested before the cast, since converting a
  // double beyond the int32 range is undefined.
  if (scaled >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(scaled);
}

// Builds the engine state for the plan and gathers what the session is
// assembled from.
support::Result<SessionParts, std::string> engine_parts(const SessionServices& services,
                                                        SharedPlan plan, std::uint64_t session,
                                                        TelsoMeasureCallback measure, float width,
                                                        float height, float body_font_size) {
  // LaunchInputs is what the state builder reads; the window fields further down repeat the same
  // geometry for the session, so both start from identical units.
  LaunchInputs inputs;
  inputs.plan = std::move(plan);
  inputs.measure = measure;
  inputs.geometry.width = launch_units(width);
  inputs.geometry.height = launch_units(height);
  inputs.geometry.body_font_size = body_font_size;
  // A failed build leaves the function here with the builder's reason, which the creating
  // functions pass on to unbooted.
  SUPPORT_TRY(auto state, services.state_builder->build(inputs));

  SessionParts parts;
  parts.session_id = session;
  parts.running = std::move(state);
  // The publisher is tied to this session id and to the first generation, so the two have to agree
  // with what the rest of the parts carry.
  parts.publisher = services.make_publisher(session, kFirstGeneration);
  // The session id doubles as the window id, and register_window uses the same number as its key.
  parts.window.window_id = session;
  parts.window.viewport_width = inputs.geometry.width;
  parts.window.viewport_height = inputs.geometry.height;
  // The font size is kept twice, as rounded units and as the host's float;
  // telso_clock_shown_resize updates the two together.
  parts.window.body_font_units = launch_units(body_font_size);
  parts.window.body_font_size = body_font_size;
  parts.dispatcher = services.dispatcher;
  parts.opener = services.opener;
  return parts;
}

// A window's entry: a fresh wake handle and no location identity yet. A
// handle held under the same id before is closed as it goes.
void register_window(TelsoApp& app, std::uint64_t id, std::shared_ptr<WakeTarget> wake) {
  // Declared outside the lock's scope so that a last reference dies after the registry is
  // unlocked. Its end calls the host's release, and a host callback that came back to the registry
  // would otherwise run under the held lock.
  std::shared_ptr<WakeTarget> replaced;
  {
    auto windows = app.windows.lock();
    // A lock that yields no guard is treated as fatal, because the registry's contents can no
    // longer be relied on.
    if (!windows) support::fatal(kWindowsLockPoisoned);
    // Indexing creates an empty entry for a new id, so the wake handle may be null and is tested
    // before it is closed.
    WindowEntry& entry = (**windows)[id];
    replaced = std::move(entry.wake);
    if (replaced) replaced->close();
    // The whole entry is replaced, so a location identity recorded for the previous window of this
    // id does not carry over.
    entry = WindowEntry{std::nullopt, std::move(wake)};
  }
}

// Removes the window's entry, but only while it is this session's own: a
// later session of the same id keeps the entry it made.
void unregister_window(TelsoApp& app, std::uint64_t id, const std::shared_ptr<WakeTarget>& wake) {
  // Outlives the lock scope for the same reason as in register_window: the host's release must not
  // run while the registry is locked.
  std::shared_ptr<WakeTarget> removed;
  {
    auto windows = app.windows.lock();
    if (!windows) support::fatal(kWindowsLockPoisoned);
    const auto found = (*windows)->find(id);
    // Ownership is decided by the identity of the wake target, not by the id. If session 7 is
    // created twice, the second registration replaces the first target, and freeing the first
    // session then finds a different pointer and leaves the entry alone.
    if (found != (*windows)->end() && found->second.wake == wake) {
      removed = std::move(found->second.wake);
      (*windows)->erase(found);
    }
  }
  // Runs whether or not the entry matched, so a session's target is closed when it goes even if a
  // later session has taken over its id.
  if (wake) wake->close();
}

// The flag is inverted: 0 means open "/" at the start, and any other value means start with no
// location.
std::optional<std::string> default_start(std::size_t no_default_open) {
  if (no_default_open != 0) return std::nullopt;
  return std::string("/");
}

// Drops a session: its loader closes (outstanding work fails), its window
// leaves the registry, and its references on the application and the wake
// target go; the last reference on the target calls the host's release.
void free_session(Engine* engine) {
  // An unbooted engine holds nothing but its reason, so the teardown steps are skipped and it is
  // just deleted.
  if (engine->booted()) {
    close_loader(engine->loader);
    // Sessions made straight from plan bytes are assembled without an application, so they have no
    // registry entry to remove. The wake reference must still be held here, because it is what
    // identifies the entry.
    if (engine->app) unregister_window(*engine->app, engine->session_id, engine->wake);
    engine->app.reset();
    engine->wake.reset();
  }
  delete engine;
}

}  // namespace
}  // namespace telso

using telso::Engine;
using telso::SessionStatus;

extern "C" {

// Creates a session belonging to an application. Each failure returns an unbooted engine with a
// reason instead of null. The checks run from cheap to costly, and the window is registered just
// before the session is built, so only a failed build has a registration to undo.
TelsoEngine* telso_clock_shown_create_styled_in_app(
    TelsoApp* app, uint64_t session, uint8_t primary_window, uint8_t rooted_window,
    TelsoMeasureCallback measure, size_t no_default_open, const uint8_t* url, size_t url_length,
    float width, float height, float body_font_size, void* wake_context, TelsoWakeCallback wake,
    TelsoWakeCallback release) {
  // From here on the target is the host's: whichever way creation ends, its
  // last reference calls `release`, once.
  auto target = std::make_shared<telso::WakeTarget>(wake_context, wake, release);
  std::optional<std::string> start;
  // A null pointer or a zero length means that no URL was given, and the default start is decided
  // further down.
  if (url != nullptr && url_length != 0) {
    auto checked = telso::check_utf8_pair(url, url_length);
    if (!checked) return telso::unbooted(checked.error());
    start = std::string(*checked);
  }
  // Tested after the wake target exists, so a missing application still leads to the host's
  // release when the target goes out of scope.
  if (app == nullptr) return telso::unbooted(telso::kMissingApp);
  const telso::SessionServices services = telso::session_services();
  if (!services.complete()) return telso::unbooted(telso::kNoSessionServices);

  // A shared reference of its own, so the application's state stays alive through the whole
  // creation, and afterwards through the session's parts.
  const std::shared_ptr<telso::TelsoApp> shared = app->shared;
  auto parts =
      telso::engine_parts(services, shared->plan, session, measure, width, height, body_font_size);
  if (!parts) return telso::unbooted(parts.error());
  parts->primary_window = primary_window != 0;
  parts->rooted_window = rooted_window != 0;
  parts->app = shared;
  parts->window.target = app->target;
  // Read before the build, so the session carries the epoch as it stood at creation; later changes
  // to the shared counter do not alter this copy.
  parts->fence_epoch = shared->auth_epoch.load(std::memory_order_acquire);

  // The registry gets a copy of the pointer, not the last one: the failure path below needs the
  // target to recognise its entry, and the engine needs it afterwards.
  telso::register_window(*shared, session, target);
  // An explicit URL wins over the flag: with a URL given, no_default_open has no effect.
  if (!start) start = telso::default_start(no_default_open);
  auto built = telso::session_build(std::move(parts).value(), start);
  if (!built) {
    // Without this the registry would keep an entry, and a live wake target, for a session that
    // does not exist. The release then follows as the local reference ends.
    telso::unregister_window(*shared, session, target);
    return telso::unbooted(built.error());
  }
  std::unique_ptr<Engine> engine = std::move(built).value();
  // free_session later compares this pointer with the registry's entry, so it has to be the same
  // target that was registered above.
  engine->wake = std::move(target);
  // Ownership passes to the host here and ends in telso_clock_shown_free.
  return telso::to_handle(engine.release());
}

// Creates a session from compiled plan bytes, with no application, wake target or registry entry.
// The plan is decoded before the services are asked for, so a bad plan is reported first.
TelsoEngine* telso_clock_shown_create_styled_dialogs(const uint8_t* plan, size_t plan_length,
                                                     uint64_t session, TelsoMeasureCallback measure,
                                                     size_t no_default_open, float width,
                                                     float height, float body_font_size) {
  if (plan == nullptr || plan_length == 0) return telso::unbooted(telso::kEmptyPlan);
  auto loaded = telso::load_plan(std::span<const uint8_t>(plan, plan_length));
  if (!loaded) return telso::unbooted(telso::to_string(loaded.error()));
  const telso::SessionServices services = telso::session_services();
  if (!services.complete()) return telso::unbooted(telso::kNoSessionServices);
  auto parts = telso::engine_parts(services, std::move(loaded).value(), session, measure, width,
                                   height, body_font_size);
  if (!parts) return telso::unbooted(parts.error());
  auto built =
      telso::session_build(std::move(parts).value(), telso::default_start(no_default_open));
  if (!built) return telso::unbooted(built.error());
  return telso::to_handle(std::move(built).value().release());
}

// Takes the same arguments as telso_clock_shown_create_styled_dialogs and gives the same result;
// it is a second entry point, so a change to that function changes both.
TelsoEngine* telso_clock_shown_create_styled_inputs_dialogs(const uint8_t* plan, size_t plan_length,
                                                            uint64_t session,
                                                            TelsoMeasureCallback measure,
                                                            size_t no_default_open, float width,
                                                            float height, float body_font_size) {
  return telso_clock_shown_create_styled_dialogs(plan, plan_length, session, measure,
                                                 no_default_open, width, height, body_font_size);
}

// Opens a location in a running session, answering 1 on success and 0 with a recorded reason. The
// text is checked before access to the session, so malformed UTF-8 is reported even when access
// would fail as well.
int telso_clock_shown_open(TelsoEngine* s, const uint8_t* url, size_t length) {
  Engine& engine = *telso::from_handle(s);
  auto checked = telso::check_utf8_pair(url, length);
  if (!checked) {
    telso::record(engine, checked.error());
    return 0;
  }
  // The result lives in the if statement so that its error can be moved out inside the branch.
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  support::expect(engine.opener != nullptr, "a booted session with a location opener");
  // The router is given the normalised location, and the failure message below quotes that form
  // and not the host's raw text.
  const std::string location = telso::location_text_for_open(*checked);
  auto opened = engine.opener->open_location(engine, location);
  if (!opened) {
    telso::record(engine, "unknown location " + location + ": " +
                              telso::refusal_display(opened.error()) + "; open telso3:///");
    return 0;
  }
  telso::trim_journal(engine);
  // Recording nullopt marks the call as having no error; the success paths here do this before
  // answering 1.
  telso::record(engine, std::nullopt);
  return 1;
}

// Runs one step and folds its status into success or failure. A step with nothing to do, or one
// whose input was dropped, still counts as success, while a wrong session or a stale generation
// falls to the default and fails.
int telso_clock_shown_run(TelsoEngine* s) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  const telso::StepResult step = telso::run_step(engine);
  // Trimmed before the status is looked at, so a failing step is trimmed as well.
  telso::trim_journal(engine);
  switch (step.status) {
    case SessionStatus::Accepted:
    case SessionStatus::Idle:
    case SessionStatus::Dropped:
      telso::record(engine, std::nullopt);
      return 1;
    default:
      telso::record(engine, telso::status_text(telso::kTurnTemplate, step.status));
      return 0;
  }
}

// Like telso_clock_shown_run, but tells the host whether to redraw and treats input for another
// session or an older generation as harmless. The flag is cleared before the access check, so a
// refused call reads as unchanged.
int telso_clock_shown_run_shown(TelsoEngine* s, uint8_t* changed) {
  support::expect(changed != nullptr, "a change flag to write");
  *changed = 0;
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  const telso::StepResult step = telso::run_step(engine);
  // Unlike telso_clock_shown_run, a step that changed nothing leaves the journal as it is.
  if (step.changed) telso::trim_journal(engine);
  switch (step.status) {
    // Input the session dropped as not meant for what it shows.
    case SessionStatus::Dropped:
    // Returns without recording anything and with the flag still 0, so an error text from an
    // earlier call stays in place.
    case SessionStatus::WrongSession:
    case SessionStatus::StaleGeneration:
      return 1;
    case SessionStatus::Accepted:
    case SessionStatus::Idle:
      *changed = step.changed ? 1 : 0;
      telso::record(engine, std::nullopt);
      return 1;
    // A failing step may still have changed something, so the flag is written here too and the
    // host should read it even when the answer is 0.
    default:
      *changed = step.changed ? 1 : 0;
      telso::record(engine, telso::status_text(telso::kTurnTemplate, step.status));
      return 0;
  }
}

// Moves the session to a new viewport. The conversion refuses bad values instead of clamping them
// as creation does, and the window's fields are written after the dispatcher accepts, so a refusal
// leaves the old size in force.
int telso_clock_shown_resize(TelsoEngine* s, float width, float height, float body_font_size) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  const telso::ViewportConversion converted =
      telso::convert_viewport(width, height, body_font_size);
  if (!converted.units) {
    // A font size out of range is also noted on the window as a layout refusal; other refusals
    // leave just the error text.
    if (converted.refusal == telso::ViewportRefusal::FontRange) {
      engine.window.layout_refusal = telso::LayoutRefusalReason::FontRange;
    }
    telso::record(engine, telso::status_text(telso::kResizeTemplate, SessionStatus::AppRefused));
    return 0;
  }
  const telso::ViewportUnits& viewport = *converted.units;
  // Compared after conversion, so a repeated size costs no turn and still clears the way with a
  // success.
  if (viewport == engine.window.viewport()) {
    telso::record(engine, std::nullopt);
    return 1;
  }
  support::expect(engine.dispatcher != nullptr, "a booted session with a dispatcher");
  // The turn is given the new viewport as an argument because the window still holds the old one
  // at this point.
  const SessionStatus status = engine.dispatcher->resize_turn(
      engine, viewport, telso::keyboard_overlap_without_facts(viewport.height));
  // Accepted is the one status that commits the new size; any other is reported with its text.
  if (status != SessionStatus::Accepted) {
    telso::record(engine, telso::status_text(telso::kResizeTemplate, status));
    return 0;
  }
  engine.window.viewport_width = viewport.width;
  engine.window.viewport_height = viewport.height;
  engine.window.body_font_units = viewport.body_font;
  engine.window.body_font_size = viewport.body_font_size;
  telso::record(engine, std::nullopt);
  return 1;
}

int telso_mac_text_scale(TelsoEngine* s, float scale) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  // Refuses NaN, infinities, zero and negatives, so the scale that reaches the layout is finite
  // and above zero.
  if (!(std::isfinite(scale) && scale > 0)) {
    telso::record(engine, telso::status_text(telso::kTextScaleTemplate, SessionStatus::AppRefused));
    return 0;
  }
  // An exact comparison: asking for the scale already in force does not run a relayout.
  if (scale == engine.window.text_scale) {
    telso::record(engine, std::nullopt);
    return 1;
  }
  engine.window.text_scale = scale;
  support::expect(engine.dispatcher != nullptr, "a booted session with a dispatcher");
  const SessionStatus status = engine.dispatcher->relayout_turn(engine);
  telso::trim_journal(engine);
  if (status != SessionStatus::Accepted && status != SessionStatus::Idle) {
    telso::record(engine, telso::status_text(telso::kTextScaleTemplate, status));
    return 0;
  }
  telso::record(engine, std::nullopt);
  return 1;
}

// Takes back any handle the creation functions return, booted or not. The handle must not be used
// afterwards.
void telso_clock_shown_free(TelsoEngine* s) {
  if (s == nullptr) return;
  telso::free_session(telso::from_handle(s));
}

}  // extern "C"
