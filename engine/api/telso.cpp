/*
 * Translates the host's C calls into work on an engine session and hands back ints, raw pointers
 * and opaque handles. Inputs are checked and posted to the session, while revisions, host commands
 * and window intents leave through take calls. One revision is in flight at a time: the host takes
 * it, then refuses or acknowledges it before it can take another, and plain command taking answers
 * zero meanwhile. Failure reasons go through record, and the host fetches the pending text with
 * the error call, whose buffer the url call reuses.
 */
#include "engine/api/telso.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/api/export_support.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/host_commands.h"
#include "engine/core-engine/reply_identity.h"
#include "engine/core-engine/revision_settle.h"
#include "engine/core-engine/session_pump.h"
#include "plan/decode.h"
#include "scene/revision.h"

namespace telso {
namespace {

// The fourth field is set to 0 instead of copying the host's `unused`, so whatever the host left
// there cannot make two equal identities compare as different.
RevisionIdentity revision_identity(const TelsoRevisionIdentity& id) {
  return {id.session, id.revision, id.generation, 0};
}

// The C structs are read as their engine twins and the other way round, by memcpy or
// reinterpret_cast, so both sides must keep one layout. TelsoRevisionHeader, for instance, is four
// 8-byte fields and four 4-byte ones: 48 bytes with `roots` at 44. A field changed on one side
// must change on the other; the order of fields without an offset check is kept by hand.
static_assert(sizeof(TelsoSceneTarget) == sizeof(SceneTarget));
static_assert(offsetof(TelsoSceneTarget, node) == offsetof(SceneTarget, node));
static_assert(sizeof(TelsoShownIdentity) == sizeof(ShownIdentity));
static_assert(offsetof(TelsoShownIdentity, tag) == offsetof(ShownIdentity, tag));
static_assert(sizeof(TelsoArmedDeadline) == sizeof(ArmedDeadline));
static_assert(offsetof(TelsoArmedDeadline, arm_identity) == offsetof(ArmedDeadline, arm_identity));
static_assert(sizeof(TelsoRevisionIdentity) == sizeof(RevisionIdentity));
static_assert(sizeof(TelsoRevisionHeader) == sizeof(RevisionHeader));
static_assert(offsetof(TelsoRevisionHeader, roots) == offsetof(RevisionHeader, roots));
static_assert(sizeof(TelsoNativeDecision) == sizeof(NativeDecision));

}  // namespace

// Walks the bytes one sequence at a time and answers a view over the caller's own memory, so the
// bytes must outlive the result. Zero length is a valid empty text whatever the pointer; a null
// pointer with a length is an error.
support::Result<std::string_view, std::string> check_utf8_pair(const uint8_t* bytes,
                                                               size_t length) {
  if (length == 0) return std::string_view();
  if (bytes == nullptr) return support::Err{std::string("missing UTF-8 bytes; supply a string")};
  const size_t n = length;
  // A continuation byte has the bit pattern 10xxxxxx.
  auto cont = [&](size_t at) { return (bytes[at] & 0xC0) == 0x80; };
  auto invalid = [](size_t count, size_t at) {
    return support::Err{"invalid utf-8 sequence of " + std::to_string(count) +
                        " bytes from index " + std::to_string(at)};
  };
  auto incomplete = [](size_t at) {
    return support::Err{"incomplete utf-8 byte sequence from index " + std::to_string(at)};
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The width the lead byte announces, and the range its second byte must
    // fall in (which rules out overlong forms, surrogates and values past
    // U+10FFFF).
    size_t width = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      // With a lead of E0 a second byte below A0 would encode a value that fits in two bytes; with
      // ED, one above 9F would land in the surrogates, as ED A0 80 is U+D800.
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      // The same for four bytes: F0 needs 90 or more to pass U+FFFF, and F4 90 80 80 would already
      // be U+110000.
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    // No width was set for a stray continuation byte (80 to BF), for C0 and C1, or for F5 to FF;
    // none of them can start a sequence.
    if (width == 0) return invalid(1, i);
    // The end of input is tested before the byte is read, which keeps the read in bounds and tells
    // a cut-off text from a malformed one.
    if (i + 1 >= n) return incomplete(i);
    if (bytes[i + 1] < low || bytes[i + 1] > high) return invalid(1, i);
    // The count in the message is the number of bytes that were still good: E2 82 41 fails at k =
    // 2 and reports a sequence of 2 bytes from index 0, while E2 82 at the end of the text is
    // reported as incomplete.
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete(i);
      if (!cont(i + k)) return invalid(k, i);
    }
    i += width;
  }
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace telso

using telso::Engine;
using telso::SessionStatus;

extern "C" {

// Answers null for missing or empty bytes and for a plan that does not load; no reason is given,
// since there is no session to record it on. The new handle has no window target and must be given
// to telso_app_destroy.
TelsoApp* telso_app_create(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  auto plan = telso::load_plan(std::span<const uint8_t>(bytes, length));
  if (!plan) return nullptr;
  return new TelsoApp{std::nullopt, std::make_shared<telso::TelsoApp>(std::move(plan).value())};
}

// Makes a second handle with its own target over the same shared record. It is destroyed
// separately from `app`, and either may go first. A target that is not valid UTF-8 answers null.
TelsoApp* telso_app_for_window(TelsoApp* app, const uint8_t* target, size_t length) {
  if (app == nullptr) return nullptr;
  auto text = telso::check_utf8_pair(target, length);
  if (!text) return nullptr;
  return new TelsoApp{std::string(*text), app->shared};
}

// Answers the id of the first open window whose location identity equals the target, or 0 for no
// match and for unusable arguments. The windows lock is held during the whole search.
uint64_t telso_app_find_window_by_target(TelsoApp* app, const uint8_t* target, size_t length) {
  if (app == nullptr || target == nullptr || length == 0) return 0;
  auto text = telso::check_utf8_pair(target, length);
  if (!text) return 0;
  auto windows = app->shared->windows.lock();
  if (!windows) support::fatal(telso::kWindowsLockPoisoned);
  for (const auto& [id, entry] : **windows) {
    // A window whose wake target has closed may still be listed; it must not be found as a place
    // to go to. An entry without a wake target still counts.
    if (entry.wake && entry.wake->closed()) continue;
    if (entry.location_identity && *entry.location_identity == *text) return id;
  }
  return 0;
}

uint64_t telso_app_auth_epoch(TelsoApp* app) {
  if (app == nullptr) return 0;
  // Acquire ordering: a caller that sees an epoch stored with release ordering also sees the
  // writes made before that store.
  return app->shared->auth_epoch.load(std::memory_order_acquire);
}

// Drops this handle's share of the application record only; handles made by telso_app_for_window
// keep theirs. Null is allowed.
void telso_app_destroy(TelsoApp* app) {
  delete app;
}

// Swaps the session's time source. On refusal the old clock and its armed deadline stay as they
// were.
int telso_clock_shown_live_clock(TelsoEngine* s, TelsoLiveClock clock) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  // A session built on a fixed reading keeps it.
  if (engine.clock.fixed_reading) {
    telso::record(engine,
                  telso::status_text("live clock {}; select a live clock when building the session",
                                     SessionStatus::Ended));
    return 0;
  }
  engine.clock.active_clock = clock;
  // Readings of the new clock are not comparable with the armed deadline:
  // the next deadline arms afresh.
  engine.clock.armed = false;
  telso::record(engine, std::nullopt);
  return 1;
}

// Hands post_aimed the target, the identity the host believes is shown, and a builder for the
// input itself. A null target is a broken precondition, not a recorded refusal.
int telso_clock_shown_press(TelsoEngine* s, const TelsoSceneTarget* target,
                            const TelsoShownIdentity* identity, uint8_t* queued) {
  support::expect(target != nullptr, "press with a target");
  return telso::post_aimed(*telso::from_handle(s), *target, identity, queued, std::nullopt,
                           telso::kShownTemplate,
                           [&](const Engine&) -> std::optional<telso::SessionInput> {
                             return telso::SessionInput{telso::input::Press{target->node}};
                           });
}

int telso_clock_shown_text(TelsoEngine* s, const TelsoSceneTarget* target,
                           const TelsoShownIdentity* identity, const uint8_t* text, size_t length,
                           uint8_t* queued) {
  support::expect(target != nullptr, "text input with a target");
  auto checked = telso::check_utf8_pair(text, length);
  // Bad text is not answered here but passed on as a refusal, so it is reported through post_aimed
  // like other refused inputs.
  std::optional<std::string> refusal;
  if (!checked) refusal = checked.error();
  return telso::post_aimed(
      *telso::from_handle(s), *target, identity, queued, std::move(refusal), telso::kShownTemplate,
      [&](const Engine&) -> std::optional<telso::SessionInput> {
        // The text is copied into the input, so the caller's buffer need not outlive the call.
        // `checked` holds a value only when there is no refusal, so this builder must run only in
        // that case.
        return telso::SessionInput{telso::input::Text{std::string(*checked), target->node}};
      });
}

int telso_clock_shown_submit(TelsoEngine* s, const TelsoSceneTarget* target,
                             const TelsoShownIdentity* identity, uint8_t* queued) {
  support::expect(target != nullptr, "submit with a target");
  return telso::post_aimed(
      *telso::from_handle(s), *target, identity, queued, std::nullopt, telso::kShownTemplate,
      [&](const Engine& engine) -> std::optional<telso::SessionInput> {
        // Submits pass only when the host handles field submission.
        if (!engine.options.field_submit) return std::nullopt;
        // A submit carries the target's revision and generation as well as its node, where a press
        // or a text carries the node alone.
        return telso::SessionInput{
            telso::input::Submit{{target->revision, target->node, target->generation}}};
      });
}

// Back aims at no node, so it needs neither target nor shown identity and goes straight onto the
// session's ring.
int telso_clock_shown_back(TelsoEngine* s) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  telso::SessionEvent event;
  event.input.payload = telso::input::Back{};
  // The event is stamped before it is queued, so its time is that of the input and not of the step
  // that later handles it.
  event.input_time = telso::stamp_reading(engine);
  const SessionStatus status = engine.ring.push(std::move(event));
  // A push that is not queued loses the event; the host gets 0 and has to send it again.
  if (status != SessionStatus::Queued) {
    telso::record(engine,
                  telso::status_text("post {}; retry input when the queue has room", status));
    return 0;
  }
  telso::record(engine, std::nullopt);
  return 1;
}

