/*
 * Finds, counts and reassigns the task lines in a meeting's markdown summary. The summary text is
 * the only store: items are read from it afresh each time, and an assignment rewrites it.
 * `action_items` reports the index of each line, and `assign_task` takes such an index, so it
 * holds only until lines are added or removed.
 */
#include "data/model/action_item.h"

#include <array>

#include "data/model/text_lines.h"
#include "data/model/utf8_text.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// Counted by `character_count`, not by bytes; a prefix of exactly 32 still passes as an owner.
constexpr std::size_t kMaxOwnerCharacters = 32;
constexpr std::string_view kOpenMarker = "- [ ] ";
// All three have the same length, so the code can cut with the size of `kOpenMarker` whichever one
// matched.
constexpr std::array<std::string_view, 3> kMarkers = {"- [ ] ", "- [x] ", "- [X] "};

}  // namespace

// Expects leading blanks to be gone already, since it looks at the first six bytes only.
bool starts_with_task_marker(std::string_view trimmed) {
  if (trimmed.size() < kOpenMarker.size()) return false;
  std::string_view marker = trimmed.substr(0, kOpenMarker.size());
  return marker == kMarkers[0] || marker == kMarkers[1] || marker == kMarkers[2];
}

// Splits at the first colon followed by a space: "Ann: call Bob: today" gives the owner "Ann" and
// the text "call Bob: today". "Meet at 10:30" has no such colon and stays whole. A prefix that is
// too long is taken as ordinary text, so nothing is lost.
OwnerSplit split_owner(std::string_view body) {
  std::size_t colon = body.find(": ");
  if (colon == std::string_view::npos) return {std::nullopt, std::string(body)};
  std::string_view owner = body.substr(0, colon);
  if (character_count(owner) > kMaxOwnerCharacters) return {std::nullopt, std::string(body)};
  return {std::string(owner), std::string(body.substr(colon + 2))};
}

std::vector<ActionItem> action_items(const Meeting& meeting) {
  std::vector<ActionItem> items;
  if (!meeting.summary) return items;
  std::vector<std::string_view> parts = split_line_feeds(*meeting.summary);
  // `i` counts every line from zero, including blank lines and those that are not tasks.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view trimmed = trim_spaces_and_tabs(parts[i]);
    if (!starts_with_task_marker(trimmed)) continue;
    std::string_view marker = trimmed.substr(0, kOpenMarker.size());
    OwnerSplit split = split_owner(trimmed.substr(kOpenMarker.size()));
    items.push_back(ActionItem{meeting.title, std::move(split.text), std::move(split.owner),
                               meeting.id, meeting.started_at, i, marker != kOpenMarker});
  }
  return items;
}

std::size_t open_task_count(const Meeting& meeting) {
  if (!meeting.summary) return 0;
  std::size_t count = 0;
  for (std::string_view part : split_line_feeds(*meeting.summary)) {
    // Drops the carriage return of a CRLF line end, which splitting at line feeds leaves behind.
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    std::string_view trimmed = trim_spaces_and_tabs(part);
    if (trimmed.starts_with(kOpenMarker)) ++count;
  }
  return count;
}

// Without a summary, such a line or a marker in it, the meeting stays unchanged. For "  - [x] Ann:
// call" and the owner "Bob", the marker is found at 2 and the body starts at 8, so the line
// becomes "  - [x] Bob: call", with its indent and done state kept.
void assign_task(Meeting& meeting, std::uint64_t line, std::string_view owner) {
  if (!meeting.summary) return;
  std::vector<std::string_view> parts = split_line_feeds(*meeting.summary);
  if (line >= parts.size()) return;
  std::string_view part = parts[line];
  std::size_t found = std::string_view::npos;
  for (std::string_view marker : kMarkers) {
    found = part.find(marker);
    if (found != std::string_view::npos) break;
  }
  if (found == std::string_view::npos) return;
  std::size_t body_start = found + kOpenMarker.size();
  OwnerSplit split = split_owner(part.substr(body_start));

  std::string rewritten;
  rewritten.reserve(meeting.summary->size() + owner.size() + 2);
  // Line feeds go between the parts only, so the other lines and the end of the text come out
  // exactly as they were.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) rewritten += '\n';
    if (i == line) {
      rewritten += part.substr(0, body_start);
      rewritten += owner;
      rewritten += ": ";
      rewritten += split.text;
    } else {
      rewritten += parts[i];
    }
  }
  // The parts view the old notes, so the new text is built whole first.
  meeting.summary = std::move(rewritten);
}

}  // namespace sonvale
