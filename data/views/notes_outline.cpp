/*
 * Reads Markdown notes line by line into sections of text, topics, bullets and tasks, and turns a
 * section into a positional record value. notes_sections drives the pass: it sets aside a leading
 * title, lets a heading open a section, and files other non-blank lines under the latest section,
 * using the small parsers above it to classify them. Sections left without items are dropped at
 * the end, and only then do the remaining ones get their ids.
 */
#include "data/views/notes_outline.h"

#include <optional>

#include "data/model/action_item.h"
#include "data/model/person_tone.h"
#include "data/model/utf8_text.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// The result points into `s`, so it is valid only as long as that text; a string made up only of
// `chars` gives an empty view.
std::string_view trim(std::string_view s, std::string_view chars) {
  size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

// Compares the whole title without regard to case: "Key Points" is "keyPoints", "Key points today"
// is "other". The result is a literal, not a view of the local `lower`, so it may outlive the
// call.
std::string_view section_kind(std::string_view title) {
  std::string lower = support::to_lower(title);
  if (lower == "summary") return "summary";
  if (lower == "key points") return "keyPoints";
  if (lower == "decisions") return "decisions";
  if (lower == "action items") return "actions";
  if (lower == "open questions") return "questions";
  return "other";
}

// The title of a heading line ("## Decisions"), or nothing for any other line.
std::optional<std::string_view> heading_title(std::string_view trimmed) {
  // Any number of hashes will do, but a space must follow: "### Risks" gives "Risks", while "#tag"
  // and a bare "##" are no headings.
  size_t hashes = trimmed.find_first_not_of('#');
  if (hashes == 0 || hashes == std::string_view::npos || trimmed[hashes] != ' ')
    return std::nullopt;
  return trim(trimmed.substr(hashes + 1), " \t");
}

// Half the leading indentation, a tab counting four spaces.
double indent_of(std::string_view line) {
  size_t width = 0;
  for (char c : line) {
    if (c == ' ') {
      width += 1;
    } else if (c == '\t') {
      width += 4;
    } else {
      break;
    }
  }
  // Integer division drops an odd space: three spaces give 1, a tab gives 2.
  return static_cast<double>(width / 2);
}

// A topic is a bullet that is one bold phrase ("- **Owner:**").
std::optional<std::string_view> topic_text(std::string_view trimmed, std::string_view rest) {
  std::string_view core = rest;
  // The colon may stand on either side of the closing stars: "**Owner**:" loses it here,
  // "**Owner:**" below, and both give "Owner".
  if (trimmed.ends_with(":") && core.ends_with(":")) core.remove_suffix(1);
  // Four characters would be the stars alone; requiring more also keeps `core.size() - 4` from
  // wrapping.
  if (character_count(core) <= 4 || !core.starts_with("**") || !core.ends_with("**"))
    return std::nullopt;
  std::string_view inner = core.substr(2, core.size() - 4);
  // A star inside means more than one phrase, as in "**a** and **b**", which stays a bullet.
  if (inner.find('*') != std::string_view::npos) return std::nullopt;
  if (inner.ends_with(":")) inner.remove_suffix(1);
  return inner;
}

}  // namespace

std::vector<NotesSectionView> notes_sections(std::string_view notes,
                                             const std::vector<std::string>& names) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = notes.find('\n', start);
    lines.push_back(notes.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t first = 0;
  while (first < lines.size() && trim(lines[first], " ").empty()) ++first;
  if (first < lines.size() && lines[first].starts_with("# ")) {
    ++first;
  } else {
    // No title, so nothing may be skipped; `first` is an index, and line numbers stay those of the
    // full notes either way.
    first = 0;
  }

  std::vector<NotesSectionView> sections;
  for (size_t n = first; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    std::string_view trimmed = trim(line, " \t");
    if (trimmed.empty()) continue;
    if (auto title = heading_title(trimmed)) {
      NotesSectionView section;
      section.title = std::string(*title);
      section.kind = std::string(section_kind(*title));
      sections.push_back(std::move(section));
      continue;
    }
    // Items before the first heading go into an untitled section.
    if (sections.empty()) {
      sections.emplace_back();
      sections.back().kind = "other";
    }
    NotesSectionView& section = sections.back();

    NotesItemView item;
    // Zero-based and counting title and blank lines: in "# T", "", "- a" the bullet is "line-2".
    item.id = "line-" + std::to_string(n);
    item.line = static_cast<double>(n);
    item.owner_tone = "unknown";
    // The size check keeps substr(6) in range; a bare "- [ ]" has five characters and falls
    // through to the bullets.
    if (trimmed.size() > 5 && starts_with_task_marker(trimmed)) {
      OwnerSplit split = split_owner(trimmed.substr(6));
      item.kind = "task";
      item.text = split.text;
      item.done = trimmed[3] != ' ';
      // No owner offers "Assign"; an owner that is present but empty leaves the label empty and
      // the tone "unknown".
      if (!split.owner) {
        item.owner_label = "Assign";
      } else if (!split.owner->empty()) {
        item.owner = *split.owner;
        item.owner_label = *split.owner;
        item.owner_tone = std::string(person_tone(*split.owner, names));
      }
      // One task is enough to turn an unrecognized section into "actions"; a recognized kind such
      // as "decisions" stays.
      if (section.kind == "other") section.kind = "actions";
      section.task_count += 1;
      if (item.done) section.done_count += 1;
    } else if (trimmed.starts_with("- ") || trimmed.starts_with("* ")) {
      std::string_view rest = trimmed.substr(2);
      auto topic = topic_text(trimmed, rest);
      item.kind = topic ? "topic" : "bullet";
      item.text = std::string(topic ? *topic : rest);
      // Taken from `line`, since `trimmed` has already lost the indentation.
      item.indent = indent_of(line);
    } else {
      item.kind = "text";
      item.text = std::string(trimmed);
    }
    section.items.push_back(std::move(item));
  }

  std::vector<NotesSectionView> kept;
  for (NotesSectionView& section : sections) {
    if (section.items.empty()) continue;
    // Numbered by the kept sections, so ids have no gaps where an empty one was dropped.
    section.id = "sec-" + std::to_string(kept.size());
    kept.push_back(std::move(section));
  }
  return kept;
}

telso::Value to_telso_value(const NotesSectionView& s) {
  using telso::Value;
  std::vector<Value> items;
  items.reserve(s.items.size());
  for (const NotesItemView& i : s.items) {
    items.push_back(Value::record({Value::text(i.id), Value::number(i.line), Value::text(i.kind),
                                   Value::number(i.indent), Value::text(i.text),
                                   Value::boolean(i.done), Value::text(i.owner),
                                   Value::text(i.owner_label), Value::text(i.owner_tone)}));
  }
  return Value::record({Value::text(s.id), Value::text(s.title), Value::text(s.kind),
                        Value::number(s.done_count), Value::number(s.task_count),
                        Value::list(std::move(items))});
}

}  // namespace sonvale
