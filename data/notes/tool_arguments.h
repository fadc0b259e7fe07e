// ToolArguments: the one argument record of the five notes tools, its small
// enumerations and the rule that derives a meeting's status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/model/cf_date.h"
#include "data/model/meeting.h"
#include "support/json_error.h"
#include "support/json_value.h"
#include "support/result.h"

namespace sonvale {

enum class SearchMode { Hybrid, Lexical };       // absent counts as hybrid
enum class ActionItemState { Open, Done, All };  // absent counts as open
enum class MeetingStatus { Recording, NotesPending, NotesFailed, Ready };

// "recording", "notes_pending", "notes_failed", "ready".
std::string_view meeting_status_name(MeetingStatus status);

// No `endedAt`: recording; else a `summaryError`: notes_failed; else no
// `summary`: notes_pending; else ready. Presence decides, not content.
MeetingStatus meeting_status(const Meeting& meeting);

// Every key is optional and every tool accepts every key; which keys a tool
// uses is the business of the operation that serves it.
struct ToolArguments {
  std::optional<std::string> query;
  std::optional<std::string> id;
  std::optional<MeetingKind> kind;
  std::optional<MeetingStatus> status;
  std::optional<std::string> participant;
  std::optional<std::string> platform;
  std::optional<std::string> folder;
  std::optional<bool> starred;
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
  std::optional<SearchMode> mode;
  std::optional<bool> include_transcript;
  std::optional<int64_t> transcript_offset;
  std::optional<int64_t> transcript_limit;
  std::optional<std::string> owner;
  std::optional<ActionItemState> state;
  std::optional<std::string> meeting_id;
  std::optional<std::string> app;

  friend bool operator==(const ToolArguments&, const ToolArguments&) = default;
};

// Reads the `arguments` of a tools/call: an object by key names (others
// skipped), or an array of at most 20 values in key order; null values leave
// their keys absent. Errors carry no position.
// The `after` and `before` filters as dates, or the message of the first
// that does not read as one.
struct DateRange {
  std::optional<CfDate> after;
  std::optional<CfDate> before;
};
support::Result<DateRange, std::string> filter_dates(const ToolArguments& args);

support::Result<ToolArguments, support::JsonError> read_tool_arguments(
    const support::JsonValue& arguments);

// An enumeration given as its name, or as an object with that name as its
// only key and null as its value.
support::Result<MeetingKind, support::JsonError> read_meeting_kind(const support::JsonValue& v);
support::Result<MeetingStatus, support::JsonError> read_meeting_status(const support::JsonValue& v);
support::Result<SearchMode, support::JsonError> read_search_mode(const support::JsonValue& v);
support::Result<ActionItemState, support::JsonError> read_action_item_state(
    const support::JsonValue& v);

}  // namespace sonvale
