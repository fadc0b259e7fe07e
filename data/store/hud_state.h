// HudPanel and HudState: what the floating overlay and pill show, derived
// from the store as immutable copies for the main thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/model/cf_date.h"
#include "data/model/settings.h"

namespace sonvale {

struct SonvaleStore;

// Where and how the HUD panel is placed.
struct HudPanel {
  bool overlay = false;
  bool interactive = false;
  bool pill = false;
  PillDock dock = PillDock::Bottom;

  friend bool operator==(const HudPanel&, const HudPanel&) = default;
};

using HudBars = std::array<double, 5>;

struct HudState {
  bool overlay = false;
  bool interactive = false;
  bool pill = false;
  PillDock dock = PillDock::Bottom;
  bool splash = false;
  std::string mode;  // "idle", "listening", "handsFree", "processing"
  bool command_mode = false;
  std::string dictation_text;
  std::string hotkey;  // the key cap: "fn", "⌥" or "⌘"
  std::string notice_kind;
  std::string notice_message;
  std::string notice_detail;
  std::vector<std::string> notice_items;
  bool notice_learned = false;
  bool notice_editable = false;
  HudBars input_bars{};
  std::string pill_kind;  // "recording", "summarizing", "callPrompt" or empty
  std::string title;
  std::string elapsed;
  std::string source;
  bool mic_only = false;
  std::string call_app;
  std::string meeting_id;
  HudBars recording_bars{};

  friend bool operator==(const HudState&, const HudState&) = default;
};

struct HudRecords {
  HudPanel panel;
  HudState state;
};

// The two records for the store as it is at `now`.
HudRecords hud_records(const SonvaleStore& store, CfDate now);

// The level meter: the level clamped to 0..1 times 0.4, 0.7, 1, 0.65, 0.35.
HudBars level_bars(double level);

// The key cap shown for the dictation hot key: "fn", "⌥" or "⌘".
std::string_view hotkey_key_cap(Hotkey hotkey);

// Whole minutes and seconds since `started` ("05:07", "125:00"), never below
// zero.
std::string elapsed_text(CfDate started, CfDate now);

}  // namespace sonvale
