/*
 * Turns the store into the values the home screen shows, in two steps. build_home_model() makes
 * one sorted meeting list that includes the live recording, then runs one function per area to
 * fill a fresh HomeModel. to_telso_values() lays the finished model out as a record whose fields
 * are found by position alone. Meeting rows, tasks and the day's counts share that list and one
 * `now`, so they agree with each other. Some steps look beyond the store, to the home facts, the
 * program lookup cache and platform state, and may start a background refresh whose result serves
 * a later build.
 */
#include "data/views/home_model.h"

#include <algorithm>
#include <cmath>

#include "data/agents/agent_plugins.h"
#include "data/model/action_item.h"
#include "data/model/date_text.h"
#include "data/model/participants.h"
#include "data/model/person_tone.h"
#include "data/model/public_origin.h"
#include "data/model/task_groups.h"
#include "data/model/text_lines.h"
#include "data/model/total_order.h"
#include "data/store/agent_workers.h"
#include "platform/automation_mode.h"
#include "platform/desktop.h"
#include "platform/globe_key.h"
#include "platform/main_queue.h"
#include "support/json_writer.h"
#include "support/named_thread.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// An ended meeting waits when it has a transcript but no summary, or when its summary carries an
// error. One that ended without any lines never waits, since there is nothing to write notes from.
bool waits_for_notes(const Meeting& m) {
  return m.ended_at && !m.lines.empty() && (!m.summary || m.summary_error);
}

// The stored meetings with the recording in progress in place of its stored
// copy, newest first.
std::vector<Meeting> meeting_list(const SonvaleStore& store) {
  std::vector<Meeting> list = store.meetings;
  const LiveRecording& live = store.live;
  // The live copy wins only while recording. In the WritingNotes phase the stored meeting is used
  // as it stands.
  if (live.phase == RecordingPhase::Recording && live.meeting) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Meeting& m) { return m.id == live.meeting->id; });
    if (it != list.end()) {
      *it = *live.meeting;
    } else {
      // A recording the store does not hold yet is added, so it is listed and counted like the
      // others.
      list.insert(list.begin(), *live.meeting);
    }
  }
  // Sorting comes after the insertion, so the live meeting finds its place by start time. The sort
  // is stable: meetings that started at the same second value keep their order, with a newly
  // inserted live one first.
  std::stable_sort(list.begin(), list.end(), [](const Meeting& a, const Meeting& b) {
    return a.started_at.seconds > b.started_at.seconds;
  });
  return list;
}

// Ranks what is going on: recording beats dictation, and dictation beats a pending update. The
// update changes only the icon, so the title still says "Ready". Likewise WritingNotes with an
// idle dictation mode reads "Ready" here and shows up only in the two recorder fields set at the
// end.
void set_status(HomeModel& model, const SonvaleStore& store) {
  RecordingPhase phase = store.live.phase;
  DictationMode mode = store.mode;
  if (phase == RecordingPhase::Recording) {
    model.menu_bar_icon = "MenuBarRecording";
  } else if (mode != DictationMode::Idle) {
    model.menu_bar_icon = "MenuBarDictating";
  } else if (!store.pending_update.empty()) {
    model.menu_bar_icon = "MenuBarUpdate";
  } else {
    model.menu_bar_icon = "MenuBarIdle";
  }
  if (phase == RecordingPhase::Recording) {
    model.status_title = "Recording";
    model.status_key = "recording";
  } else if (mode == DictationMode::Idle) {
    model.status_title = "Ready";
    model.status_key = "ready";
  } else if (mode == DictationMode::Listening || mode == DictationMode::HandsFree) {
    model.status_title = "Listening";
    model.status_key = "active";
  } else {
    model.status_title = "Writing";
    model.status_key = "active";
  }
  // The two fields differ in one case: with no recording but a detected call, recording_state is
  // "idle" while recorder_phase is "detected".
  switch (phase) {
    case RecordingPhase::None:
      model.recording_state = "idle";
      model.recorder_phase = store.live.detected_call ? "detected" : "idle";
      break;
    case RecordingPhase::Recording:
      model.recording_state = "recording";
      model.recorder_phase = "recording";
      break;
    case RecordingPhase::WritingNotes:
      model.recording_state = "summarizing";
      model.recorder_phase = "summarizing";
      break;
  }
}

// Picks the main card by the first state that holds: writing notes, recording, a detected call,
// then the plain note. A call detected during a recording therefore does not replace the stop
// button.
void set_hero(HomeModel& model, const SonvaleStore& store, CfDate now) {
  const LiveRecording& live = store.live;
  model.recording_id = live.meeting ? live.meeting->id.as_upper_string() : "";
  model.live_text = live.transcript_text();
  // Set before the branches because the recording subtitle is built from it. Without a live
  // meeting it is empty.
  model.recording_elapsed =
      live.meeting ? recording_elapsed_text(live.meeting->started_at, now) : "";
  if (live.phase == RecordingPhase::WritingNotes) {
    model.hero_title = "Writing notes…";
    model.hero_subtitle = "Reading the transcript…";
    model.hero_button = "Writing notes…";
    model.hero_icon = "sparkles";
  } else if (live.phase == RecordingPhase::Recording) {
    model.hero_title = live.meeting ? live.meeting->title : "Recording";
    model.hero_subtitle = "Recording " + model.recording_elapsed;
    model.hero_button = "Stop & Write Notes";
    model.hero_icon = "stop.fill";
  } else if (live.detected_call) {
    model.hero_title = live.detected_call->platform + " call detected";
    model.hero_subtitle = live.detected_call->window_title.empty()
                              ? "Your mic and the call audio"
                              : live.detected_call->window_title;
    model.hero_button = "Record Meeting";
    model.hero_icon = "record.circle";
  } else {
    model.hero_title = "Record a note";
    model.hero_subtitle = "Your thoughts, summarized";
    model.hero_button = "Record Note";
    model.hero_icon = "mic.fill";
    // Set in this branch alone; the others leave the model's default.
    model.hero_is_note = true;
  }
}

