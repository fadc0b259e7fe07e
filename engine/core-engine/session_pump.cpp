/*
 * Takes events off a session's ring one at a time and turns each into a status and, unless it is
 * turned away early, a journal entry. The app fence comes first, since it can empty the ring.
 * Wakes then go to a clock step, while inputs pass refusal checks, let due work catch up and reach
 * the dispatcher. The order matters: due work can change what is shown, so an aimed press or text
 * is checked against the scene only after the catch-up.
 */
#include "engine/core-engine/session_pump.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/core-plan/core_host.h"
#include "support/ascii_case.h"
#include "support/check.h"

namespace telso {

// Answers true only when the session took over a new epoch. The load outside the lock lets the
// common case return without locking.
bool apply_app_fence(Engine& session, SessionDispatcher& dispatcher) {
  if (!session.app) return false;
  TelsoApp& app = *session.app;
  if (app.auth_epoch.load(std::memory_order_acquire) == session.fence_epoch) return false;
  std::uint64_t epoch = 0;
  std::string location;
  {
    auto guard = app.fence.lock();
    if (!guard.ok()) support::fatal(kFenceLockPoisoned);
    // The epoch is read again under the lock so that it and the location come from the same hold.
    // The lock is released before the navigation below.
    epoch = app.auth_epoch.load(std::memory_order_acquire);
    location = (*guard)->location;
  }
  if (epoch == session.fence_epoch) return false;
  session.fence_epoch = epoch;
  // Whatever was queued before the new epoch, wakes included, is discarded without a status or a
  // journal entry.
  session.ring.clear();
  auto& intents = session.window_intents;
  // With epoch 5, an intent of epoch 4 goes and one of epoch 5 stays. The intent pushed below
  // carries the new epoch, so it outlives this pass.
  intents.erase(std::remove_if(intents.begin(), intents.end(),
                               [epoch](const WindowIntent& i) { return i.fence_epoch < epoch; }),
                intents.end());
  if (session.booted()) {
    const SessionStatus status = dispatcher.navigate_to(session, location);
    // Recorded after the navigation, so the entry's own URL is the current one by then, while the
    // input's URL is the location that was asked for.
    record_journal_entry(session.journal, session.location.current_url,
                         JournalInput{kJournalOpenKind, nullptr, location, nullptr}, status, {},
                         std::nullopt, session.clock.last_reading.value_or(0));
  }
  if (session.location.fence_intents) {
    WindowIntent intent;
    intent.fence_epoch = epoch;
    intent.reuse = true;
    intents.push_back(std::move(intent));
  }
  return true;
}

// Changes the input in place and follows an aimed wrapper into the record it owns. Kinds not named
// here are left as they are.
void redact_secret_input(SessionInput& input) {
  std::visit(
      [](auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, input::Native> || std::is_same_v<T, input::Text>) {
          payload.text.clear();
        } else if constexpr (std::is_same_v<T, input::Report>) {
          payload.text.clear();
          // The length goes along with the text, since it could still tell something about it.
          payload.range_length = 0;
        } else if constexpr (std::is_same_v<T, input::Targeted>) {
          if (payload.input) redact_secret_input(*payload.input);
        }
      },
      input.payload);
}