namespace {
// An install switches on the input option and the publisher option that
// goes with it.
int install_flag(TelsoEngine* s, bool telso::InputOptions::*flag,
                 bool telso::PublisherOptions::*publisher_flag) {
  // Member pointers let the install calls share one access check. The flags are set together after
  // that check, so a refused install changes neither.
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  engine.options.*flag = true;
  engine.publication.options.*publisher_flag = true;
  telso::record(engine, std::nullopt);
  return 1;
}
}  // namespace

int telso_clock_shown_install_field_policy(TelsoEngine* s) {
  return install_flag(s, &telso::InputOptions::field_policy,
                      &telso::PublisherOptions::press_handler_scan);
}
int telso_clock_shown_install_field_submit(TelsoEngine* s) {
  return install_flag(s, &telso::InputOptions::field_submit,
                      &telso::PublisherOptions::submit_tracking);
}
int telso_clock_shown_install_hover_receiver(TelsoEngine* s) {
  return install_flag(s, &telso::InputOptions::hover_receiver,
                      &telso::PublisherOptions::hover_tracking);
}

void telso_clock_shown_scroll_interactive(TelsoEngine* s, int interactive) {
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted()) return;
  // Only the low byte counts, as for a C caller that passes a one-byte boolean: 1 turns it on, 256
  // leaves a zero low byte and turns it off.
  engine.options.interactive_scroll = (interactive & 0xFF) != 0;
}

