// MeetingDetailView: everything the meeting screen shows of one meeting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/store/store.h"
#include "data/views/notes_outline.h"
#include "plan/value.h"

namespace sonvale {

struct DetailParticipantView {
  std::string name;
  std::string initials;
  std::string tone;
  bool is_speaking = false;

  friend bool operator==(const DetailParticipantView&, const DetailParticipantView&) = default;
};

struct RelatedMeetingView {
  std::string id;
  std::string subtitle;

  friend bool operator==(const RelatedMeetingView&, const RelatedMeetingView&) = default;
};

struct TranscriptLineView {
  double index = 0;
  std::string speaker;  // "me" or "others"
  std::string name;
  bool unnamed = false;
  std::string tone;
  std::string time_text;
  std::string text;

  friend bool operator==(const TranscriptLineView&, const TranscriptLineView&) = default;
};

struct SpeakingNowView {
  std::string name;
  std::string tone;
  std::string text;

  friend bool operator==(const SpeakingNowView&, const SpeakingNowView&) = default;
};

struct MeetingDetailView {
  std::string id;
  bool found = false;
  std::string title;
  std::string platform;
  std::string when_text;
  std::string folder;
  bool starred = false;
  bool is_note = false;
  bool is_live = false;
  bool is_recording = false;
  bool is_writing_notes = false;
  std::string elapsed_text;
  std::string summary_error;
  std::string markdown;
  std::string export_file_name;
  bool has_notes = false;
  std::vector<DetailParticipantView> participants;
  std::vector<std::string> owner_choices;
  std::vector<RelatedMeetingView> related;
  std::vector<NotesSectionView> sections;
  std::vector<TranscriptLineView> transcript;
  std::string source_text;
  std::vector<SpeakingNowView> speaking_now;

  friend bool operator==(const MeetingDetailView&, const MeetingDetailView&) = default;
};

inline constexpr size_t kMeetingDetailValues = 23;

// The detail of the meeting `reference` names (a whole id in any case, or
// the beginning of one). `now_ms` is Unix milliseconds; not above 0 means
// the current time. The caller holds the store lock.
MeetingDetailView build_meeting_detail(const SonvaleStore& store, std::string_view reference,
                                       double now_ms);

// "Me" for the user, else the first characters of the first two words, upper-cased.
std::string name_initials(std::string_view name);

// One record of 23 values, in the order of the fields above.
telso::Value to_telso_values(const MeetingDetailView& detail);

}  // namespace sonvale
