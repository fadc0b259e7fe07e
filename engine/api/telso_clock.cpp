// The clock, test identifier, clipboard and process-start exports.
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>

#include "engine/api/export_support.h"
#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/session_clock.h"
#include "engine/core-engine/session_pump.h"
#include "engine/core-plan/core_host.h"
#include "plan/verify_code.h"
#include "platform/process_start.h"

// What the host last heard: the mark of the output it was taken at and the
// identifier reported per node key.
struct TelsoIdentifierCursor {
  // False until the first full comparison, so a new cursor is not taken as up to date even when
  // session and version are both 0.
  bool mark_valid = false;
  std::uint64_t session = 0;
  std::uint64_t version = 0;
  std::map<std::uint32_t, std::string> reported;
};

namespace telso {
namespace {

constexpr std::string_view kWakeTemplate = "wake {}; inspect the clock input and queue";

// A deadline the host holds is stale when the session moved on; the host
// just asks for a new one.
bool stale_wake(SessionStatus status) {
  return status == SessionStatus::WrongSession || status == SessionStatus::StaleGeneration ||
         status == SessionStatus::OwnerGone;
}

// Counts base as well as the entries held, so entries that move out into base do not change the
// total: base 100 with 5 entries gives 105, and so does 103 with 2.
std::uint64_t journal_length(const Engine& engine) {
  return engine.journal.base + engine.journal.entries.size();
}

// The text a clipboard call copies: its one argument, as text or as a
// record or list holding only that text.
std::optional<std::string_view> clipboard_text(const std::vector<Value>& arguments) {
  // One text, or one list holding one text, yields that text; two arguments, an empty list or a
  // list within a list yield nothing. The view points into the arguments, which must outlive it.
  if (arguments.size() != 1) return std::nullopt;
  const Value& argument = arguments[0];
  if (argument.is_text()) return argument.as_text();
  if ((argument.is_record() || argument.is_list()) && argument.items().size() == 1 &&
      argument.items()[0].is_text()) {
    return argument.items()[0].as_text();
  }
  return std::nullopt;
}

}  // namespace
}  // namespace telso

using telso::Engine;
using telso::SessionStatus;

