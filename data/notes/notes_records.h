// The records the notes tools answer with, the paging rule they share and
// their JSON values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/model/action_item.h"
#include "data/model/history_entry.h"
#include "data/notes/notes_document.h"
#include "data/notes/tool_arguments.h"
#include "support/json_value.h"

namespace sonvale {

// A list cut to one page. `semantic` comes with search pages only.
template <typename T>
struct Page {
  std::vector<T> items;
  uint64_t total = 0;
  uint64_t offset = 0;
  std::optional<uint64_t> next_offset;
  std::optional<std::string> semantic;
  std::optional<std::vector<std::string>> unreadable_files;
};

// Where a page of `total` entries starts and ends once `offset` and `limit`
// are clamped; the transcript page of a meeting follows the same rule.
struct PageWindow {
  uint64_t offset = 0;
  uint64_t end = 0;
  std::optional<uint64_t> next_offset;

  static PageWindow of(uint64_t total, std::optional<int64_t> offset, std::optional<int64_t> limit,
                       uint64_t default_size, uint64_t largest_size);
};

struct MeetingSummary {
  std::string id;
  std::string title;
  std::string date;
  std::optional<int64_t> duration_minutes;  // absent while recording
  MeetingKind kind = MeetingKind::Meeting;
  MeetingStatus status = MeetingStatus::Recording;
  std::optional<std::string> platform;
  std::optional<std::string> folder;
  std::optional<bool> starred;  // true when present
  std::vector<std::string> participants;
  std::optional<uint64_t> open_action_items;  // absent when 0
  uint64_t transcript_lines = 0;

  static MeetingSummary from_doc(const NotesDocument& doc);
};

struct SearchHit {
  MeetingSummary meeting;
  std::string match;  // "lexical", "semantic" or "both"
  std::vector<Snippet> snippets;
};

struct TranscriptPage {
  std::vector<std::string> lines;
  uint64_t offset = 0;
  uint64_t total = 0;
  std::optional<uint64_t> next_offset;
};

struct MeetingDetail {
  MeetingSummary meeting;
  std::optional<std::string> ended_at;
  std::optional<std::string> notes;
  std::optional<std::string> notes_error;
  std::optional<TranscriptPage> transcript;
};

struct McpActionItem {
  std::string text;
  std::optional<std::string> owner;
  bool done = false;
  std::string meeting_id;
  std::string meeting_title;
  std::string meeting_date;

  static McpActionItem from(const ActionItem& item);
};

struct McpDictation {
  std::string date;
  std::string app;
  std::string text;  // the corrected text, else the raw one
  std::optional<std::string> error;

  static McpDictation from(const HistoryEntry& entry);
};

// The answer of the voice-command listing; its actions are already in their
// JSON form.
struct ActionListOutput {
  std::vector<support::JsonValue> actions;
  std::vector<support::JsonValue> proposed;
  std::vector<std::string> invalid;
};

// JSON values with the members of each record in declared order and the
// absent optionals left out.
support::JsonValue to_json(const MeetingSummary& summary);
support::JsonValue to_json(const Snippet& snippet);
support::JsonValue to_json(const SearchHit& hit);
support::JsonValue to_json(const TranscriptPage& page);
support::JsonValue to_json(const MeetingDetail& detail);
support::JsonValue to_json(const McpActionItem& item);
support::JsonValue to_json(const McpDictation& dictation);
support::JsonValue to_json(const ActionListOutput& output);

template <typename T>
support::JsonValue to_json(const Page<T>& page) {
  support::JsonValue::Array items;
  items.reserve(page.items.size());
  for (const T& item : page.items) items.push_back(to_json(item));
  support::JsonValue out = support::JsonValue::object();
  out.set("items", std::move(items));
  out.set("total", page.total);
  out.set("offset", page.offset);
  if (page.next_offset) out.set("next_offset", *page.next_offset);
  if (page.semantic) out.set("semantic", *page.semantic);
  if (page.unreadable_files) {
    support::JsonValue::Array files(page.unreadable_files->begin(), page.unreadable_files->end());
    out.set("unreadable_files", std::move(files));
  }
  return out;
}

}  // namespace sonvale