void set_today(HomeModel& model, const SonvaleStore& store, const std::vector<Meeting>& list,
               CfDate now) {
  // Dictations that failed or fall on another local day are left out. An entry without processed
  // text is counted by its raw words, so it still adds to the total.
  size_t words = 0;
  for (const HistoryEntry& entry : store.history) {
    if (entry.error || !same_local_day(entry.date, now)) continue;
    words += word_count(entry.text ? *entry.text : entry.raw);
  }
  model.words_today_text = std::to_string(words) + " words";
  // Each 40 words count as one minute, and 40.0 keeps the division from truncating before the
  // rounding: 100 words give 2.5, shown as 3, while 19 words give 0.475, shown as 0.
  model.typing_saved_text = "About " +
                            std::to_string(static_cast<long long>(std::round(words / 40.0))) +
                            " min of typing saved";

  long long count = 0, minutes = 0;
  for (const Meeting& m : list) {
    // The start decides the day, so a meeting that runs past midnight counts wholly for the day it
    // began.
    if (!same_local_day(m.started_at, now)) continue;
    ++count;
    // A meeting still running is counted but adds no minutes yet.
    if (!m.ended_at) continue;
    // Each meeting is rounded before it is added: two of 90 seconds become 2 minutes each and show
    // as 4, not 3. Ends before the start, and values that are not finite, add nothing; the finite
    // test also guards the cast, which is undefined for infinity.
    double rounded = std::round((m.ended_at->seconds - m.started_at.seconds) / 60);
    if (rounded > 0 && std::isfinite(rounded)) minutes += static_cast<long long>(rounded);
  }
  model.meetings_today_text =
      minutes > 0 ? std::to_string(count) + " · " + minutes_text(minutes) : std::to_string(count);

  // This count runs over the whole list, not just today, so an old meeting without notes still
  // shows. The fallback texts depend on today's count: "No meetings yet" means none today, even
  // when older ones exist.
  size_t waiting = static_cast<size_t>(std::count_if(list.begin(), list.end(), waits_for_notes));
  if (waiting > 0) {
    model.notes_waiting_text = std::to_string(waiting) + " waiting for notes";
  } else {
    model.notes_waiting_text = count > 0 ? "None waiting for notes" : "No meetings yet";
  }
}

// Builds one row per folder name, joining the folders kept in the store with those named only by a
// meeting. A stored folder without meetings still gets a row, with a count of 0.
std::vector<FolderRowView> folder_rows(const SonvaleStore& store,
                                       const std::vector<Meeting>& list) {
  std::vector<std::string> names = store.folders;
  for (const Meeting& m : store.meetings) {
    if (!m.folder || m.folder->empty()) continue;
    // Names are compared exactly, so "Work" and "work" stay two folders.
    if (std::find(names.begin(), names.end(), *m.folder) == names.end()) names.push_back(*m.folder);
  }
  // Pairs compare by lowercase key first and by the name as written on a tie. "alpha" thus comes
  // before "Beta", and "Work" before "work", as uppercase letters have the lower byte values.
  std::vector<std::pair<std::string, std::string>> keyed;
  // std::move is only a cast here; the string is emptied inside emplace_back, after to_lower() has
  // read it, whichever argument is evaluated first.
  for (std::string& name : names) keyed.emplace_back(support::to_lower(name), std::move(name));
  std::stable_sort(keyed.begin(), keyed.end());
  std::vector<FolderRowView> rows;
  for (auto& entry : keyed) {
    // A named member, not a structured binding: clang 14 cannot capture those.
    std::string& name = entry.second;
    auto count = std::count_if(list.begin(), list.end(),
                               [&](const Meeting& m) { return m.folder && *m.folder == name; });
    // The name is moved out only now, because the count above still compares against it.
    rows.push_back({std::move(name), static_cast<double>(count)});
  }
  return rows;
}

// Chooses the color key of a task group. A group for a meeting, or the owner group whose key has
// nothing after "owner-", stands for no person and is "unknown"; "owner-Me" is fixed as "me".
// Other owners get their tone from person_tone(), given the participants of the first item's
// meeting.
std::string group_tone(const TaskGroup& group, const NamesByMeeting& participants) {
  if (group.meeting_id || group.key == "owner-") return "unknown";
  if (group.key == "owner-Me") return "me";
  // Gives the pointer a valid empty list when the group has no items or its meeting is not in the
  // map.
  static const std::vector<std::string> kNoNames;
  const std::vector<std::string>* names = &kNoNames;
  if (!group.items.empty()) {
    auto it = participants.find(group.items.front().meeting_id);
    if (it != participants.end()) names = &it->second;
  }
  return std::string(person_tone(group.title, *names));
}