// Copies the engine's current decision out whole, relying on the size check at the top. A session
// that did not boot answers 0 and leaves `decision` untouched.
int telso_clock_shown_native_decision(TelsoEngine* s, TelsoNativeDecision* decision) {
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted()) return 0;
  std::memcpy(decision, &engine.native_decision, sizeof *decision);
  return 1;
}

// Replaces the whole list, never adds to it. A null pointer or a zero count gives an empty range
// and so clears the list, and a null pointer is never advanced by a count.
void telso_clock_shown_set_presented_dialogs(TelsoEngine* s, const uint32_t* nodes, size_t count) {
  Engine& engine = *telso::from_handle(s);
  engine.options.presented_dialogs.assign(nodes == nullptr || count == 0 ? nullptr : nodes,
                                          nodes == nullptr || count == 0 ? nullptr : nodes + count);
}

// Reading the error consumes it: a second call without a new failure answers length 0. The text
// moves into `returned_text`, so the pointer holds until the next call of this or of
// telso_clock_shown_url.
const uint8_t* telso_clock_shown_error(TelsoEngine* s, size_t* length) {
  Engine& engine = *telso::from_handle(s);
  engine.returned_text = std::move(engine.pending_error);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  engine.pending_error.clear();
  *length = engine.returned_text.size();
  return reinterpret_cast<const uint8_t*>(engine.returned_text.data());
}

