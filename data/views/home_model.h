// HomeModel: what the home window, the menu-bar menu and the record card
// show, built anew from the store on every request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data/agents/summary_models.h"
#include "data/store/store.h"
#include "data/views/home_facts.h"
#include "data/views/meeting_rows.h"
#include "data/views/overlay_records.h"
#include "data/views/voice_command_rows.h"
#include "plan/value.h"

namespace sonvale {

struct FolderRowView {
  std::string name;
  double count = 0;

  friend bool operator==(const FolderRowView&, const FolderRowView&) = default;
};

struct DeletedMeetingView {
  std::string id;
  std::string title;

  friend bool operator==(const DeletedMeetingView&, const DeletedMeetingView&) = default;
};

struct TaskGroupView {
  std::string key;
  std::string title;
  std::string date_text;
  std::string meeting_id;
  std::string tone;
  std::vector<TaskRowView> items;

  friend bool operator==(const TaskGroupView&, const TaskGroupView&) = default;
};

struct DictationRowView {
  std::string id;
  std::string raw;
  std::string text;
  std::string display_text;
  bool edited = false;
  std::string age_text;
  std::string app;
  bool has_error = false;
  std::string error;
  std::string search_text;

  friend bool operator==(const DictationRowView&, const DictationRowView&) = default;
};

struct DictionarySuggestionView {
  std::string key;
  std::string word;
  double count = 0;

  friend bool operator==(const DictionarySuggestionView&,
                         const DictionarySuggestionView&) = default;
};

struct IntegrationView {
  std::string id;
  std::string label;
  std::string status_key;
  std::string status_text;
  bool cli_connected = false;
  bool actionable = false;
  std::string button;

  friend bool operator==(const IntegrationView&, const IntegrationView&) = default;
};

struct HomeModel {
  std::string menu_bar_icon;
  std::string status_title;
  std::string status_key;
  std::string greeting;
  std::string date_line;
  std::string recording_state;
  std::string recording_id;
  std::string live_text;
  std::string recorder_phase;
  std::string hero_title;
  std::string hero_subtitle;
  std::string hero_button;
  std::string hero_icon;
  bool hero_is_note = false;
  std::string recording_elapsed;
  double meeting_count = 0;
  double open_task_count = 0;
  std::vector<FolderRowView> folders;
  std::optional<DeletedMeetingView> deleted_meeting;
  std::string words_today_text;
  std::string typing_saved_text;
  std::string meetings_today_text;
  std::string notes_waiting_text;
  std::string open_tasks_text;
  std::string my_tasks_text;
  std::vector<TaskRowView> top_tasks;
  std::vector<MeetingRowView> recent_meetings;
  std::string needs_notes_id;
  std::string needs_notes_title;
  std::string needs_notes_error;
  std::vector<MeetingRowView> meetings;
  std::vector<MeetingRowView> starred_meetings;
  // Mine, Open, Done; each by meeting, then by owner.
  std::vector<TaskGroupView> task_lists[6];

  // Settings and store values shown as they are.
  std::string speech_status;
  std::string summary_cli;
  std::string summary_model;
  std::string summary_args;
  std::string summary_prompt;
  bool nothing_stored = false;
  std::string update_version;
  std::string locale_identifier;
  bool play_sounds = false;
  bool note_includes_computer_audio = false;
  bool auto_captions = false;
  std::string dictionary_text;
  std::string edit_request;
  std::string remote_port_text;
  std::string remote_mcp_public_url;
  std::string remote_mcp_access_code;
  std::string remote_mcp_tunnel_slug;
  bool remote_mcp_use_custom_url = false;
  std::string hotkey;
  std::string hotkey_symbol;
  std::string hotkey_label;
  std::string meeting_mode;
  std::string pill_dock;
  std::vector<std::pair<std::string, std::string>> locales;  // identifier, name
  std::string microphone_uid;
  std::vector<std::pair<std::string, std::string>> microphones;  // uid, name
  bool microphone_unavailable = false;
  std::vector<IntegrationView> integrations;
  std::vector<std::string> dictionary_lines;
  std::vector<DictationRowView> dictations;  // the first is the latest dictation
  std::vector<DictionarySuggestionView> dictionary_suggestions;
  std::vector<std::pair<std::string, std::string>> invalid_action_files;  // file name, error
  double open_meeting_count = 0;
  std::string open_meeting_request;

  // The notes agent, permissions, version, Globe key and default microphone.
  bool summary_cli_found = false;
  std::string summary_cli_status;
  std::vector<SummaryModels> summary_models;
  bool microphone_granted = false;
  bool accessibility_granted = false;
  bool input_monitoring_granted = false;
  bool all_permissions_granted = false;
  std::string globe_key_state;
  std::string default_microphone_name;
  std::string app_version;
  bool update_service_started = false;
  // Voice commands, applications and shortcuts.
  double new_command_count = 0;
  std::vector<VoiceCommandRowView> proposed_commands;
  std::vector<VoiceCommandGroupView> voice_command_groups;
  std::vector<platform::InstalledBundle> installed_apps;
  std::vector<std::string> shortcuts;
  // Agent clients and their connection.
  std::string install_location;
  std::string mcp_config_json;
  std::string mcp_command_text;
  std::string connection_error;
  std::string connection_notice;
  bool connection_busy = false;
  std::string connection_state;
  // Remote access.
  std::vector<RemoteClientView> remote_clients;
  bool remote_active = false;
  bool remote_tunnel_up = false;
  std::string remote_url;
  std::string remote_state;
  double remote_client_count = 0;
  std::string remote_message;
  // The overlay and the pill.
  DictationOverlayView dictation_overlay;
  RecordingPillView recording_pill;
  double tray_dismiss_count = 0;

  friend bool operator==(const HomeModel&, const HomeModel&) = default;
};

inline constexpr size_t kHomeModelValues = 107;

// `now_ms` is Unix milliseconds; not above 0 means the current time. The
// caller holds the store lock.
HomeModel build_home_model(const SonvaleStore& store, double now_ms);

// "Good morning" from 5 to 11, "Good afternoon" from 12 to 16, else "Good evening".
std::string greeting_for_hour(int hour);
// "Saturday, December 19".
std::string date_line_text(CfDate now);
// "45m", "1h 5m", "2h".
std::string minutes_text(long long minutes);
// Words as runs of characters that are not white space.
size_t word_count(std::string_view text);

// One record of 107 values in the screens' order.
telso::Value to_telso_values(const HomeModel& model);

}  // namespace sonvale