namespace {

constexpr std::uint32_t kNativeKeyboard = 6;
constexpr std::uint32_t kNativeHoverEnter = 7;
constexpr std::uint32_t kNativeHoverMove = 8;
constexpr std::uint32_t kNativeUnaimed = 28;
constexpr std::uint32_t kNativeDragEnd = 31;
constexpr std::uint32_t kNativeDragLeave = 35;
constexpr std::uint32_t kNativeDragExit = 36;
constexpr std::uint32_t kNativeUnchecked = 39;

// Null while nothing is running or when the core is of another type, so callers must test the
// result.
CoreHost* host_of(Engine& session) {
  if (!session.running || !session.running->core) return nullptr;
  return downcast_core_host(*session.running->core);
}

bool declares_router(const Engine& session) {
  return session.running && session.running->plan && session.running->plan->router.has_value();
}

// The check against the shown publication and, while a change waits to be
// published on a routed plan, against a fresh publication too.
std::optional<CoreNodeName> check_shown(Engine& session, const SceneTarget& target,
                                        TargetCheck check, std::uint32_t native_kind) {
  ScenePublisher* publisher = session.publication.publisher.get();
  if (publisher == nullptr) return std::nullopt;
  auto name = publisher->check_target(target.revision, target.node, target.generation, check,
                                      native_kind, false);
  if (!name) return std::nullopt;
  // The second check can only veto: the name returned is still the one from the shown publication.
  if (session.publication.frame_requested && declares_router(session)) {
    if (!publisher->check_target(target.revision, target.node, target.generation, check,
                                 native_kind, true)) {
      return std::nullopt;
    }
  }
  return name;
}

std::optional<CoreNodeName> named(Engine& session, const SceneTarget& target) {
  ScenePublisher* publisher = session.publication.publisher.get();
  if (publisher == nullptr) return std::nullopt;
  return publisher->check_target(target.revision, target.node, target.generation,
                                 TargetCheck::Named, 0, false);
}

bool node_is_password(Engine& session, SessionDispatcher& dispatcher, std::uint32_t node) {
  const auto field = dispatcher.field_attributes(session, node);
  return field && is_password_field(*field);
}

SceneTarget native_target(const input::Native& native) {
  return {native.target_revision, native.target_node, native.target_generation};
}

// The checks an aimed wrapper passes before the clock catches up: none
// when it goes on, else the answer.
std::optional<SessionStatus> check_aimed(Engine& session, SessionDispatcher& dispatcher,
                                         input::Targeted& aimed) {
  const std::uint64_t r = aimed.target_revision;
  const std::uint32_t g = aimed.target_generation;
  SessionInput& inner = *aimed.input;
  if (auto* submit = std::get_if<input::Submit>(&inner.payload)) {
    if (!session.options.host_submits) return SessionStatus::AppRefused;
    // The wrapper and the submit target must agree on revision and generation. The publisher is
    // tested for null before it is asked anything, so the order of these conditions matters.
    const bool current = r == submit->target.revision && g == submit->target.generation &&
                         session.publication.publisher &&
                         session.publication.publisher->revision_shown(r) && session.booted() &&
                         named(session, submit->target) && !session.publication.refusal_mark &&
                         check_shown(session, submit->target, TargetCheck::Checked, 0);
    if (!current) return SessionStatus::Dropped;
    return std::nullopt;
  }
  if (auto* native = std::get_if<input::Native>(&inner.payload)) {
    const std::uint32_t kind = native->native_kind;
    // Hover and key events are taken on the session's options alone.
    if (kind == kNativeHoverEnter || kind == kNativeHoverMove) {
      if (!session.options.native_hover) return SessionStatus::AppRefused;
      return std::nullopt;
    }
    if (kind == kNativeKeyboard) {
      if (!session.options.native_keyboard) return SessionStatus::AppRefused;
      return std::nullopt;
    }
    if (r != native->target_revision || g != native->target_generation) {
      return SessionStatus::Dropped;
    }
    // This kind needs only the matching revision and generation above; its node is not resolved.
    if (kind == kNativeUnchecked) return std::nullopt;
    if (resolve_input_target(session, dispatcher, native_target(*native), kind)) {
      return std::nullopt;
    }
    // An exit whose target went away still reaches the node it left.
    if (kind == kNativeDragExit &&
        resolve_input_target(session, dispatcher, native_target(*native), kNativeDragLeave)) {
      // The event itself is changed, so both the dispatcher and the journal see a leave instead of
      // an exit.
      native->native_kind = kNativeDragLeave;
      return std::nullopt;
    }
    return SessionStatus::Dropped;
  }
  // Presses, texts and the remaining kinds pass here and meet their check in pop_session_event,
  // after the catch-up.
  return std::nullopt;
}

// The refusals of the untargeted path.
std::optional<SessionStatus> refuse_untargeted(Engine& session, SessionDispatcher& dispatcher,
                                               const SessionEvent& event) {
  const SessionInput::Kind kind = event.input.kind();
  // Once the flag is set, these two kinds are accepted only through the aimed path.
  if ((kind == SessionInput::Kind::Native || kind == SessionInput::Kind::Targeted) &&
      session.answers_shown_identity) {
    return SessionStatus::WrongSession;
  }
  if (kind == SessionInput::Kind::Submit) return SessionStatus::AppRefused;
  if (const auto* native = std::get_if<input::Native>(&event.input.payload)) {
    if (native->native_kind == kNativeUnaimed &&
        !resolve_input_target(session, dispatcher, native_target(*native), kNativeUnaimed)) {
      return SessionStatus::Dropped;
    }
  }
  return std::nullopt;
}

// A wake that check_wake refuses runs no step and leaves no journal entry.
SessionStatus answer_wake(Engine& session, SessionDispatcher& dispatcher, SessionEvent& event) {
  if (const auto refused = check_wake(session, event.wake, event.wake_time)) return *refused;
  // Comparing this count after the step shows whether the step filed an entry of its own.
  const std::size_t before = session.journal.entries.size();
  std::optional<double> checked;
  if (usable_clock_reading(event.wake_time)) checked = event.wake_time;
  const ClockStepAnswer answer = dispatcher.run_clock_step(
      session, ClockStep{event.wake_time, &event.wake, checked, std::nullopt});
  session.clock.armed = false;
  double advance = 0;
  // Without a live clock and with no more work due, the plan clock covers the rest of the way to
  // the wake time: at 100 with a wake at 120 it moves by 20. The maximum keeps it from going
  // backwards.
  if (!session.clock.active_clock && !answer.more) {
    advance = std::max(event.wake_time - plan_clock(session), 0.0);
  }
  // A step that filed nothing still gets a wake entry here, even with an advance of 0. A step that
  // did file one gets a second entry only if the clock moved further.
  if (session.journal.entries.size() == before || advance > 0) {
    support::expect(advance_clock(session, advance).ok(), kValidatedClockInterval);
    auto wake = std::make_shared<ClockWakeRecord>();
    wake->advance = advance;
    wake->limit = event.wake_time;
    wake->deadline = event.wake;
    wake->clock_after = plan_clock(session);
    wake->checked_wake_time = checked;
    record_journal_entry(session.journal, session.location.current_url,
                         JournalInput{kJournalWakeKind, nullptr, "", std::move(wake)},
                         SessionStatus::Accepted, {}, std::nullopt, plan_clock(session));
  }
  return answer.status;
}

// Lets due work catch up with the input's time before the input runs; the
// answer is the status of the step that ran for the input time.
SessionStatus catch_up(Engine& session, SessionDispatcher& dispatcher, const SessionEvent& event) {
  SessionStatus status = SessionStatus::Accepted;
  CoreHost* host = host_of(session);
  if (event.input_time) {
    if (session.clock.active_clock) {
      const double reading = read_host_clock(session).value_or(0);
      // The step never goes past the host's reading: an input at 150 with a reading of 140 catches
      // up to 140, so a deadline at 130 runs and one at 145 waits.
      const double until = std::min(*event.input_time, reading);
      const auto deadline = next_deadline(session, dispatcher);
      if (deadline && deadline->at <= until) {
        const auto armed = arm_clock(session, dispatcher);
        status = dispatcher
                     .run_clock_step(session, ClockStep{until, armed ? &*armed : nullptr,
                                                        event.input_time, reading})
                     .status;
        session.clock.armed = false;
      }
      // Stored whether or not a step ran. The later paths that drop, answer or dispatch the input
      // call settle_input_clock.
      session.clock.pending_reading = reading;
    }
    if (host != nullptr) host->event_clock = *event.input_time;
  }
  // This second step depends on the frame time sampled at push, not on the input time. Its status
  // is discarded, so only the first step can change the answer.
  if (event.frame_sample_tag == 1 && session.clock.active_clock) {
    const auto deadline = next_deadline(session, dispatcher);
    if (deadline && event.frame_time >= deadline->at && event.frame_time <= kClockLimit) {
      // A frame-paced session the host does not drive by deadlines catches
      // up only mutation work on input; its frames run the rest.
      bool held_back = false;
      if (session.clock.frame_paced && !session.clock.deadline_asked) {
        const auto due = next_due_work(session, dispatcher, true);
        held_back = due && due->kind >= kDueTimer && due->kind <= kDueLiveTime;
      }
      if (!held_back) {
        // Without a host reading the plan clock is the bound, so the frame time alone cannot carry
        // the step past it.
        const double reading = read_host_clock(session).value_or(plan_clock(session));
        (void)dispatcher.run_clock_step(session, ClockStep{std::min(event.frame_time, reading),
                                                           nullptr, std::nullopt, std::nullopt});
      }
    }
  }
  return status;
}

// A clock advance whose span holds due work is answered by a clock step;
// none when the input goes on to dispatch.
std::optional<SessionStatus> advance_over_due_work(Engine& session, SessionDispatcher& dispatcher,
                                                   const SessionEvent& event) {
  // The caller must have checked the kind, since std::get throws on any other payload.
  const auto& advance = std::get<input::ClockAdvance>(event.input.payload);
  const bool live = session.clock.active_clock != nullptr;
  const auto deadline = next_deadline(session, dispatcher);
  if (!deadline || (live && advance.has_delta == 0)) return std::nullopt;
  const double clock = plan_clock(session);
  // At clock 100, a delta of 50 aims at 150. Without a delta the target is the next deadline, or
  // the current clock if that deadline has already passed.
  double target = advance.has_delta != 0 ? clock + advance.delta : std::max(deadline->at, clock);
  std::optional<double> reading;
  if (advance.has_delta != 0 && live) {
    reading = read_host_clock(session);
    // On a live clock the target is raised to the host's reading if that is later, so a small
    // delta does not leave the step behind real time.
    if (reading) target = std::max(target, *reading);
  }
  // A non-finite or too large target, a negative delta, or a deadline beyond the span leaves the
  // input to the ordinary dispatch.
  if (!std::isfinite(target) || target > kClockLimit || target < clock || deadline->at > target) {
    return std::nullopt;
  }
  const ClockStepAnswer answer =
      dispatcher.run_clock_step(session, ClockStep{target, nullptr, event.input_time, reading});
  const double after = plan_clock(session);
  if (!answer.more && target > after) {
    // If the target is 150 and the step ended at 130, the remaining 20 is applied here and
    // recorded as an advance of 20, not as the delta the host sent.
    const double rest = target - after;
    support::expect(advance_clock(session, rest).ok(), kValidatedClockInterval);
    auto recorded = std::make_shared<SessionInput>();
    recorded->payload = input::ClockAdvance{1, rest};
    record_journal_entry(session.journal, session.location.current_url,
                         JournalInput{static_cast<std::uint32_t>(SessionInput::Kind::ClockAdvance),
                                      std::move(recorded), "", nullptr},
                         SessionStatus::Accepted, {}, std::nullopt, event.input_time.value_or(0));
  }
  // Needed here because an answer from this function makes pop_session_event return before its own
  // settling and recording.
  settle_input_clock(session, false);
  return answer.status;
}

}  // namespace