// Brings the session up to date, then publishes if something is due. Null means either nothing to
// hand out or a failure; only a failure has its reason recorded.
TelsoRevision* telso_clock_shown_take(TelsoEngine* s) {
  Engine& engine = *telso::from_handle(s);
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return nullptr;
  }
  telso::PublicationState& p = engine.publication;
  // Host commands are not run under a revision the host has yet to answer.
  if (!p.revision_in_flight) telso::run_host_command(engine, std::nullopt);
  if (engine.dispatcher) {
    auto settled = engine.dispatcher->settle_geometry(engine);
    if (!settled) {
      telso::record(engine, std::move(settled).error());
      return nullptr;
    }
  }
  // One revision at a time: the host answers it before it gets the next.
  if (p.revision_in_flight || !p.publisher) return nullptr;
  // Two things make a revision due: a requested frame, or an earlier refusal that has to be made
  // good.
  if (!p.frame_requested && !p.refusal_mark) return nullptr;
  p.frame_requested = false;
  // A refused revision leaves the host with nothing to apply changes to, so
  // the next one is whole.
  const telso::SceneProjection projection = p.held_projection.value_or(telso::SceneProjection{});
  // A null base asks for a whole revision. That happens after a refusal and also the first time,
  // when no projection is held; otherwise the held projection is what the changes are measured
  // against.
  const telso::SceneProjection* base =
      p.refusal_mark || !p.held_projection ? nullptr : &*p.held_projection;
  auto published = p.publisher->publish_projection(base, projection);
  if (!published) {
    telso::record(engine, published.error());
    return nullptr;
  }
  // Publishing can succeed without producing a revision; the host then gets null and no error.
  if (!published->has_value()) return nullptr;
  telso::Revision revision = std::move(**published);
  // This state changes only once a revision really exists. After a failed publish `refusal_mark`
  // is therefore still set, and the next attempt is due again and whole.
  p.revision_in_flight = true;
  p.in_flight_revision = revision.header.revision;
  p.refusal_mark = false;
  p.held_projection = projection;
  telso::record(engine, std::nullopt);
  return telso::to_handle(std::move(revision));
}