// Fills the open task counts, the short list at the top and the six grouped lists. All of them are
// taken from the same meeting list, so the live recording's copy is the one used here as well.
void set_tasks(HomeModel& model, const std::vector<Meeting>& list, CfDate now) {
  // Both maps are complete before the first row is built, because task_row() is handed them for
  // tasks of different meetings.
  NamesByMeeting participants, choices;
  for (const Meeting& m : list) {
    participants.emplace(m.id, m.participants.value_or(std::vector<std::string>{}));
    choices.emplace(m.id, owner_choices(m));
  }
  size_t open = 0, mine = 0;
  for (const Meeting& m : list) {
    // Without a summary a meeting adds nothing to these counts.
    if (!m.summary) continue;
    for (const ActionItem& item : action_items(m)) {
      if (item.done) continue;
      ++open;
      if (item.owner && *item.owner == "Me") ++mine;
    }
  }
  model.open_task_count = static_cast<double>(open);
  model.open_tasks_text = std::to_string(open);
  model.my_tasks_text = std::to_string(mine) + " assigned to you";

  // Orders open tasks by owner first, then newest meeting, then line in the notes. A task of "Me"
  // from Monday therefore stands ahead of someone else's from Tuesday.
  std::vector<ActionItem> top = open_action_items(list);
  std::stable_sort(top.begin(), top.end(), [](const ActionItem& a, const ActionItem& b) {
    bool a_me = a.owner && *a.owner == "Me", b_me = b.owner && *b.owner == "Me";
    if (a_me != b_me) return a_me;
    if (a.meeting_date.seconds != b.meeting_date.seconds) {
      return a.meeting_date.seconds > b.meeting_date.seconds;
    }
    return a.line < b.line;
  });
  // Cut after sorting, so the four kept are the first in that order; a shorter list is left alone,
  // since resize() would otherwise pad it with empty items.
  if (top.size() > 4) top.resize(4);
  for (const ActionItem& item : top)
    model.top_tasks.push_back(task_row(item, participants, choices, now));

  // Slots follow the loop order, filter outside and grouping inside: 0 and 1 are Mine by meeting
  // and by owner, 2 and 3 Open, 4 and 5 Done. to_telso_values() places slot i at position 70 + i,
  // so Open by owner is slot 3 at position 73. Changing either loop's order changes which list
  // appears at which position.
  size_t slot = 0;
  for (TaskFilter filter : {TaskFilter::Mine, TaskFilter::Open, TaskFilter::Done}) {
    std::vector<ActionItem> items = filtered_action_items(list, filter);
    for (TaskGrouping grouping : {TaskGrouping::ByMeeting, TaskGrouping::ByOwner}) {
      for (const TaskGroup& group : task_groups(items, grouping)) {
        TaskGroupView view;
        view.key = group.key;
        view.title = group.title;
        view.date_text = group.date ? date_time_text(*group.date) : "";
        view.meeting_id = group.meeting_id ? group.meeting_id->as_upper_string() : "";
        view.tone = group_tone(group, participants);
        for (const ActionItem& item : group.items) {
          view.items.push_back(task_row(item, participants, choices, now));
        }
        model.task_lists[slot].push_back(std::move(view));
      }
      ++slot;
    }
  }
}

// Fills the dictionary lines, one row per history entry in the store's order, the suggested words
// and the action files that could not be used.
void set_dictation(HomeModel& model, const SonvaleStore& store, CfDate now) {
  model.dictionary_lines = collect_lines(store.settings.dictionary_text);
  for (const HistoryEntry& e : store.history) {
    DictationRowView row;
    row.id = e.id.as_upper_string();
    row.raw = e.raw;
    row.text = e.text.value_or("");
    row.display_text = e.text ? *e.text : e.raw;
    // An entry without processed text shows its raw words and is never marked as edited.
    row.edited = e.text && *e.text != e.raw;
    row.age_text = relative_age_text(e.date, now);
    row.app = e.app;
    // An error that is set but empty counts as none, so has_error always comes with a message to
    // show.
    row.has_error = e.error && !e.error->empty();
    row.error = row.has_error ? *e.error : "";
    // Holds the processed text, the raw words and the app in lowercase, so a search can find an
    // entry by what was first heard as well as by the final text. The query has to be lowercase
    // too.
    row.search_text = support::to_lower(row.text + " " + e.raw + " " + e.app);
    model.dictations.push_back(std::move(row));
  }
  std::vector<Suggestion> offered;
  for (const Suggestion& s : store.suggestions) {
    // A word seen once is not offered; it needs a count of at least 2.
    if (s.count >= 2) offered.push_back(s);
  }
  // Highest count first. The swapped arguments to total_less() put the most recently seen first
  // among equal counts.
  std::stable_sort(offered.begin(), offered.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.count != b.count) return a.count > b.count;
    return total_less(b.last_seen.seconds, a.last_seen.seconds);
  });
  for (const Suggestion& s : offered) {
    model.dictionary_suggestions.push_back(
        {support::to_lower(s.word), s.word, static_cast<double>(s.count)});
  }
  for (const InvalidActionFile& problem : store.action_problems) {
    model.invalid_action_files.emplace_back(file_name_or(problem.path, "invalid.json"),
                                            problem.message);
  }
}