extern "C" {

int telso_clock_shown_deadline(TelsoEngine* s, double* due, double* leeway,
                               TelsoArmedDeadline** armed, double now) {
  // Cleared before any refusal, so a caller that gets 0 is not left with an old pointer; due and
  // leeway keep their values.
  if (armed != nullptr) *armed = nullptr;
  Engine& engine = *telso::from_handle(s);
  if (!telso::access_failure(engine).ok()) return 0;
  if (telso::clock_mode_unarmed(engine.clock.clock_mode) || !engine.dispatcher) return 0;
  engine.clock.deadline_asked = true;
  const auto deadline = telso::arm_clock(engine, *engine.dispatcher);
  if (!deadline) return 0;
  // A far deadline may fire a little late; fmax ignores a NaN operand.
  const double spread = std::fmax(deadline->deadline - now, 0.0) / 10;
  if (due != nullptr) *due = deadline->deadline;
  // The larger of the tolerance and a tenth of the time left: at now 100 with tolerance 1, a
  // deadline of 130 gives 3, one of 105 gives 1 rather than 0.5, and a past one gives 1.
  if (leeway != nullptr) *leeway = std::fmax(deadline->tolerance, spread);
  if (armed != nullptr) {
    *armed = new TelsoArmedDeadline{
        deadline->reply_identity, deadline->session,   deadline->tag,         deadline->deadline,
        deadline->computed_at,    deadline->tolerance, deadline->arm_identity};
  }
  return 1;
}

int telso_clock_shown_wake(TelsoEngine* s, const TelsoArmedDeadline* armed, uint8_t* pump,
                           double now) {
  support::expect(armed != nullptr && pump != nullptr, "a wake with its deadline");
  *pump = 0;
  Engine& engine = *telso::from_handle(s);
  // Work already queued runs first, so the deadline is checked against the session as it stands
  // afterwards.
  if (engine.booted() && engine.dispatcher && telso::run_until_idle(engine, *engine.dispatcher)) {
    *pump = 1;
  }
  if (auto access = telso::access_failure(engine); !access.ok()) {
    telso::record(engine, std::move(access).error());
    return 0;
  }
  const telso::ArmedDeadline deadline{armed->reply_identity, armed->session,     armed->tag,
                                      armed->deadline,       armed->computed_at, armed->tolerance,
                                      armed->arm_identity};
  if (const auto refused = telso::check_wake(engine, deadline, now)) {
    // A stale deadline counts as success: the call returns 1 with no message, and pump keeps what
    // the first run set.
    if (telso::stale_wake(*refused)) {
      telso::record(engine, std::nullopt);
      return 1;
    }
    telso::record(engine, telso::status_text(telso::kWakeTemplate, *refused));
    return 0;
  }
  support::expect(engine.dispatcher != nullptr, "a booted session with its dispatcher");
  telso::SessionEvent event;
  event.input.payload = telso::input::ClockAdvance{};
  event.wake = deadline;
  event.wake_time = now;
  if (telso::usable_clock_reading(now)) event.input_time = now;
  SessionStatus status = engine.ring.push(std::move(event));
  if (status == SessionStatus::Queued) {
    const std::uint64_t before = telso::journal_length(engine);
    status = telso::pop_session_event(engine, *engine.dispatcher);
    // Compares journal lengths around the pop, so pump is raised when the journal grew, even if
    // the status then leads to a 0.
    if (telso::journal_length(engine) != before) *pump = 1;
    if (status == SessionStatus::Accepted || telso::stale_wake(status)) {
      telso::record(engine, std::nullopt);
      return 1;
    }
  }
  telso::record(engine, telso::status_text(telso::kWakeTemplate, status));
  return 0;
}

TelsoIdentifierCursor* telso_clock_shown_identifiers(TelsoEngine* s, TelsoIdentifierCursor* cursor,
                                                     void* context,
                                                     TelsoIdentifierCallback callback) {
  // A null cursor starts a new one. The pointer returned is the one to pass next time and to hand
  // to telso_identifier_cursor_free, even when access to the engine fails.
  if (cursor == nullptr) cursor = new TelsoIdentifierCursor;
  Engine& engine = *telso::from_handle(s);
  if (!telso::access_failure(engine).ok()) return cursor;
  const telso::ScenePublisher* publisher = engine.publication.publisher.get();
  const std::uint64_t version = publisher ? publisher->output_version() : 0;
  if (cursor->mark_valid && cursor->session == engine.session_id && cursor->version == version) {
    return cursor;
  }
  std::map<std::uint32_t, std::string> now;
  std::map<std::uint32_t, std::uint32_t> nodes;
  if (publisher) {
    for (telso::ShownIdentifier& id : publisher->shown_identifiers()) {
      nodes[id.key] = id.node;
      now[id.key] = std::move(id.text);
    }
  }
  if (callback != nullptr) {
    for (const auto& [key, text] : now) {
      // Only differences are sent. With 1:a and 2:b reported and 2:c and 3:d shown now, the host
      // hears 2 with c, 3 with d, then 1 as gone.
      auto was = cursor->reported.find(key);
      if (was != cursor->reported.end() && was->second == text) continue;
      callback(context, key, nodes[key], reinterpret_cast<const uint8_t*>(text.data()),
               text.size());
    }
    for (const auto& [key, text] : cursor->reported) {
      // A removed key is sent with node 0 and a null pointer. An empty text still has a non-null
      // pointer, so the two can be told apart.
      if (now.count(key) == 0) callback(context, key, 0, nullptr, 0);
    }
  }
  // Moved only after both loops, which read the old and new maps. Without a callback the cursor
  // still advances, so those changes are not reported later.
  cursor->reported = std::move(now);
  cursor->mark_valid = true;
  cursor->session = engine.session_id;
  cursor->version = version;
  return cursor;
}

void telso_identifier_cursor_free(TelsoIdentifierCursor* cursor) {
  delete cursor;
}

void telso_clock_shown_take_clipboard(TelsoEngine* s, void* context,
                                      TelsoClipboardCallback callback) {
  if (s == nullptr || callback == nullptr) return;
  Engine& engine = *telso::from_handle(s);
  if (!engine.booted() || !engine.running->core || !engine.running->plan) return;
  telso::CoreHost* host = telso::downcast_core_host(*engine.running->core);
  if (host == nullptr) return;
  const telso::Plan& plan = *engine.running->plan;
  std::vector<std::vector<telso::Value>> calls;
  std::vector<telso::PlanCommand> kept;
  for (telso::PlanCommand& command : host->pending_commands) {
    if (telso::is_copy_text_command(plan, command.name)) {
      calls.push_back(std::move(command.arguments));
    } else {
      kept.push_back(std::move(command));
    }
  }
  // The kept commands go back, in their order, before the first callback runs, so the copy
  // commands are already gone from the host by then. One whose arguments hold no single text is
  // dropped without a callback.
  host->pending_commands = std::move(kept);
  for (const auto& arguments : calls) {
    if (const auto text = telso::clipboard_text(arguments)) {
      // The bytes belong to the local calls list, so the callback must copy what it wants to keep.
      callback(context, reinterpret_cast<const uint8_t*>(text->data()), text->size());
    }
  }
}

double telso_process_start(void) {
  // A result of -1 means the start time could not be read.
  return platform::process_start_seconds(getpid()).value_or(-1);
}

}  // extern "C"