const TelsoRevisionHeader* telso_revision_header(const TelsoRevision* revision) {
  // Points into the revision, so it is valid only until telso_revision_release. The cast depends
  // on the size and `roots` offset checks at the top.
  return reinterpret_cast<const TelsoRevisionHeader*>(&telso::from_handle(revision)->header);
}

// Looks the table id up in the scene's slots; an unknown id gives null and a count of 0. The count
// is the number of rows, not of bytes, and the rows belong to the revision.
const uint8_t* telso_revision_rows(const TelsoRevision* revision, uint32_t table, size_t* count) {
  const auto slot = telso::scene_table_slot(table);
  if (!slot) {
    *count = 0;
    return nullptr;
  }
  const telso::Revision::Rows& rows = telso::from_handle(revision)->tables[*slot];
  *count = rows.count;
  return rows.bytes.data();
}

void telso_revision_release(TelsoRevision* revision) {
  // The C type is only a name, so the pointer is cast back to the real type for its destructor to
  // run and free the tables.
  delete reinterpret_cast<telso::Revision*>(revision);
}

int telso_clock_shown_refuse(TelsoEngine* s, const TelsoRevisionIdentity* identity) {
  Engine& engine = *telso::from_handle(s);
  support::expect(identity != nullptr, "refusal with a revision identity");
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  // The last argument tells settle_revision what the host decided: true here for a refusal, false
  // in telso_clock_shown_acknowledge_dialogs. Any status but Accepted is recorded and answers 0.
  const SessionStatus status =
      telso::settle_revision(engine, telso::revision_identity(*identity), true);
  if (status != SessionStatus::Accepted) {
    telso::record(engine, telso::status_text("refusal {}; refuse the revision in flight", status));
    return 0;
  }
  telso::record(engine, std::nullopt);
  return 1;
}

int telso_clock_shown_acknowledge_dialogs(TelsoEngine* s, const TelsoRevisionIdentity* identity,
                                          void* context, TelsoDialogCallback callback) {
  Engine& engine = *telso::from_handle(s);
  support::expect(identity != nullptr, "acknowledgement with a revision identity");
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  // Settles the revision as applied. The identity must name the revision the host was given; the
  // other outcomes come back as a status and are recorded.
  const SessionStatus status =
      telso::settle_revision(engine, telso::revision_identity(*identity), false);
  if (status != SessionStatus::Accepted) {
    telso::record(
        engine,
        telso::status_text("dialog acknowledgement {}; acknowledge the applied revision", status));
    return 0;
  }
  // Dialog outcomes held for the revision come with publication; none are
  // held yet, so no callback runs.
  (void)context;
  (void)callback;
  telso::record(engine, std::nullopt);
  return 1;
}

TelsoShownIdentity* telso_clock_shown_shown_identity(TelsoEngine* s) {
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted()) return nullptr;
  // Asking has a lasting effect: the session now knows that the host works with shown identities.
  // The caller owns the record and frees it with telso_shown_identity_release.
  engine.answers_shown_identity = true;
  const telso::ShownIdentity shown = telso::shown_identity(engine);
  return new TelsoShownIdentity{shown.reply_identity, engine.session_id, shown.tag};
}

const uint8_t* telso_clock_shown_url(TelsoEngine* s, size_t* length) {
  Engine& engine = *telso::from_handle(s);
  // Copied, not moved, because the session keeps using its location. The buffer is the one the
  // error call uses, so either call ends the life of the other's text.
  engine.returned_text = engine.booted() ? engine.location.current_url : std::string();
  *length = engine.returned_text.size();
  return reinterpret_cast<const uint8_t*>(engine.returned_text.data());
}