// Copies settings and store state that need little or no working out, and builds the choices for
// locale, microphone and integrations. Nothing here asks the system, so the result depends only on
// the arguments.
void set_plain_values(HomeModel& model, const SonvaleStore& store,
                      const std::vector<Meeting>& list) {
  const AppSettingsState& settings = store.settings;
  model.speech_status = store.speech_status;
  model.summary_cli = settings.summary_cli;
  model.summary_model = settings.summary_model;
  model.summary_args = settings.summary_args;
  model.summary_prompt = settings.summary_prompt;
  // The list includes a live recording, so this turns false as soon as the first recording starts,
  // even before it is stored.
  model.nothing_stored = list.empty() && store.history.empty();
  model.update_version = store.pending_update;
  model.locale_identifier = settings.locale_identifier;
  model.play_sounds = settings.play_sounds;
  model.note_includes_computer_audio = settings.note_includes_computer_audio;
  model.auto_captions = settings.auto_captions;
  model.dictionary_text = settings.dictionary_text;
  model.edit_request = store.edit_request;
  // Port 0 means unset and shows as 8787. set_remote_access() applies the same default when it
  // builds the local address, so the two must change together.
  model.remote_port_text =
      std::to_string(settings.remote_mcp_port == 0 ? 8787 : settings.remote_mcp_port);
  model.remote_mcp_public_url = settings.remote_mcp_public_url;
  // The access code is shown on the settings screen; the tunnel secret never is.
  model.remote_mcp_access_code = settings.remote_mcp_access_code;
  model.remote_mcp_tunnel_slug = settings.remote_mcp_tunnel_slug;
  model.remote_mcp_use_custom_url = settings.remote_mcp_use_custom_url;
  model.hotkey = std::string(hotkey_name(settings.hotkey));
  switch (settings.hotkey) {
    case Hotkey::Fn:
      model.hotkey_symbol = "fn";
      model.hotkey_label = "fn (Globe)";
      break;
    case Hotkey::RightOption:
      model.hotkey_symbol = "⌥";
      model.hotkey_label = "Right Option";
      break;
    case Hotkey::RightCommand:
      model.hotkey_symbol = "⌘";
      model.hotkey_label = "Right Command";
      break;
  }
  model.meeting_mode = std::string(meeting_mode_name(settings.meeting_mode));
  model.pill_dock = std::string(pill_dock_name(settings.pill_dock));
  static const std::pair<std::string, std::string> kLocales[] = {
      {"en_US", "English (United States)"}, {"en_GB", "English (United Kingdom)"},
      {"de_DE", "German (Germany)"},        {"es_ES", "Spanish (Spain)"},
      {"fr_FR", "French (France)"},         {"ja_JP", "Japanese (Japan)"},
  };
  const std::string& locale = settings.locale_identifier;
  bool listed = std::any_of(std::begin(kLocales), std::end(kLocales),
                            [&](const auto& choice) { return choice.first == locale; });
  // A locale outside the fixed list goes first with its identifier as its label, so the current
  // choice can still be selected: "it_IT" is added as "it_IT". An empty locale adds nothing.
  if (!locale.empty() && !listed) model.locales.emplace_back(locale, locale);
  model.locales.insert(model.locales.end(), std::begin(kLocales), std::end(kLocales));
  for (const InputDevice& device : store.microphones) {
    model.microphones.emplace_back(device.uid, device.name);
  }
  if (settings.microphone) {
    model.microphone_uid = settings.microphone->uid;
    bool connected =
        std::any_of(store.microphones.begin(), store.microphones.end(),
                    [&](const InputDevice& d) { return d.uid == settings.microphone->uid; });
    // A chosen microphone that is unplugged stays in the list under its saved name, marked as
    // unavailable, so the selection still has an entry to point at. Devices are matched by uid,
    // not by name.
    if (!connected) {
      model.microphones.emplace_back(settings.microphone->uid,
                                     settings.microphone->name + " (unavailable)");
      model.microphone_unavailable = true;
    }
  }
  // The statuses are read by the same index as kAgentKinds, so both must keep the same order and
  // the store needs a status for each kind.
  for (size_t i = 0; i < kAgentKinds.size(); ++i) {
    AgentKind kind = kAgentKinds[i];
    AgentStatus status = store.agent_statuses[i];
    bool connected = status == AgentStatus::Connected || status == AgentStatus::ConnectedElsewhere;
    IntegrationView view;
    view.id = std::string(agent_kind_id(kind));
    view.label = std::string(agent_display_name(kind));
    view.status_key = std::string(agent_status_id(status));
    view.status_text = std::string(agent_status_label(status));
    view.cli_connected = (kind == AgentKind::ClaudeCode || kind == AgentKind::Codex) && connected;
    // Only a missing connection or an existing one can be acted on. Any other status still gets
    // the label "Reinstall" below, but with actionable false.
    view.actionable = status == AgentStatus::NotConnected || connected;
    view.button = status == AgentStatus::NotConnected ? "Install" : "Reinstall";
    model.integrations.push_back(std::move(view));
  }
  model.open_meeting_count = static_cast<double>(store.open_meeting_request.counter);
  model.open_meeting_request = store.open_meeting_request.id;
}

// Compares the whole setting exactly, so a full path such as "/usr/bin/codex" is labeled "Custom
// CLI", as is an empty one.
std::string agent_label(std::string_view cli) {
  if (cli == "codex") return "Codex";
  if (cli == "claude") return "Claude Code";
  if (cli == "gemini") return "Gemini CLI";
  if (cli == "ollama") return "Ollama";
  return "Custom CLI";
}

// At most one refresh of the Globe key cache waits on the main queue.
std::atomic<bool> g_globe_refresh_queued{false};

// Answers at once from a simulated value or the cached state. Without a simulated value it also
// queues a refresh on the main queue, so a change of the system setting appears in a later build,
// not in this one.
std::string globe_key_text(const SonvaleStore& store) {
  std::uint8_t state;
  if (store.simulated_permissions.globe_key) {
    state = *store.simulated_permissions.globe_key ? platform::kGlobeEmojiPicker
                                                   : platform::kGlobeDoesNothing;
  } else {
    state = platform::cached_globe_key_state();
    // exchange() returns the old flag, so of several builds at the same time only the one that
    // finds it false posts the task.
    if (!g_globe_refresh_queued.exchange(true)) {
      platform::main_queue().post([] {
        // Cleared before the refresh, not after, so a build that comes in while the refresh is
        // running can queue another and a change made in between is not missed.
        g_globe_refresh_queued = false;
        platform::refresh_globe_key_state();
      });
    }
  }
  if (state == platform::kGlobeDoesNothing) return "off";
  if (state == platform::kGlobeEmojiPicker) return "on";
  return "other";
}