// An explicit type wins over the default one, so "text" over a default of "password" is not a
// password field. Letter case is ignored for "password", but "textarea" must match exactly.
bool is_password_field(const FieldAttributes& field) {
  if (field.element == "textarea" || (field.type && *field.type == "textarea")) return false;
  const std::optional<std::string>& type = field.type ? field.type : field.default_type;
  return type && support::equal_ignoring_ascii_case(*type, "password");
}

// Looks through an aimed wrapper at the input inside. Native events count only when they are
// keyboard events, and reports only for kinds 1 and 4.
bool is_secret_input(Engine& session, SessionDispatcher& dispatcher, const SessionInput& input) {
  if (const auto* aimed = std::get_if<input::Targeted>(&input.payload)) {
    return aimed->input && is_secret_input(session, dispatcher, *aimed->input);
  }
  if (const auto* native = std::get_if<input::Native>(&input.payload)) {
    return native->native_kind == kNativeKeyboard &&
           node_is_password(session, dispatcher, native->target_node);
  }
  if (const auto* text = std::get_if<input::Text>(&input.payload)) {
    return node_is_password(session, dispatcher, text->node);
  }
  if (const auto* report = std::get_if<input::Report>(&input.payload)) {
    if (report->report_kind != 1 && report->report_kind != 4) return false;
    // A report that cannot be placed is kept out of the journal in clear.
    if (!session.booted() ||
        !named(session, SceneTarget{report->revision, report->node, report->node_generation})) {
      return true;
    }
    return node_is_password(session, dispatcher, report->node);
  }
  return false;
}

