#include "data/model/meeting_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "data/model/cf_date.h"
#include "data/model/person_names.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

std::uint64_t whole_seconds(double start) {
  if (!(start > 0) || !std::isfinite(start)) return 0;
  // Beyond this a double has no fraction left and no longer fits the count.
  if (start >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(start);
}

std::string time_text(std::uint64_t seconds) {
  // "mm:ss", or "h:mm:ss" from an hour on, written digit by digit.
  char buf[32];
  char* at = buf;
  if (seconds >= 3600) {
    at = std::to_chars(at, buf + sizeof buf, seconds / 3600).ptr;
    *at++ = ':';
  }
  const auto two_digits = [&](unsigned value) {
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
  };
  two_digits(static_cast<unsigned>(seconds / 60 % 60));
  *at++ = ':';
  two_digits(static_cast<unsigned>(seconds % 60));
  return std::string(buf, at);
}

bool is_replaced_in_file_name(char c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '?':
    case '%':
    case '*':
    case '|':
    case '"':
    case '<':
    case '>':
    case '\n':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view speaker_label(const Line& line) {
  if (line.name) return *line.name;
  return line.speaker == Speaker::Others ? kOthersName : kMeName;
}

std::string line_time_text(double start) {
  return time_text(whole_seconds(start));
}

std::string formatted(const Line& line) {
  std::string out = "[";
  out += line_time_text(line.start);
  out += "] ";
  out += speaker_label(line);
  out += ": ";
  out += line.text;
  return out;
}

std::string transcript_text(const Meeting& meeting) {
  std::string out;
  for (std::size_t i = 0; i < meeting.lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += formatted(meeting.lines[i]);
  }
  return out;
}

std::string markdown(const Meeting& meeting) {
  std::string out = meeting.summary ? *meeting.summary : "# " + meeting.title;
  out += "\n\n## Transcript\n\n";
  out += transcript_text(meeting);
  return out;
}

std::string export_file_name(const Meeting& meeting) {
  // The local ISO 8601 text starts with the local calendar date as
  // "%Y-%m-%d", years outside 0 to 9999 signed.
  std::string local = meeting.started_at.format_iso8601_local();
  std::string out = local.substr(0, local.find('T'));
  // The replaced characters are all ASCII, so bytes of longer characters
  // never match them.
  std::string title = meeting.title;
  for (char& c : title) {
    if (is_replaced_in_file_name(c)) c = '-';
  }
  std::string_view trimmed = support::trim_white_space(title);
  if (trimmed.empty()) trimmed = "Meeting";
  out += ' ';
  out += trimmed;
  out += ".md";
  return out;
}

}  // namespace sonvale