// Fills what depends on the machine: the summary program, permissions, the Globe key, the default
// microphone, and the version and install texts. In automation mode the program and the version
// get fixed answers, so they do not vary by machine.
void set_system_values(HomeModel& model, const SonvaleStore& store) {
  const AppSettingsState& settings = store.settings;
  const bool automation = platform::is_automation_mode();
  const HomeFacts& facts = home_facts();

  // The order matters: in automation mode the cache is never asked. Otherwise this can block on a
  // real lookup, at most once per 10 seconds for an unchanged program.
  model.summary_cli_found = automation || program_lookup_cache().found(settings.summary_cli);
  model.summary_cli_status =
      agent_label(settings.summary_cli) + (model.summary_cli_found ? " found" : " not found");
  model.summary_models = store.summary_models;

  const SimulatedPermissions& simulated = store.simulated_permissions;
  // The simulated microphone value switches all three permissions together. With it unset,
  // simulated accessibility and input monitoring are ignored and the platform's answers are used.
  if (simulated.microphone) {
    model.microphone_granted = *simulated.microphone;
    model.accessibility_granted = simulated.accessibility;
    model.input_monitoring_granted = simulated.input_monitoring;
  } else {
    const platform::PermissionStatus status = platform::permission_status();
    model.microphone_granted = status.microphone;
    model.accessibility_granted = status.accessibility;
    model.input_monitoring_granted = status.input_monitoring;
  }
  model.all_permissions_granted =
      model.microphone_granted && model.accessibility_granted && model.input_monitoring_granted;
  model.globe_key_state = globe_key_text(store);
  // The first device marked as default gives the name; with none marked, the field keeps its
  // initial value.
  for (const InputDevice& device : store.microphones) {
    if (device.is_default) {
      model.default_microphone_name = device.name;
      break;
    }
  }
  model.app_version = automation ? "0.1.0" : facts.bundle_version().value_or("0.1.0");
  model.update_service_started = facts.update_service_started();

  const AppInstallInfo install = facts.install_info();
  model.install_location = std::string(install_location_id(install.location));
  // The helper path is decoded and encoded again code point by code point, and this one result
  // goes into both the JSON and the command text, so the two name the same path.
  std::string helper;
  for (const support::Utf8Char& c : support::Utf8Chars(install.helper)) {
    support::append_utf8(helper, c.code_point);
  }
  // Builds the configuration to paste into a client: an object "mcpServers" holding "sonvale",
  // which holds "command" with the helper path. Each begin_object() needs its end_object() before
  // the text is taken.
  support::JsonWriter json(support::JsonWriter::Style::Pretty);
  json.begin_object();
  json.key("mcpServers");
  json.begin_object();
  json.key("sonvale");
  json.begin_object();
  json.key("command");
  json.string(helper);
  json.end_object();
  json.end_object();
  json.end_object();
  model.mcp_config_json = std::move(json).take();
  // The quotes keep a path with spaces together: /opt/my apps/helper is written as "/opt/my
  // apps/helper".
  model.mcp_command_text = "\"" + helper + "\"";

  model.connection_error = store.agents_error;
  model.connection_notice = store.agents_message;
  model.connection_busy = store.connection_check_running;
  model.connection_state = store.remote_client_state;
  model.tray_dismiss_count = static_cast<double>(store.tray_dismiss_count);
}

// Works out the address and state of remote access from the settings and the facts' snapshot. The
// address is filled in even while remote access is disabled; only the state depends on the switch.
void set_remote_access(HomeModel& model, const SonvaleStore& store) {
  const AppSettingsState& settings = store.settings;
  const RemoteAccessSnapshot snapshot = home_facts().remote_access(store.data_dir);
  const int port = settings.remote_mcp_port == 0 ? 8787 : settings.remote_mcp_port;
  // An origin that normalizes to nothing gives an empty address instead of a bare "/mcp".
  const auto with_mcp = [](std::string_view origin) {
    const std::string normal = normalize_public_origin(origin);
    return normal.empty() ? std::string() : normal + "/mcp";
  };
  const auto blank = [](std::string_view text) { return support::trim_white_space(text).empty(); };
  if (settings.remote_mcp_use_custom_url) {
    model.remote_url = blank(settings.remote_mcp_public_url)
                           ? "http://127.0.0.1:" + std::to_string(port) + "/mcp"
                           : with_mcp(settings.remote_mcp_public_url);
  } else if (!blank(snapshot.public_origin)) {
    // The origin reported by the server goes ahead of the one put together from the slug.
    model.remote_url = with_mcp(snapshot.public_origin);
  } else if (!blank(settings.remote_mcp_tunnel_slug)) {
    const std::string name = normalize_slug(settings.remote_mcp_tunnel_slug);
    // A slug that normalizes to nothing leaves the address empty, so no host name starting with a
    // dot is built.
    if (!name.empty())
      model.remote_url = with_mcp("https://" + name + "." + std::string(kRelayDomain));
  }
  model.remote_active = settings.remote_mcp_enabled;
  // When disabled, the state is "stopped" whatever the snapshot says; when enabled, an empty
  // status also becomes "stopped".
  if (settings.remote_mcp_enabled && !snapshot.tunnel_status.empty()) {
    model.remote_state = snapshot.tunnel_status;
  } else {
    model.remote_state = "stopped";
  }
  // Must come after the block above, which it overrides. It applies to the tunnel only, so a
  // custom URL keeps the state found before.
  if (platform::is_automation_mode() && !settings.remote_mcp_use_custom_url &&
      settings.remote_mcp_enabled) {
    model.remote_state = "connected";
  }
  model.remote_clients = snapshot.clients;
  model.remote_tunnel_up = snapshot.tunnel_up;
  model.remote_client_count = snapshot.client_count;
  model.remote_message = snapshot.message;
}