// The name comes from the Named check, and a second, stricter check must then pass. A refusal mark
// on the publication blocks resolution altogether.
std::optional<CoreNodeName> resolve_input_target(Engine& session, SessionDispatcher& dispatcher,
                                                 const SceneTarget& target,
                                                 std::uint32_t native_kind) {
  if (!session.booted()) return std::nullopt;
  const auto name = named(session, target);
  if (!name || session.publication.refusal_mark) return std::nullopt;
  // These two kinds also need a handler on the node, so a drag end or leave that nothing listens
  // to does not resolve.
  if (native_kind == kNativeDragEnd || native_kind == kNativeDragLeave) {
    if (!check_shown(session, target, TargetCheck::Live, native_kind)) return std::nullopt;
    const std::uint32_t event = native_kind == kNativeDragEnd ? kEventDragend : kEventDragleave;
    if (!dispatcher.has_handler(session, *name, event)) return std::nullopt;
    return name;
  }
  if (!check_shown(session, target, TargetCheck::AcceptsWake, native_kind)) return std::nullopt;
  return name;
}

// Handles at most one event. Inputs refused or dropped before dispatch return their status without
// a journal entry of their own, though a catch-up step may already have run.
SessionStatus pop_session_event(Engine& session, SessionDispatcher& dispatcher) {
  apply_app_fence(session, dispatcher);
  std::optional<SessionEvent> popped = session.ring.pop();
  if (!popped) return SessionStatus::Idle;
  SessionEvent& event = *popped;

  if (event.is_wake()) return answer_wake(session, dispatcher, event);

  const SessionInput::Kind kind = event.input.kind();
  input::Targeted* aimed =
      event.targeted != 0 ? std::get_if<input::Targeted>(&event.input.payload) : nullptr;
  if (event.targeted == 0) {
    if (const auto refused = refuse_untargeted(session, dispatcher, event)) return *refused;
  } else if (aimed != nullptr && aimed->input) {
    if (const auto refused = check_aimed(session, dispatcher, *aimed)) return *refused;
  }
  // Tested before the catch-up, so an advance on a session that is not booted touches no clock.
  if (kind == SessionInput::Kind::ClockAdvance && !session.booted()) return SessionStatus::Ended;

  const SessionStatus caught_up = catch_up(session, dispatcher, event);

  if (aimed != nullptr && aimed->input) {
    SessionInput& inner = *aimed->input;
    std::optional<std::uint32_t> node;
    if (const auto* press = std::get_if<input::Press>(&inner.payload)) node = press->node;
    if (const auto* text = std::get_if<input::Text>(&inner.payload)) node = text->node;
    const bool checked_before =
        inner.kind() == SessionInput::Kind::Submit || inner.kind() == SessionInput::Kind::Native;
    if (!checked_before) {
      // Only Press and Text supply a node, so an aimed input of another kind that was not checked
      // before, such as Back, is dropped here.
      const bool shown =
          node &&
          check_shown(session, SceneTarget{aimed->target_revision, *node, aimed->target_generation},
                      TargetCheck::Shown, 0);
      if (!shown) {
        // The catch-up may have left a pending reading, so the clock is settled on this way out
        // too.
        settle_input_clock(session, false);
        return SessionStatus::Dropped;
      }
    }
  }
  if (kind == SessionInput::Kind::ClockAdvance) {
    if (const auto answered = advance_over_due_work(session, dispatcher, event)) return *answered;
  }

  // Decided before the dispatch, because handling the input may change or remove the field that
  // makes it secret.
  const bool secret = event.secret != 0 || is_secret_input(session, dispatcher, event.input);
  const Dispatched answer = dispatcher.dispatch_input(session, event);
  settle_input_clock(session, answer.status == SessionStatus::Accepted);

  // The input is moved out only after the dispatcher has used it, and redaction touches only this
  // recorded copy, so the dispatcher gets the full text.
  auto recorded = std::make_shared<SessionInput>(std::move(event.input));
  if (secret) redact_secret_input(*recorded);
  // The kind was read before the move. For an aimed input it is the wrapper's kind, 8, not that of
  // the input inside.
  record_journal_entry(
      session.journal, session.location.current_url,
      JournalInput{static_cast<std::uint32_t>(kind), std::move(recorded), "", nullptr},
      answer.status, {}, answer.mark, event.input_time.value_or(0));
  // A catch-up step that was not accepted decides the answer, even though the input was dispatched
  // and its entry holds the dispatch status.
  return caught_up != SessionStatus::Accepted ? caught_up : answer.status;
}

// Answers whether the journal grew, not whether events were popped: a run in which inputs were
// merely dropped and no step filed anything gives false.
bool run_until_idle(Engine& session, SessionDispatcher& dispatcher) {
  // The end position is compared instead of the entry count because a trim shortens the list but
  // leaves the end alone: 5 entries at base 0 become 1 at base 4, and both end at 5.
  const std::uint64_t before = session.journal.base + session.journal.entries.size();
  while (pop_session_event(session, dispatcher) != SessionStatus::Idle) {
  }
  return session.journal.base + session.journal.entries.size() != before;
}

}  // namespace telso
