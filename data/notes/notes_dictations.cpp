// The dictation query of the notes library over history.json, parsed once
// per change of the file.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "data/model/date_text.h"
#include "data/model/fold_unicode.h"
#include "data/model/total_order.h"
#include "data/notes/notes_library.h"
#include "support/atomic_file.h"
#include "support/try.h"

namespace sonvale {

namespace {

constexpr uint64_t kDefaultPage = 20;
constexpr uint64_t kLargestPage = 200;

std::string history_unreadable(const std::string& reason) {
  return "Dictation history is unreadable: " + reason;
}

}  // namespace

// The raw text stands in only when text is absent; a text that is present but empty is kept.
McpDictation McpDictation::from(const HistoryEntry& entry) {
  return {entry.date.format_iso8601_local(), entry.app, entry.text.value_or(entry.raw),
          entry.error};
}

support::Result<Page<McpDictation>, std::string> NotesLibrary::dictations(
    const ToolArguments& args) {
  SUPPORT_TRY(auto dates, filter_dates(args));
  const std::optional<CfDate> after = dates.after, before = dates.before;
  std::optional<std::string> app;
  if (args.app) app = fold_unicode(*args.app);

  std::vector<HistoryEntry> entries;
  struct stat st;
  if (::stat(history_path_.c_str(), &st) != 0) {
    // Copied at once, since later calls may overwrite errno.
    int code = errno;
    if (code != ENOENT) {
      return support::Err{
          history_unreadable(support::FileError{history_path_.string(), code}.reason())};
    }
    // A missing file is an empty history rather than an error, and the cached entries of the
    // former file are dropped.
    history_.reset();
  } else {
    // The stamp is taken before the file is read. If a write lands in between, the newer entries
    // are stored under the older stamp, and the next call sees a different stamp and reads again.
    FileStamp stamp{FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                    static_cast<uint64_t>(st.st_size)};
    if (history_ && history_->first == stamp) {
      // Copied, because the loop below may move entries away and the cache has to stay whole for
      // the next call.
      entries = history_->second;
    } else {
      auto bytes = support::read_file(history_path_);
      if (!bytes.ok()) return support::Err{history_unreadable(bytes.error().reason())};
      auto parsed = read_history(*bytes);
      if (!parsed.ok())
        return support::Err{history_unreadable(describe_json_error(parsed.error()))};
      // Only a history that parsed is stored; a failed read or parse returns above and leaves the
      // earlier cache as it was.
      history_ = std::pair{stamp, *parsed};
      entries = std::move(*parsed);
    }
  }

  std::vector<HistoryEntry> kept;
  for (HistoryEntry& entry : HistoryEntry::filter(entries, args.query.value_or(""))) {
    // The range includes after and excludes before: an entry dated exactly after is kept, one
    // dated exactly before is dropped.
    if (after && total_less(entry.date.seconds, after->seconds)) continue;
    if (before && !total_less(entry.date.seconds, before->seconds)) continue;
    if (app && fold_unicode(entry.app).find(*app) == std::string::npos) continue;
    kept.push_back(std::move(entry));
  }
  // The swapped arguments put the newest first, and the stable sort keeps entries of equal date in
  // the order they had.
  std::stable_sort(kept.begin(), kept.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    return total_less(b.date.seconds, a.date.seconds);
  });
  std::vector<McpDictation> dictations;
  dictations.reserve(kept.size());
  for (const HistoryEntry& entry : kept) dictations.push_back(McpDictation::from(entry));
  Page<McpDictation> page = paginate(std::move(dictations), args, kDefaultPage, kLargestPage);
  page.unreadable_files.reset();
  return page;
}

}  // namespace sonvale