// A refresh of the shortcut list runs at most once at a time.
std::atomic<bool> g_shortcuts_refreshing{false};

// Returns the cached names without waiting. When they are old it starts a background listing, so
// the very first build can get an empty list and a later one the names.
std::vector<std::string> shortcut_names() {
  if (platform::is_automation_mode()) return {"Morning Standup", "Focus Mode"};
  const ShortcutListCache::Listing listing = shortcut_list_cache().get();
  // Stale means never listed or at least 120 seconds old: the cast drops fractions, so 119.9 s
  // counts as 119 and is still fresh.
  const bool stale =
      !listing.listed_at || std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - *listing.listed_at)
                                    .count() > 119;
  // The flag is taken only when the list is stale; testing in the other order would set it on a
  // fresh list with no worker to release it.
  if (stale && !g_shortcuts_refreshing.exchange(true)) {
    // The worker is handed the flag itself. As a global it outlives this call, which the detached
    // thread needs.
    auto thread = support::start_named_thread(
        "sonvale-shortcuts-list", [] { list_system_shortcuts_worker(g_shortcuts_refreshing); });
    if (thread.ok()) {
      thread->detach();
    } else {
      // No thread started, so the flag is released here. Left set, it would stop every later
      // refresh.
      g_shortcuts_refreshing = false;
    }
  }
  return listing.names;
}

// Fills the app list, the groups of voice commands, the proposed commands and the shortcuts. The
// app list comes first because the rows below take their app names from it.
void set_voice_commands(HomeModel& model, const SonvaleStore& store, CfDate now) {
  static const std::vector<platform::InstalledBundle> kAutomationApps = {
      {"com.apple.finder", "Finder"},         {"com.apple.mail", "Mail"},
      {"com.apple.Notes", "Notes"},           {"com.apple.Safari", "Safari"},
      {"com.tinyspeck.slackmacgap", "Slack"}, {"us.zoom.xos", "Zoom"},
  };
  model.installed_apps =
      platform::is_automation_mode() ? kAutomationApps : home_facts().installed_apps();
  AppNames names;
  for (const platform::InstalledBundle& app : model.installed_apps) {
    // Identifiers are stored in lowercase, com.apple.Notes as com.apple.notes, so lookups in this
    // map must use lowercase as well. Of two entries with the same key the later name wins.
    names[support::to_lower(app.bundle_id)] = app.name;
  }
  // An action's learned-at is its file's modification time (or, in memory,
  // when it was learned); only actions with learned phrases were learned.
  for (const ActionEntry& entry : store.actions) {
    if (!entry.action.learned.empty() &&
        total_less(store.settings.learned_seen.seconds, entry.modified.seconds)) {
      ++model.new_command_count;
    }
  }
  model.voice_command_groups = voice_command_groups(store.actions, names, now);
  for (const ActionEntry& entry : store.proposed_actions) {
    // Collisions are looked for among the actions already in use, not among the other proposals.
    model.proposed_commands.push_back(voice_command_row(
        entry, true, ActionLibrary::collisions(entry.action, store.actions), names, now));
  }
  model.shortcuts = shortcut_names();
}

}  // namespace

// Both ends of each range are included: 5 to 11 is morning, 12 to 16 afternoon, and the rest
// evening, so 3 at night also gets "Good evening".
std::string greeting_for_hour(int hour) {
  if (hour >= 5 && hour <= 11) return "Good morning";
  if (hour >= 12 && hour <= 16) return "Good afternoon";
  return "Good evening";
}

// Uses the local date, in a form like "Friday, July 4".
std::string date_line_text(CfDate now) {
  static constexpr const char* kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
  static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  LocalDateTime local = local_datetime_from_millis(now.unix_millis());
  CivilDate date = local.local_date();
  // The weekday is used as it is, so it must be 0 for Monday to 6 for Sunday. Months count from 1
  // and are shifted: July is 7 and reads index 6.
  return std::string(kWeekdays[local.local_weekday()]) + ", " + kMonths[date.month - 1] + " " +
         std::to_string(date.day);
}

