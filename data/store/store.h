// SonvaleStore: everything the application knows, loaded from the data
// directory once and written back file by file as it changes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/agents/agent_kind.h"
#include "data/agents/notes_generation.h"
#include "data/agents/summary_models.h"
#include "data/model/conversation.h"
#include "data/model/history_entry.h"
#include "data/model/meeting.h"
#include "data/model/settings.h"
#include "data/model/suggestions.h"
#include "data/model/upper_uuid.h"
#include "data/store/notice.h"
#include "data/voice/action_library.h"
#include "support/result.h"

namespace sonvale {

enum class DictationMode : uint8_t { Idle, Listening, HandsFree, Processing };
enum class RecordingPhase : uint8_t { None, Recording, WritingNotes };

enum class DeviceTransport : uint8_t { Unknown, BuiltIn, Usb, Bluetooth, Virtual };

struct InputDevice {
  std::string uid;
  std::string name;
  DeviceTransport transport = DeviceTransport::Unknown;
  bool is_default = false;  // the system's default input

  friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

// The focused application when a dictation started.
struct DictationTarget {
  std::string bundle_id;
  std::string app_name;
  std::string text_before_caret;  // at most the last 1500 UTF-16 units
  bool secure = false;            // a password field: nothing of it is kept

  friend bool operator==(const DictationTarget&, const DictationTarget&) = default;
};

struct QuestionOption {
  std::string label;
  VoiceAction action;

  friend bool operator==(const QuestionOption&, const QuestionOption&) = default;
};

// A question the overlay asks about an utterance no command matched.
struct PendingQuestion {
  std::string utterance;
  std::string bundle_id;  // the frontmost application's
  std::vector<QuestionOption> options;

  friend bool operator==(const PendingQuestion&, const PendingQuestion&) = default;
};

// A call application found in the foreground.
struct DetectedCall {
  std::string bundle_id;
  std::string platform;
  std::string app_name;  // its display name
  std::string window_title;

  friend bool operator==(const DetectedCall&, const DetectedCall&) = default;
};

// The pending offer to record a detected call.
struct CallPrompt {
  std::string meeting_title;
  std::string bundle_id;
  std::string platform;
  std::string app_name;  // its display name

  friend bool operator==(const CallPrompt&, const CallPrompt&) = default;
};

struct LiveRecording {
  std::optional<Meeting> meeting;  // absent when nothing records
  std::string committed_text;
  std::string partial_text;
  std::vector<std::string> speaking;  // the first is the current speaker
  std::optional<std::string> remote_partial_text;
  Conversation conversation;
  std::optional<DetectedCall> detected_call;
  std::optional<CallPrompt> call_prompt;
  double recording_level = 0;  // 0 to 1
  RecordingPhase phase = RecordingPhase::None;

  // The committed and the partial text, joined by one space when both are
  // there.
  std::string transcript_text() const;

  friend bool operator==(const LiveRecording&, const LiveRecording&) = default;
};

// Permission answers used instead of the system's in automation mode; an
// absent answer means: ask the system.
struct SimulatedPermissions {
  std::optional<bool> microphone;
  bool accessibility = true;
  bool input_monitoring = true;
  std::optional<bool> globe_key;

  friend bool operator==(const SimulatedPermissions&, const SimulatedPermissions&) = default;
};

// Work for the speech sessions, queued under the store lock and carried out
// after it is released.
struct SpeechCommand {
  enum class Kind : uint8_t { StartDictation, FinishDictation, CancelDictation };
  Kind kind = Kind::StartDictation;
  std::vector<std::string> vocabulary;  // the dictionary's terms, for a start

  friend bool operator==(const SpeechCommand&, const SpeechCommand&) = default;
};

struct OpenMeetingRequest {
  std::string id;  // upper case
  uint64_t counter = 0;

  friend bool operator==(const OpenMeetingRequest&, const OpenMeetingRequest&) = default;
};

// The store's operations never lock; their callers hold the store slot's
// lock (store_slot.h) around every call.
struct SonvaleStore {
  // Persistent: read at opening, written by the savers below.
  std::optional<std::filesystem::path> data_dir;  // none: no file is read or written
  AppSettingsState settings;
  std::vector<Meeting> meetings;  // newest `started_at` first
  std::vector<std::string> folders;
  std::vector<HistoryEntry> history;
  std::vector<Suggestion> suggestions;
  std::set<std::string> dismissed_suggestions;
  std::vector<ActionEntry> actions;
  std::vector<ActionEntry> proposed_actions;
  std::vector<InvalidActionFile> action_problems;

