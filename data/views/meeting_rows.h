// The list items of the home screen: meeting rows, task rows, and the short
// application names of the labels.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/model/action_item.h"
#include "data/model/cf_date.h"
#include "data/model/meeting.h"
#include "data/model/upper_uuid.h"
#include "data/store/store.h"
#include "plan/value.h"

namespace sonvale {

struct MeetingRowView {
  std::string id;
  std::string title;
  std::string platform;
  std::string folder;
  bool starred = false;
  bool is_recording = false;
  bool is_writing_notes = false;
  bool needs_notes = false;
  std::string status;
  std::string subtitle;
  std::string duration;
  double started_ms = 0;
  std::string search_text;
  std::string preview;
  bool has_lines = false;
  bool ended = false;

  friend bool operator==(const MeetingRowView&, const MeetingRowView&) = default;
};

struct TaskRowView {
  std::string id;
  std::string meeting_id;
  std::string meeting_title;
  std::string date_text;
  std::string age_text;
  double line = 0;
  std::string owner;
  std::string owner_label;
  std::string tone;
  std::string text;
  bool done = false;
  bool mine = false;
  std::vector<std::string> owner_choices;

  friend bool operator==(const TaskRowView&, const TaskRowView&) = default;
};

using NamesByMeeting = std::map<UpperUuid, std::vector<std::string>>;

// The instant a view is built for: Unix milliseconds, or the current time
// when `now_ms` is not above 0.
CfDate view_now(double now_ms);
// Time since a start as "04:09", from an hour on "1:04:09" (the HUD shows
// minutes only); a start in the
// future is "00:00".
std::string recording_elapsed_text(CfDate started_at, CfDate now);
// A finished length: "{} sec" below 59.5 s, else "{} min"; empty below 1 s.
std::string duration_text(double seconds);
// The first sentence of the notes' summary, or empty.
std::string summary_preview(std::string_view notes);

MeetingRowView meeting_row(const Meeting& meeting, const SonvaleStore& store, CfDate now);
MeetingRowView recent_meeting_row(const Meeting& meeting, const SonvaleStore& store, CfDate now);
TaskRowView task_row(const ActionItem& item, const NamesByMeeting& participants_by_meeting,
                     const NamesByMeeting& choices_by_meeting, CfDate now);
// "Zoom" for Zoom's bundle identifier, else the identifier's last part.
std::string app_display_name(std::string_view bundle_id);

// The records as the screens read them, values in the order above.
telso::Value to_telso_value(const MeetingRowView& row);
telso::Value to_telso_value(const TaskRowView& row);
telso::Value text_list_value(const std::vector<std::string>& texts);
// A list of two-text records, one per pair, in order.
telso::Value text_pair_list_value(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace sonvale
