/*
 * Moves the dictation history between JSON and a vector, searches it and loads it from disk.
 * Loading passes the file's bytes to read_history, which reads the entries one by one through a
 * shared JsonReader. Errors stay in that reader until the check after finish(), so one bad entry
 * rejects the whole list and load_history_file then sets the file aside. The size limit is applied
 * in add_history_entry, not on reading.
 */
#include "data/model/history_entry.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>

#include "support/atomic_file.h"
#include "support/json_writer.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

// The positions here are the case numbers in read_history_entry_value and the arguments of
// missing(), so a new or moved name must change all three together.
constexpr std::array<std::string_view, 6> kHistoryFields = {"id",  "date", "app",
                                                            "raw", "text", "error"};

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

HistoryEntry read_history_entry_value(support::JsonReader& r) {
  HistoryEntry e;
  bool has_id = false, has_date = false, has_app = false, has_raw = false;
  support::JsonStructReader s(r, "HistoryEntry", kHistoryFields);
  while (auto f = s.next()) {
    switch (*f) {
      case 0:
        e.id = read_upper_uuid(r);
        has_id = true;
        break;
      case 1:
        e.date = read_cf_date(r);
        has_date = true;
        break;
      case 2:
        e.app = r.read_string();
        has_app = true;
        break;
      case 3:
        e.raw = r.read_string();
        has_raw = true;
        break;
      case 4:
        e.text = r.read_optional_string();
        break;
      case 5:
        e.error = r.read_optional_string();
        break;
    }
  }
  if (!has_date) s.missing(1);
  if (!has_app) s.missing(2);
  if (!has_raw) s.missing(3);
  s.end();
  // Waits until end() so that an entry which has already failed gets no id. The new id is random,
  // so reading the same bytes twice gives different ids until the history is written back.
  if (!has_id && !r.failed()) e.id = UpperUuid::new_random();
  return e;
}

support::Result<std::vector<HistoryEntry>, support::JsonError> read_history(
    std::string_view bytes) {
  support::JsonReader r(bytes);
  std::vector<HistoryEntry> history;
  support::JsonArrayReader a(r);
  while (a.next()) history.push_back(read_history_entry_value(r));
  a.end();
  r.finish();
  if (r.failed()) return support::Err{r.error()};
  return history;
}

support::Result<std::string, std::string> write_history(const std::vector<HistoryEntry>& history) {
  support::JsonWriter w;
  w.begin_array();
  for (const HistoryEntry& e : history) {
    w.begin_object();
    w.key("id");
    write_upper_uuid(w, e.id);
    w.key("date");
    SUPPORT_TRY_STATUS(write_cf_date(w, e.date));
    w.key("app");
    w.string(e.app);
    w.key("raw");
    w.string(e.raw);
    if (e.text) {
      w.key("text");
      w.string(*e.text);
    }
    if (e.error) {
      w.key("error");
      w.string(*e.error);
    }
    w.end_object();
  }
  w.end_array();
  return std::move(w).take();
}

void add_history_entry(std::vector<HistoryEntry>& history, HistoryEntry entry) {
  history.insert(history.begin(), std::move(entry));
  // Newest entries sit in front, so cutting the tail drops the oldest: a full list of 200 grows to
  // 201 and loses its last.
  if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
}

std::vector<HistoryEntry> HistoryEntry::filter(const std::vector<HistoryEntry>& entries,
                                               std::string_view query) {
  const std::string_view trimmed = support::trim_white_space(query);
  if (trimmed.empty()) return entries;
  const std::string needle = support::to_lower(trimmed);
  std::vector<HistoryEntry> out;
  for (const HistoryEntry& e : entries) {
    // A missing text is searched as an empty string, which cannot match because the needle is not
    // empty here.
    if (contains(support::to_lower(e.text.value_or("")), needle) ||
        contains(support::to_lower(e.raw), needle) || contains(support::to_lower(e.app), needle)) {
      out.push_back(e);
    }
  }
  return out;
}

std::filesystem::path corrupt_history_path(const std::filesystem::path& history_path) {
  std::filesystem::path corrupt = history_path;
  // Appends to the file name itself; the / operator would make a path below it.
  corrupt += ".corrupt";
  return corrupt;
}

std::vector<HistoryEntry> load_history_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  auto bytes = support::read_file(path);
  // A failed read and a failed parse both fall through to the rename.
  if (bytes.ok()) {
    auto history = read_history(*bytes);
    if (history.ok()) return std::move(history).value();
  }
  (void)std::rename(path.c_str(), corrupt_history_path(path).c_str());
  return {};
}

}  // namespace sonvale
