/*
 * Turns the store's state into two plain records for the on-screen HUD: where the panel shows, and
 * what it displays. hud_records computes both from one reading of the store, and publish_hud posts
 * them to the main queue, where the installed sink receives them. The records are copies, so the
 * posted tasks never read the store. The update notice follows the same path: set_pending_update
 * arms it, and show_update_notice shows it once nothing else is going on.
 */
#include "data/store/hud_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "data/store/hud_sink.h"
#include "data/store/store.h"
#include "platform/automation_mode.h"
#include "platform/main_queue.h"

namespace sonvale {

namespace {

// Atomic because the sink may be replaced on one thread while a posted task reads it on another.
// The pointer is not owned, so the sink must stay alive while it is installed.
std::atomic<HudSink*> installed_sink{nullptr};

std::string_view mode_text(DictationMode mode) {
  switch (mode) {
    case DictationMode::Idle:
      return "idle";
    case DictationMode::Listening:
      return "listening";
    case DictationMode::HandsFree:
      return "handsFree";
    case DictationMode::Processing:
      return "processing";
  }
  // Reached just for a value outside the enumerators.
  return "idle";
}

std::string two_digits(int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// A notice takes input when it offers something to act on; a plain message does not.
bool notice_interactive(const Notice& n) {
  return n.kind == "update" || n.command || n.learned || n.edit_text || !n.items.empty();
}

}  // namespace

std::string_view hotkey_key_cap(Hotkey hotkey) {
  switch (hotkey) {
    case Hotkey::Fn:
      return "fn";
    case Hotkey::RightOption:
      return "\u2325";
    case Hotkey::RightCommand:
      return "\u2318";
  }
  return "fn";
}

HudSink* set_hud_sink(HudSink* sink) {
  return installed_sink.exchange(sink, std::memory_order_acq_rel);
}

HudSink* hud_sink() {
  return installed_sink.load(std::memory_order_acquire);
}

HudBars level_bars(double level) {
  // NaN is no level at all.
  double clamped = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
  // The middle bar shows the full level and the others fixed shares of it: 0.5 gives 0.2, 0.35,
  // 0.5, 0.325 and 0.175.
  return {clamped * 0.4, clamped * 0.7, clamped * 1.0, clamped * 0.65, clamped * 0.35};
}

std::string elapsed_text(CfDate started, CfDate now) {
  double since = now.seconds - started.seconds;
  // A negative, NaN or huge span becomes 0. The upper bound keeps the value within int64_t, where
  // the cast is defined. Fractions are cut and minutes run past 59: 3725.9 s gives "62:05".
  int64_t seconds = since > 0 && since < 9.0e18 ? static_cast<int64_t>(since) : 0;
  return two_digits(seconds / 60) + ":" + two_digits(seconds % 60);
}

HudRecords hud_records(const SonvaleStore& store, CfDate now) {
  const bool idle = store.mode == DictationMode::Idle;
  const LiveRecording& live = store.live;
  HudPanel panel;
  // The splash decides just when the mode is idle and there is no notice; otherwise the overlay is
  // shown.
  panel.overlay = idle && !store.notice ? store.splash_visible : true;
  // A notice that arrives during dictation stays non-interactive until the mode is idle again.
  panel.interactive = idle && store.notice && notice_interactive(*store.notice);
  panel.pill = live.phase != RecordingPhase::None || live.call_prompt.has_value();
  panel.dock = store.settings.pill_dock;

  HudState s;
  // Copied from the panel so that the two records cannot disagree.
  s.overlay = panel.overlay;
  s.interactive = panel.interactive;
  s.pill = panel.pill;
  s.dock = panel.dock;
  s.splash = store.splash_visible;
  s.mode = mode_text(store.mode);
  s.command_mode = store.command_mode;
  s.dictation_text = store.dictation_text;
  s.hotkey = hotkey_key_cap(store.settings.hotkey);
  if (store.notice) {
    const Notice& n = *store.notice;
    s.notice_kind = n.kind;
    s.notice_message = n.message;
    if (n.command) s.notice_detail = n.command->phrase;
    s.notice_items = n.items;
    s.notice_learned = n.learned.has_value();
    s.notice_editable = n.edit_text.has_value();
  }
  s.input_bars = level_bars(store.input_level);
  s.recording_bars = level_bars(live.recording_level);

  // Points into the store, so it is valid just for this call. It is null when a phase runs without
  // a meeting, hence the fallback titles.
  const Meeting* meeting = live.meeting ? &*live.meeting : nullptr;
  switch (live.phase) {
    case RecordingPhase::Recording:
      s.pill_kind = "recording";
      s.title = meeting ? meeting->title : "Recording";
      s.elapsed = meeting ? elapsed_text(meeting->started_at, now) : "00:00";
      // A known speaker takes the place of the description of the audio source.
      if (!live.speaking.empty()) {
        s.source = live.speaking.front() + " speaking";
      } else if (meeting && meeting->kind == MeetingKind::Note) {
        s.source = "Mic only";
        s.mic_only = true;
      } else {
        s.source = "Your mic and the call audio";
      }
      break;
    case RecordingPhase::WritingNotes:
      s.pill_kind = "summarizing";
      s.title = meeting ? meeting->title : "Recording";
      s.source = "Writing notes\u2026";
      break;
    case RecordingPhase::None:
      // A call prompt fills the pill just when no recording phase claims it.
      if (live.call_prompt) {
        s.pill_kind = "callPrompt";
        s.title = live.call_prompt->meeting_title;
        s.call_app = live.call_prompt->app_name;
      }
      break;
  }
  if (meeting) s.meeting_id = meeting->id.as_upper_string();
  return {panel, std::move(s)};
}

void SonvaleStore::publish_hud() const {
  // Automation never shows the HUD.
  if (platform::is_automation_mode()) return;
  HudRecords records = hud_records(*this, CfDate::now());
  platform::MainQueue& queue = platform::main_queue();
  queue.post([panel = records.panel] {
    // The sink is looked up when the task runs, so a sink replaced after posting is not called.
    if (HudSink* sink = hud_sink()) sink->place_panel(panel);
  });
  // The captures of a non-mutable lambda are const; going through the pointer lets the state be
  // moved out, and the task stays copyable.
  auto state = std::make_shared<HudState>(std::move(records.state));
  queue.post([state] {
    if (HudSink* sink = hud_sink()) sink->apply_state(std::move(*state));
  });
}

void SonvaleStore::set_pending_update(std::string_view version) {
  // Reporting the same version again must not re-arm a notice that was already shown.
  if (version == pending_update) return;
  // A notice on screen names the old version, so it is removed before the version changes.
  if (notice && notice->kind == "update") {
    notice.reset();
    hud_hovered = false;
    publish_hud();
  }
  announce_update = !version.empty();
  pending_update = std::string(version);
}

bool SonvaleStore::show_update_notice() {
  // A refusal leaves announce_update set, so a later call can still show the notice.
  if (!announce_update || splash_visible || mode != DictationMode::Idle || live.detected_call ||
      live.call_prompt || live.phase != RecordingPhase::None || notice) {
    return false;
  }
  // Cleared so that the notice appears once for each version set.
  announce_update = false;
  Notice update;
  update.kind = "update";
  update.message = "Sonvale " + pending_update + " available";
  notice = std::move(update);
  publish_hud();
  return true;
}

}  // namespace sonvale
