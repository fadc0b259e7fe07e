/*
 * Derives the dictation overlay and the recording pill from the store, then flattens each into a
 * positional record. The two builders only read the store; the pill also needs the current time
 * for its elapsed text. Both pass an input level through meter_bars, and the serializers write the
 * five bars as separate values, so a reader depends on the exact order of the pushes.
 */
#include "data/views/overlay_records.h"

#include <algorithm>

#include "data/store/hud_state.h"
#include "data/views/meeting_rows.h"

namespace sonvale {
namespace {

std::string_view mode_text(DictationMode mode) {
  switch (mode) {
    case DictationMode::Idle:
      return "idle";
    case DictationMode::Listening:
      return "listening";
    case DictationMode::HandsFree:
      return "handsfree";
    case DictationMode::Processing:
      return "processing";
  }
  // Reached only by a value outside the enumerators, which then reads as idle.
  return "idle";
}

// Adds five separate numbers rather than one list, so what follows the bars sits five positions
// further on.
void append_bars(const std::array<double, 5>& bars, std::vector<telso::Value>& out) {
  for (double b : bars) out.push_back(telso::Value::number(b));
}

}  // namespace

std::array<double, 5> meter_bars(double level) {
  const double v = std::clamp(level, 0.0, 1.0) * 16;
  return {4 + v * 0.4, 4 + v * 0.7, 4 + v, 4 + v * 0.65, 4 + v * 0.35};
}

DictationOverlayView dictation_overlay(const SonvaleStore& store) {
  DictationOverlayView view;
  const bool idle = store.mode == DictationMode::Idle;
  const std::optional<Notice>& notice = store.notice;
  // The splash gives way to dictation and to a notice.
  view.splash = store.splash_visible && idle && !notice;
  // Any activity or notice shows the overlay; at rest it is shown only for the splash.
  view.overlay = idle && !notice ? store.splash_visible : true;
  // Takes input only at idle and only for a notice that offers something: an update, a command,
  // learned phrases, editable text or items. The test of `notice` must come before the
  // dereferences.
  view.interactive = idle && notice &&
                     (notice->kind == "update" || notice->command || notice->learned ||
                      notice->edit_text || !notice->items.empty());
  view.mode = std::string(mode_text(store.mode));
  view.command_mode = store.command_mode;
  view.bars = meter_bars(store.input_level);
  view.dictation_text = store.dictation_text;
  view.hotkey = std::string(hotkey_key_cap(store.settings.hotkey));
  if (notice) {
    view.notice_kind = notice->kind;
    view.notice_message = notice->message;
    if (notice->command) view.notice_detail = notice->command->phrase;
    // Only the presence of the editable text and of the learned part is passed on, not their
    // content.
    view.notice_editable = notice->edit_text.has_value();
    view.notice_learned = notice->learned.has_value();
    view.notice_items = notice->items;
  }
  return view;
}

RecordingPillView recording_pill(const SonvaleStore& store, CfDate now) {
  const LiveRecording& live = store.live;
  const PillDock dock = store.settings.pill_dock;
  RecordingPillView view;
  view.dock = std::string(pill_dock_name(dock));
  view.horizontal = dock == PillDock::Top || dock == PillDock::Bottom;
  view.bars = meter_bars(live.recording_level);
  view.preview_dock = store.preview_dock;
  // When this is false, `kind` stays empty, but dock, bars and preview dock are filled in all the
  // same.
  view.visible = live.phase != RecordingPhase::None || live.call_prompt.has_value();
  // A running phase wins over a call prompt, so a call detected during a recording does not
  // replace its pill.
  if (live.phase != RecordingPhase::None) {
    const bool writing = live.phase == RecordingPhase::WritingNotes;
    view.kind = writing ? "summarizing" : "recording";
    // False without a meeting, so a phase that has no meeting yet reads as a call: `mic_only` is
    // false and the title stays empty.
    const bool note = live.meeting && live.meeting->kind == MeetingKind::Note;
    if (live.meeting) {
      view.meeting_id = live.meeting->id.as_upper_string();
      view.platform = live.meeting->platform;
      view.title = live.meeting->title;
      view.elapsed = recording_elapsed_text(live.meeting->started_at, now);
    }
    if (writing) {
      view.source = "Writing notes…";
    } else if (!live.speaking.empty()) {
      // Only the first speaker is named, even when several talk at once.
      view.source = live.speaking.front() + " speaking";
    } else {
      view.source = note ? "Mic only" : "Your mic and the call audio";
    }
    view.mic_only = note;
  } else if (live.call_prompt) {
    view.kind = "call_prompt";
    view.platform = live.call_prompt->platform;
    view.title = view.platform + " call detected";
    // A pill docked at the top or bottom gets the longer question, one at the sides the short one.
    // `horizontal` must be set before this point.
    view.source = view.horizontal ? "Record and summarize it? Let others know you're transcribing."
                                  : "Record and summarize it?";
  }
  return view;
}

telso::Value to_telso_value(const DictationOverlayView& o) {
  using telso::Value;
  // Ten values would not do as a check: the record is 6 values here, 5 bars and 8 more, 19 in all,
  // a count the home model test asserts.
  std::vector<Value> v = {Value::boolean(o.overlay),      Value::boolean(o.interactive),
                          Value::boolean(o.splash),       Value::text(o.mode),
                          Value::boolean(o.command_mode), Value::boolean(o.inert_flag)};
  append_bars(o.bars, v);
  v.push_back(Value::text(o.dictation_text));
  v.push_back(Value::text(o.hotkey));
  v.push_back(Value::text(o.notice_kind));
  v.push_back(Value::text(o.notice_message));
  v.push_back(Value::text(o.notice_detail));
  v.push_back(Value::boolean(o.notice_editable));
  v.push_back(Value::boolean(o.notice_learned));
  v.push_back(text_list_value(o.notice_items));
  return Value::record(std::move(v));
}

telso::Value to_telso_value(const RecordingPillView& p) {
  using telso::Value;
  // These 10 values, the 5 bars and the preview dock make 16, also asserted by the home model
  // test.
  std::vector<Value> v = {Value::boolean(p.visible), Value::text(p.meeting_id),
                          Value::text(p.dock),       Value::boolean(p.horizontal),
                          Value::text(p.kind),       Value::text(p.platform),
                          Value::text(p.title),      Value::text(p.elapsed),
                          Value::text(p.source),     Value::boolean(p.mic_only)};
  append_bars(p.bars, v);
  v.push_back(Value::text(p.preview_dock));
  return Value::record(std::move(v));
}

}  // namespace sonvale