// Drops the part that is zero: 59 gives "59m", 60 gives "1h" and 135 gives "2h 15m".
std::string minutes_text(long long minutes) {
  if (minutes < 60) return std::to_string(minutes) + "m";
  long long hours = minutes / 60, rest = minutes % 60;
  if (rest == 0) return std::to_string(hours) + "h";
  return std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

// Counts the places where a word starts after white space or at the beginning, so repeated spaces
// add nothing: "a  b" is 2. Only white space separates, which makes "well-known" one word and
// leaves an empty text at 0.
size_t word_count(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  for (const support::Utf8Char& c : support::Utf8Chars(text)) {
    bool space = support::is_white_space(c.code_point);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The list must exist before the functions that take it. `now` is fixed once at the start, so a
// build that crosses midnight does not mix two days.
HomeModel build_home_model(const SonvaleStore& store, double now_ms) {
  CfDate now = view_now(now_ms);
  HomeModel model;
  set_status(model, store);
  model.greeting = greeting_for_hour(local_datetime_from_millis(now.unix_millis()).local_hour());
  model.date_line = date_line_text(now);
  set_hero(model, store, now);

  std::vector<Meeting> list = meeting_list(store);
  model.meeting_count = static_cast<double>(list.size());
  for (const Meeting& m : list) {
    model.meetings.push_back(meeting_row(m, store, now));
    // Copies the row just added, so this line has to stay after the push and both lists show the
    // same row.
    if (m.starred.value_or(false)) model.starred_meetings.push_back(model.meetings.back());
  }
  for (const Meeting& m : list) {
    if (model.recent_meetings.size() == 3) break;
    // Takes the newest three that are still running or have a summary without an error. Meetings
    // waiting for notes are skipped here, and the newest of them is shown through the needs_notes
    // fields below.
    if (!m.ended_at || (m.summary && !m.summary_error)) {
      model.recent_meetings.push_back(recent_meeting_row(m, store, now));
    }
  }
  // The list is newest first, so the first match is the latest meeting that waits. With no match
  // the three fields keep their initial values.
  auto waiting = std::find_if(list.begin(), list.end(), waits_for_notes);
  if (waiting != list.end()) {
    model.needs_notes_id = waiting->id.as_upper_string();
    model.needs_notes_title = waiting->title;
    model.needs_notes_error = waiting->summary_error.value_or("");
  }
  set_today(model, store, list, now);
  model.folders = folder_rows(store, list);
  if (store.recently_deleted) {
    model.deleted_meeting = DeletedMeetingView{store.recently_deleted->id.as_upper_string(),
                                               store.recently_deleted->title};
  }
  set_tasks(model, list, now);
  set_plain_values(model, store, list);
  set_dictation(model, store, now);
  set_system_values(model, store);
  set_voice_commands(model, store, now);
  set_remote_access(model, store);
  model.dictation_overlay = dictation_overlay(store);
  model.recording_pill = recording_pill(store, now);
  return model;
}

namespace {

using telso::Value;

// T is deduced from both arguments, so a converter for another row type does not compile. The rows
// keep their order.
template <typename T>
Value list_of(const std::vector<T>& rows, Value (*convert)(const T&)) {
  std::vector<Value> items;
  items.reserve(rows.size());
  for (const T& row : rows) items.push_back(convert(row));
  return Value::list(std::move(items));
}

// Record fields carry no names, so their order is the contract with the reader: name, then count.
// The same holds for each record built below.
Value folder_value(const FolderRowView& f) {
  return Value::record({Value::text(f.name), Value::number(f.count)});
}

Value meeting_value(const MeetingRowView& r) {
  return to_telso_value(r);
}
Value task_value(const TaskRowView& r) {
  return to_telso_value(r);
}

Value command_value(const VoiceCommandRowView& r) {
  return to_telso_value(r);
}
Value command_group_value(const VoiceCommandGroupView& g) {
  return to_telso_value(g);
}

Value group_value(const TaskGroupView& g) {
  return Value::record({Value::text(g.key), Value::text(g.title), Value::text(g.date_text),
                        Value::text(g.meeting_id), Value::text(g.tone),
                        list_of(g.items, &task_value)});
}

}  // namespace

// The assignments are not in numeric order, so only the index tells where a value goes. The
// highest one is 106, which means kHomeModelValues must be at least 107; operator[] does not check
// this.
telso::Value to_telso_values(const HomeModel& m) {
  // Every position is set below; a missing one would stay none and fail
  // the record's shape test.
  std::vector<Value> v(kHomeModelValues, Value::none());
  // A constant with no field in the model.
  v[5] = Value::boolean(true);
  v[6] = Value::text(m.speech_status);
  v[7] = Value::boolean(m.summary_cli_found);
  v[8] = Value::text(m.summary_cli_status);
  {
    // Lists nest here: each provider's record holds its own list of models as the third field,
    // moved in once complete.
    std::vector<Value> providers;
    for (const SummaryModels& p : m.summary_models) {
      std::vector<Value> models;
      for (const SummaryModel& model : p.models) {
        models.push_back(Value::record({Value::text(model.id), Value::text(model.label)}));
      }
      providers.push_back(Value::record({Value::text(p.provider), Value::boolean(p.ready),
                                         Value::list(std::move(models)), Value::text(p.caption),
                                         Value::boolean(p.refreshing)}));
    }
    v[13] = Value::list(std::move(providers));
  }
  v[14] = Value::boolean(m.microphone_granted);
  v[15] = Value::boolean(m.accessibility_granted);
  v[16] = Value::boolean(m.input_monitoring_granted);
  v[17] = Value::boolean(m.all_permissions_granted);
  v[21] = Value::text(m.globe_key_state);
  v[24] = Value::text(m.default_microphone_name);
  v[35] = Value::text(m.app_version);
  v[36] = Value::boolean(m.update_service_started);
  v[37] = Value::number(m.new_command_count);
  v[76] = list_of(m.proposed_commands, &command_value);
  v[77] = list_of(m.voice_command_groups, &command_group_value);
  {
    std::vector<Value> apps;
    for (const platform::InstalledBundle& app : m.installed_apps) {
      apps.push_back(Value::record({Value::text(app.bundle_id), Value::text(app.name)}));
    }
    v[79] = Value::list(std::move(apps));
  }
  v[80] = text_list_value(m.shortcuts);
  v[82] = Value::text(m.install_location);
  v[84] = Value::text(m.mcp_config_json);
  v[85] = Value::text(m.mcp_command_text);
  v[86] = Value::text(m.connection_error);
  v[87] = Value::text(m.connection_notice);
  v[88] = Value::boolean(m.connection_busy);
  v[89] = Value::text(m.connection_state);
  {
    std::vector<Value> clients;
    for (const RemoteClientView& c : m.remote_clients) {
      clients.push_back(
          Value::record({Value::text(c.id), Value::text(c.name), Value::boolean(c.flag)}));
    }
    v[90] = Value::list(std::move(clients));
  }
  v[91] = Value::boolean(m.remote_active);
  v[92] = Value::boolean(m.remote_tunnel_up);
  v[95] = Value::text(m.remote_url);
  v[98] = Value::text(m.remote_state);
  v[100] = Value::number(m.remote_client_count);
  v[101] = Value::text(m.remote_message);
  v[102] = to_telso_value(m.dictation_overlay);
  v[103] = to_telso_value(m.recording_pill);
  v[104] = Value::number(m.tray_dismiss_count);
  v[9] = Value::text(m.summary_cli);
  v[10] = Value::text(m.summary_model);
  v[11] = Value::text(m.summary_args);
  v[12] = Value::text(m.summary_prompt);
  v[18] = Value::boolean(m.nothing_stored);
  v[19] = Value::text(m.update_version);
  v[28] = Value::text(m.locale_identifier);
  v[20] = Value::text(m.hotkey);
  v[22] = Value::text(m.hotkey_symbol);
  v[23] = Value::text(m.hotkey_label);
  v[29] = text_pair_list_value(m.locales);
  v[25] = Value::text(m.microphone_uid);
  v[26] = text_pair_list_value(m.microphones);
  v[27] = Value::boolean(m.microphone_unavailable);
  v[30] = Value::boolean(m.play_sounds);
  v[31] = Value::text(m.meeting_mode);
  v[34] = Value::text(m.pill_dock);
  v[32] = Value::boolean(m.note_includes_computer_audio);
  v[33] = Value::boolean(m.auto_captions);
  v[38] = Value::text(m.dictionary_text);
  v[81] = Value::text(m.edit_request);
  v[93] = Value::text(m.remote_port_text);
  v[94] = Value::text(m.remote_mcp_public_url);
  v[96] = Value::text(m.remote_mcp_access_code);
  v[97] = Value::text(m.remote_mcp_tunnel_slug);
  v[99] = Value::boolean(m.remote_mcp_use_custom_url);
  {
    std::vector<Value> integrations;
    for (const IntegrationView& i : m.integrations) {
      integrations.push_back(
          Value::record({Value::text(i.id), Value::text(i.label), Value::text(i.status_key),
                         Value::text(i.status_text), Value::boolean(i.cli_connected),
                         Value::boolean(i.actionable), Value::text(i.button)}));
    }
    v[83] = Value::list(std::move(integrations));
  }
  v[39] = text_list_value(m.dictionary_lines);
  {
    std::vector<Value> rows, suggestions;
    for (const DictationRowView& r : m.dictations) {
      rows.push_back(Value::record(
          {Value::text(r.id), Value::text(r.raw), Value::text(r.text), Value::text(r.display_text),
           Value::boolean(r.edited), Value::text(r.age_text), Value::text(r.app),
           Value::boolean(r.has_error), Value::text(r.error), Value::text(r.search_text)}));
    }
    // The first dictation is also offered on its own, or none when there is no history. It is
    // copied before the next line moves the rows away; in the other order `rows` could no longer
    // be relied on to hold it.
    v[65] = rows.empty() ? Value::none() : Value::some(rows.front());
    v[69] = Value::list(std::move(rows));
    for (const DictionarySuggestionView& s : m.dictionary_suggestions) {
      suggestions.push_back(
          Value::record({Value::text(s.key), Value::text(s.word), Value::number(s.count)}));
    }
    v[66] = Value::list(std::move(suggestions));
    v[78] = text_pair_list_value(m.invalid_action_files);
  }
  v[105] = Value::number(m.open_meeting_count);
  v[106] = Value::text(m.open_meeting_request);
  v[0] = Value::text(m.menu_bar_icon);
  v[1] = Value::text(m.status_title);
  v[2] = Value::text(m.status_key);
  v[3] = Value::text(m.greeting);
  v[4] = Value::text(m.date_line);
  v[40] = Value::text(m.recording_state);
  v[41] = Value::text(m.recording_id);
  v[42] = Value::text(m.live_text);
  v[43] = Value::text(m.recorder_phase);
  v[44] = Value::text(m.hero_title);
  v[45] = Value::text(m.hero_subtitle);
  v[46] = Value::text(m.hero_button);
  v[47] = Value::text(m.hero_icon);
  v[48] = Value::boolean(m.hero_is_note);
  v[49] = Value::text(m.recording_elapsed);
  v[50] = Value::number(m.meeting_count);
  v[51] = Value::number(m.open_task_count);
  v[52] = list_of(m.folders, &folder_value);
  // An optional record, so the reader can tell "nothing deleted" from a deleted meeting with an
  // empty title.
  v[53] = m.deleted_meeting ? Value::some(Value::record({Value::text(m.deleted_meeting->id),
                                                         Value::text(m.deleted_meeting->title)}))
                            : Value::none();
  v[54] = Value::text(m.words_today_text);
  v[55] = Value::text(m.typing_saved_text);
  v[56] = Value::text(m.meetings_today_text);
  v[57] = Value::text(m.notes_waiting_text);
  v[58] = Value::text(m.open_tasks_text);
  v[59] = Value::text(m.my_tasks_text);
  v[60] = list_of(m.top_tasks, &task_value);
  v[61] = list_of(m.recent_meetings, &meeting_value);
  v[62] = Value::text(m.needs_notes_id);
  v[63] = Value::text(m.needs_notes_title);
  v[64] = Value::text(m.needs_notes_error);
  v[67] = list_of(m.meetings, &meeting_value);
  v[68] = list_of(m.starred_meetings, &meeting_value);
  // Fills positions 70 to 75 in the slot order set_tasks() used. Position 76 already holds the
  // proposed commands, so a seventh list would overwrite them.
  for (size_t i = 0; i < 6; ++i) v[70 + i] = list_of(m.task_lists[i], &group_value);
  return Value::record(std::move(v));
}

}  // namespace sonvale