namespace {
// Calls back once per item but answers the number of commands: two commands with three and one
// items make four calls and answer 2. Without a callback the commands are only counted, and the
// callers have already removed them.
size_t stream_commands(const std::vector<telso::HostCommand>& commands, void* context,
                       TelsoHostCommandCallback callback) {
  if (callback != nullptr) {
    for (const auto& command : commands) {
      for (const auto& item : command.items) callback(context, item.kind, item.argument);
    }
  }
  return commands.size();
}
}  // namespace

size_t telso_clock_shown_take_host_commands(TelsoEngine* s, void* context,
                                            TelsoHostCommandCallback callback) {
  if (s == nullptr) return 0;
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted() || engine.publication.revision_in_flight) return 0;
  // Requests are resolved first, so that commands arising from them go out with this take.
  telso::resolve_host_requests(engine);
  // The list is emptied before the first callback runs, so a callback that leads to new commands
  // does not disturb the loop over these.
  std::vector<telso::HostCommand> taken = std::move(engine.host_commands);
  engine.host_commands.clear();
  return stream_commands(taken, context, callback);
}

// Delivers the commands held for the named revision, then the pending ones, in that order. It does
// not settle the revision; refusing or acknowledging dialogs does that.
size_t telso_clock_shown_acknowledge_host_commands(TelsoEngine* s,
                                                   const TelsoRevisionIdentity* identity,
                                                   void* context,
                                                   TelsoHostCommandCallback callback) {
  if (s == nullptr || identity == nullptr) return 0;
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted()) return 0;
  telso::PublicationState& p = engine.publication;
  std::vector<telso::HostCommand> taken;
  // Held commands go out only for the identity they were held under. Any other identity leaves
  // them held, yet the pending commands are still delivered.
  if (p.held_commands_identity == telso::revision_identity(*identity)) {
    taken = std::move(p.held_host_commands);
    p.held_host_commands.clear();
  }
  telso::resolve_host_requests(engine);
  for (auto& command : engine.host_commands) taken.push_back(std::move(command));
  engine.host_commands.clear();
  return stream_commands(taken, context, callback);
}

size_t telso_session_take_host_commands(TelsoEngine* s, void* context,
                                        TelsoHostCommandCallback callback) {
  return telso_clock_shown_take_host_commands(s, context, callback);
}

size_t telso_session_acknowledge_host_commands(TelsoEngine* s,
                                               const TelsoRevisionIdentity* identity, void* context,
                                               TelsoHostCommandCallback callback) {
  return telso_clock_shown_acknowledge_host_commands(s, identity, context, callback);
}

int telso_clock_shown_take_window_intent(TelsoEngine* s, const uint8_t** location,
                                         size_t* location_length, const uint8_t** target,
                                         size_t* target_length, uint8_t* flag, uint64_t* epoch) {
  // Every out-parameter is cleared before anything can return, so an answer of 0, or a close that
  // has no texts, never leaves old values with the host.
  if (location != nullptr) *location = nullptr;
  if (location_length != nullptr) *location_length = 0;
  if (target != nullptr) *target = nullptr;
  if (target_length != nullptr) *target_length = 0;
  if (flag != nullptr) *flag = 0;
  if (epoch != nullptr) *epoch = 0;
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted()) return 0;
  // Intents queued before a newer fence must not reach the host.
  if (engine.dispatcher) telso::apply_app_fence(engine, *engine.dispatcher);
  if (engine.window_intents.empty()) return 0;
  // Taken from the front, oldest first; each call removes one intent, and the host calls again
  // until it gets 0.
  telso::WindowIntent intent = std::move(engine.window_intents.front());
  engine.window_intents.erase(engine.window_intents.begin());
  if (epoch != nullptr) *epoch = intent.fence_epoch;
  if (intent.kind == telso::WindowIntentKind::Close) {
    if (flag != nullptr) *flag = intent.close_at_once ? 1 : 0;
    return 2;
  }
  // The intent is a local, so its texts move into the session, where the returned pointers stay
  // valid after this function ends.
  engine.intent_location = std::move(intent.location);
  engine.intent_target = intent.target.value_or(std::string());
  if (location != nullptr) {
    *location = reinterpret_cast<const uint8_t*>(engine.intent_location.data());
  }
  if (location_length != nullptr) *location_length = engine.intent_location.size();
  // An absent target and an empty one look the same to the host: null with length 0.
  if (!engine.intent_target.empty()) {
    if (target != nullptr) *target = reinterpret_cast<const uint8_t*>(engine.intent_target.data());
    if (target_length != nullptr) *target_length = engine.intent_target.size();
  }
  if (flag != nullptr) *flag = intent.reuse ? 1 : 0;
  return 1;
}

