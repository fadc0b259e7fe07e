// AppSettingsState: every user setting, and its file "settings.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "data/model/cf_date.h"
#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

// How the application reacts to a detected call.
enum class MeetingMode { Off, Ask, Automatic };
// The dictation key.
enum class Hotkey { Fn, RightOption, RightCommand };
// The screen edge of the recording pill.
enum class PillDock { Top, Bottom, Left, Right };

// "off"/"ask"/"automatic", "fn"/"rightOption"/"rightCommand",
// "top"/"bottom"/"left"/"right".
std::string_view meeting_mode_name(MeetingMode mode);
std::string_view hotkey_name(Hotkey hotkey);
std::string_view pill_dock_name(PillDock dock);

// The chosen audio input device.
struct MicrophonePreference {
  std::string uid;
  std::string name;

  friend bool operator==(const MicrophonePreference&, const MicrophonePreference&) = default;
};

std::string default_locale();       // "en_US"
std::string default_summary_cli();  // "claude"

// Field names are the keys of settings.json, in the order they are written.
struct AppSettingsState {
  std::optional<MicrophonePreference> microphone;
  MeetingMode meeting_mode = MeetingMode::Ask;
  std::string summary_cli = default_summary_cli();
  std::string summary_model;
  std::string summary_args;
  std::string summary_prompt;
  Hotkey hotkey = Hotkey::Fn;
  std::string locale_identifier = default_locale();
  bool play_sounds = true;
  bool note_includes_computer_audio = false;
  bool auto_captions = true;
  std::string dictionary_text;
  PillDock pill_dock = PillDock::Bottom;
  CfDate learned_seen = kDistantPast;
  bool remote_mcp_enabled = false;
  uint16_t remote_mcp_port = 8787;
  std::string remote_mcp_public_url;
  // The two secrets of the installation: never built in, empty by default.
  std::string remote_mcp_access_code;
  std::string remote_mcp_tunnel_slug;
  std::string remote_mcp_tunnel_secret;
  bool remote_mcp_use_custom_url = false;

  // True while the file must be owner-only.
  bool holds_secrets() const {
    return !remote_mcp_access_code.empty() || !remote_mcp_tunnel_secret.empty();
  }

  friend bool operator==(const AppSettingsState&, const AppSettingsState&) = default;
};

// Every key optional (missing keys take their defaults), every bad value a
// refusal of the whole file.
support::Result<AppSettingsState, support::JsonError> read_settings(std::string_view bytes);

// Pretty JSON with all keys in record order and no final line feed.
// Refuses a `learned_seen` that is not finite, which could not be read back.
support::Result<std::string, std::string> write_settings(const AppSettingsState& settings);

// Writes `path` atomically. While the settings hold a secret the file is
// owner-only (0600) from the moment it exists: its temporary file is given
// those bits before any byte is written, also when a stale temporary is
// left over, and the file gets them again after the rename.
support::Status<std::string> save_settings_file(const std::filesystem::path& path,
                                                const AppSettingsState& settings);

}  // namespace sonvale