  // Where a meeting was read from when that is not "Meetings/<ID>.json"
  // (a file named otherwise, or a differently written UUID), so that saving
  // replaces and removing deletes that file rather than leaving a second
  // copy behind.
  std::map<UpperUuid, std::filesystem::path> meeting_sources;

  // Runtime only.
  std::vector<InputDevice> microphones;
  std::array<AgentStatus, kAgentKinds.size()> agent_statuses;
  std::vector<SummaryModels> summary_models;
  DictationMode mode = DictationMode::Idle;
  bool splash_visible = true;
  bool command_mode = false;
  bool hud_hovered = false;
  double input_level = 0;  // 0 to 1
  std::string dictation_text;
  std::optional<DictationTarget> dictation_target;
  // When the hot key was last pressed and last tapped (Unix milliseconds).
  std::optional<int64_t> hotkey_press_ms;
  std::optional<int64_t> hotkey_last_tap_ms;
  std::deque<SpeechCommand> speech_commands;
  std::optional<Notice> notice;
  std::optional<PendingQuestion> question;
  LiveRecording live;
  std::optional<Meeting> recently_deleted;
  std::string edit_request;
  std::string speech_status = "Speech model ready";
  bool speech_ready = true;
  std::string pending_update;  // empty: none
  bool announce_update = false;
  std::string preview_dock;
  OpenMeetingRequest open_meeting_request;
  uint64_t tray_dismiss_count = 0;  // times the menu-bar tray was dismissed
  SimulatedPermissions simulated_permissions;
  std::string agent_connection_status;
  // The agents screen: the last error and result message, the state of the
  // cloud client connection ("registered", "manual" or "other"), and whether
  // a connection check runs.
  std::string agents_error;
  std::string agents_message;
  std::string remote_client_state;
  bool connection_check_running = false;
  // The one note-generation request waiting for its worker.
  std::optional<SummarizeJob> summarize_job;

  // A store at its creation values, without a data directory. Automation
  // mode (TELSO_AGENT present) is read now.
  static SonvaleStore create();
  // A store filled from `dir`. Never fails: what cannot be read keeps its
  // creation value.
  static SonvaleStore load(const std::filesystem::path& dir);

  // Reads the voice actions of "Actions" and "Actions/Proposed" again.
  void reload_actions();
  // Probes the agent clients and records their statuses.
  void refresh_agent_statuses();

  // Writes the meeting's file "Meetings/<ID>.json"; `meetings` is untouched.
  void save_meeting(const Meeting& meeting);
  // Takes the first meeting with the id out of `meetings` and deletes its
  // file.
  std::optional<Meeting> remove_meeting(const UpperUuid& id);

  void save_settings();
  void save_folders();
  void save_history();
  void save_suggestions();
  // Every file of the store, the voice actions each to its own path.
  void save_all();
  // Writes the meeting's file, then replaces the stored meeting with its id
  // (or puts it in front) and restores the newest-first order.
  void upsert_meeting(Meeting meeting);
  // Rebuilds the live meeting's lines from the conversation; with `save`
  // the meeting is also stored and written.
  void apply_live_transcript(bool save);

  // The HUD records, posted to the main queue; never waits for it.
  void publish_hud() const;
  // Records the version of an available update (empty: none).
  void set_pending_update(std::string_view version);
  // Puts up the update notice when one is due and nothing else is on show.
  bool show_update_notice();

  // Replaces everything by a fixed demonstration state and writes it; the
  // reply is the scenario name.
  support::Result<std::string, std::string> seed_test_scenario(std::string_view name, CfDate now);

  // The meeting a reference names: a whole UUID, else an id prefix in any
  // case, looked for in the live meeting first, then in `meetings`.
  std::optional<UpperUuid> resolve_meeting_id(std::string_view reference) const;
};

// Newest `started_at` first by the total order of the floats; stable.
void sort_meetings(std::vector<Meeting>& meetings);

// Reports a file that could not be written or removed on standard error.
void report_file_failure(std::string_view what, const std::filesystem::path& path,
                         std::string_view reason);

}  // namespace sonvale
