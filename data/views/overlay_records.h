// The dictation overlay and the recording pill as values of the home
// snapshot, for the screens that draw them inside the application's windows.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "data/model/cf_date.h"
#include "data/store/store.h"
#include "plan/value.h"

namespace sonvale {

struct DictationOverlayView {
  bool overlay = false;
  bool interactive = false;
  bool splash = false;
  std::string mode;
  bool command_mode = false;
  bool inert_flag = false;
  std::array<double, 5> bars{};
  std::string dictation_text;
  std::string hotkey;
  std::string notice_kind;
  std::string notice_message;
  std::string notice_detail;
  bool notice_editable = false;
  bool notice_learned = false;
  std::vector<std::string> notice_items;

  friend bool operator==(const DictationOverlayView&, const DictationOverlayView&) = default;
};

struct RecordingPillView {
  bool visible = false;
  std::string meeting_id;
  std::string dock;
  bool horizontal = false;
  std::string kind;
  std::string platform;
  std::string title;
  std::string elapsed;
  std::string source;
  bool mic_only = false;
  std::array<double, 5> bars{};
  std::string preview_dock;

  friend bool operator==(const RecordingPillView&, const RecordingPillView&) = default;
};

// The level meter in points: the level clamped to 0..1 times 16, the bars
// 4 + v × 0.4, 0.7, 1, 0.65 and 0.35.
std::array<double, 5> meter_bars(double level);

DictationOverlayView dictation_overlay(const SonvaleStore& store);
RecordingPillView recording_pill(const SonvaleStore& store, CfDate now);

telso::Value to_telso_value(const DictationOverlayView& view);
telso::Value to_telso_value(const RecordingPillView& view);

}  // namespace sonvale