int telso_clock_shown_image_sizes(TelsoEngine* s, const TelsoSceneNaturalImageSize* records,
                                  size_t count, const uint8_t* arena, size_t arena_length) {
  // An empty report succeeds before the session or the pointers are looked at, so they may be
  // null.
  if (count == 0) return 1;
  Engine& engine = *telso::from_handle(s);
  if (records == nullptr || (arena == nullptr && arena_length != 0)) {
    telso::record(engine, std::string("image size records and source arena must be present; "
                                      "report the shown source"));
    return 0;
  }
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  // Every source is checked before any size is applied.
  for (size_t i = 0; i < count; ++i) {
    const TelsoSceneNaturalImageSize& r = records[i];
    // Written as a subtraction so that offset plus count cannot overflow; the first test keeps the
    // subtraction from wrapping. With an arena of 10 bytes, offset 8 and count 3 fail because 3 is
    // more than the 2 bytes left.
    const bool inside =
        r.source_offset <= arena_length && r.source_count <= arena_length - r.source_offset;
    if (!inside || !telso::check_utf8_pair(arena + r.source_offset, r.source_count)) {
      telso::record(engine, std::string("image size source is outside its UTF-8 arena; report "
                                        "the shown source"));
      return 0;
    }
  }
  constexpr std::string_view kTemplate = "image sizes {}; report the shown source";
  SessionStatus status = SessionStatus::Dropped;
  for (size_t i = 0; i < count; ++i) {
    const TelsoSceneNaturalImageSize& r = records[i];
    if (r.session != engine.session_id) {
      status = SessionStatus::WrongSession;
      break;
    }
    // Zero by zero withdraws a size and must name no source. Any other record needs finite,
    // positive sides and a source, so 0 by 20 or a NaN width is refused.
    const bool withdraw = r.width == 0 && r.height == 0;
    const bool size = std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
                      r.height > 0 && r.source_count > 0;
    if (!(withdraw && r.source_count == 0) && !size) {
      status = SessionStatus::AppRefused;
      break;
    }
    // Matching a record to a published image needs the published nodes,
    // which the session does not hold yet: every record is skipped.
  }
  // Dropped is the starting status and means no record was objected to. A record for another
  // session ends the loop but is no error for the host: it answers 1 and records nothing.
  if (status == SessionStatus::Dropped || status == SessionStatus::WrongSession) return 1;
  telso::record(engine, telso::status_text(kTemplate, status));
  return 0;
}

// Compares the identifying fields only; `computed_at` and `tolerance` are left out along with the
// due time. Both pointers must be present.
int telso_armed_deadline_same(const TelsoArmedDeadline* a, const TelsoArmedDeadline* b) {
  support::expect(a != nullptr && b != nullptr, "two armed deadlines to compare");
  return a->reply_identity == b->reply_identity && a->session == b->session && a->tag == b->tag &&
         a->arm_identity == b->arm_identity;
}

// Frees the record made by telso_clock_shown_shown_identity; null is allowed.
void telso_shown_identity_release(TelsoShownIdentity* identity) {
  delete identity;
}
void telso_armed_deadline_release(TelsoArmedDeadline* deadline) {
  delete deadline;
}

}  // extern "C"
