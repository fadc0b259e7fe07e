#include "data/notes/notes_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>
#include <unordered_set>

#include "data/model/data_directory.h"
#include "data/model/date_text.h"
#include "data/model/fold_unicode.h"
#include "data/model/total_order.h"
#include "data/model/upper_uuid.h"
#include "data/model/utf8_text.h"
#include "support/atomic_file.h"
#include "support/json_reader.h"
#include "support/named_thread.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

constexpr std::string_view kResourcePrefix = "sonvale://meeting/";
constexpr size_t kShortestKey = 8;

bool names_meeting_file(std::string_view name) {
  constexpr std::string_view kExt = ".json";
  if (!support::is_valid_utf8(name) || name.empty() || name.front() == '.') return false;
  if (name.size() < kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return false;
  return UpperUuid::parse(support::trim_white_space(name.substr(0, name.size() - kExt.size())))
      .has_value();
}

// Of the entry `name` of the open folder `dir`, following links; relative to
// the folder, so that no path is built for the many unchanged files.
std::optional<FileStamp> stamp_of(DIR* dir, const char* name) {
  struct stat st;
  if (::fstatat(::dirfd(dir), name, &st, 0) != 0) return std::nullopt;
  return FileStamp{FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
                   static_cast<uint64_t>(st.st_size)};
}

// In document order: newest first; equal starts by id text; the file name
// settles the rest so that nothing depends on the maps' order.
struct OrderKey {
  int64_t started;
  std::string id;
  const std::string* name;
  const NotesDocument* doc;

  friend bool operator<(const OrderKey& a, const OrderKey& b) {
    if (a.started != b.started) return a.started > b.started;
    if (a.id != b.id) return a.id < b.id;
    return *a.name < *b.name;
  }
};

// Each thread of a cold load takes about this many files per batch; a batch
// takes at most this part (one in so many) of the bytes to read.
constexpr size_t kFilesPerThreadAndBatch = 4;
constexpr uint64_t kBatchPartOfPendingBytes = 32;

// One meeting file read and cut into chunks, or why it could not be.
struct LoadedFile {
  bool vanished = false;  // gone between the listing and the read
  std::optional<NotesDocument> document;
  NotesIndex::Prepared postings;
  std::string message;  // when there is no document
};

// The file's bytes are let go once the meeting is read, before it is cut
// into chunks.
LoadedFile load_file(const std::filesystem::path& path, const std::string& name) {
  LoadedFile file;
  std::optional<Meeting> meeting;
  {
    auto bytes = support::read_file(path);
    if (!bytes.ok()) {
      if (bytes.error().code == ENOENT) {
        file.vanished = true;
      } else {
        file.message = bytes.error().reason();
      }
      return file;
    }
    // A file without an id is known by its file name; a random id would
    // change on every read and the meeting could never be looked up.
    auto read = read_meeting(*bytes, meeting_id_from_file_name(name));
    if (!read.ok()) {
      file.message = NotesLibrary::describe_json_error(read.error());
      return file;
    }
    meeting = std::move(*read);
  }
  file.document.emplace(std::move(*meeting), [&](const Chunk& chunk, const TermCounts& counts) {
    file.postings.add_chunk(chunk, counts);
  });
  file.postings.seal();
  return file;
}

// The cores this process may run on: more threads than that only wait for
// one another at the end of each batch, the more so on a loaded machine.
size_t usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return static_cast<size_t>(CPU_COUNT(&cores));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

NotesLibrary::NotesLibrary(const std::filesystem::path& data_dir,
                           platform::LanguageServices& services)
    : meetings_dir_(DataDirectory(data_dir).meetings()),
      history_path_(DataDirectory(data_dir).history()),
      services_(services) {}

std::optional<std::filesystem::path> NotesLibrary::data_directory() {
  return shared_data_directory();
}

void NotesLibrary::forget_everything() {
  index_.clear();
  documents_.clear();
  unreadable_.clear();
  order_.reset();
  semantic_.retain({});
}

bool NotesLibrary::drop_document(const std::string& name) {
  auto found = documents_.find(name);
  if (found == documents_.end()) return false;
  index_.remove(found->second.second);
  documents_.erase(found);
  return true;
}

support::Result<std::vector<NotesDocument>, std::string> NotesLibrary::refresh() {
  SUPPORT_TRY(auto cached, cached_documents());
  std::vector<NotesDocument> docs;
  docs.reserve(cached.size());
  for (const NotesDocument* doc : cached) docs.push_back(*doc);
  return docs;
}

support::Result<std::vector<const NotesDocument*>, std::string> NotesLibrary::cached_documents() {
  // Nothing in the folder changed since the last pass: its answer stands,
  // without a stamp read per file.
  if (order_ && watch_trusted_ && !watch_.changed()) return *order_;
  watch_trusted_ = false;
  // Armed before the folder is read, so that a change made during the pass
  // is seen by the next call.
  if (!watch_.watching()) (void)watch_.watch(meetings_dir_);
  DIR* dir = ::opendir(meetings_dir_.c_str());
  if (dir == nullptr) {
    int code = errno;
    if (code == ENOENT) {
      forget_everything();
      return std::vector<const NotesDocument*>{};
    }
    return support::Err{"Sonvale meetings are unreadable: " +
                        support::FileError{meetings_dir_.string(), code}.reason()};
  }
  std::unordered_set<std::string> seen;
  bool changed = !order_;
  struct Pending {
    std::string name;
    FileStamp stamp;
  };
  std::vector<Pending> pending;  // new and changed files, in listing order
  bool links = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!names_meeting_file(name)) continue;
    links |= entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
    std::optional<FileStamp> stamp = stamp_of(dir, name.c_str());
    if (!stamp) continue;
    seen.insert(name);
    if (auto it = documents_.find(name); it != documents_.end() && it->second.first == *stamp) {
      continue;
    }
    if (auto it = unreadable_.find(name); it != unreadable_.end() && it->second.first == *stamp) {
      continue;
    }
    pending.push_back({std::move(name), *stamp});
  }
  ::closedir(dir);

  // Files are read, parsed and cut into chunks on every core, a batch at a
  // time so that the term counts waiting for the index stay few; each batch
  // is then taken in listing order, as one thread would take it.
  const size_t threads = load_threads_ > 0 ? load_threads_ : usable_cores();
  const size_t batch = threads * kFilesPerThreadAndBatch;
  // What a batch holds while it waits for the index is a small share of
  // what the library will hold, so that a load's peak stays near it: a
  // batch takes files up to a share of all the pending bytes, but at least
  // one file per thread.
  uint64_t pending_bytes = 0;
  for (const Pending& file : pending) pending_bytes += file.stamp.len;
  const uint64_t batch_bytes = pending_bytes / kBatchPartOfPendingBytes;
  std::vector<LoadedFile> loaded;
  for (size_t from = 0, count = 0; from < pending.size(); from += count) {
    uint64_t bytes = 0;
    for (count = 0; from + count < pending.size() && count < batch &&
                    (count < threads || bytes + pending[from + count].stamp.len <= batch_bytes);
         ++count) {
      bytes += pending[from + count].stamp.len;
    }
    loaded.clear();
    loaded.resize(count);
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        loaded[i] = load_file(meetings_dir_ / pending[from + i].name, pending[from + i].name);
      }
    };
    // A thread the system will not start leaves its share to the others.
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(threads, count); ++t) {
      auto started = support::start_named_thread("notes load", work);
      if (!started.ok()) break;
      pool.push_back(std::move(*started));
    }
    work();
    for (std::thread& thread : pool) thread.join();

    std::vector<NotesIndex::Added> added;
    for (size_t i = 0; i < count; ++i) {
      const std::string& name = pending[from + i].name;
      const FileStamp& stamp = pending[from + i].stamp;
      LoadedFile& file = loaded[i];
      if (file.vanished) {
        seen.erase(name);
      } else if (!file.document) {
        changed |= drop_document(name);
        unreadable_.insert_or_assign(name, std::pair{stamp, std::move(file.message)});
      } else {
        drop_document(name);
        auto placed = documents_.emplace(name, std::pair{stamp, std::move(*file.document)}).first;
        added.emplace_back(&placed->second.second, &file.postings);
        changed = true;
        unreadable_.erase(name);
      }
    }
    index_.add_all(added, threads);
    for (LoadedFile& file : loaded) file = LoadedFile{};
  }

  // The loading threads leave the files' bytes and the parsed lines freed
  // in their own heaps; hand that back rather than hold it for the life of
  // the process.
  if (!pending.empty()) ::malloc_trim(0);
  changed |= std::erase_if(documents_, [&](const auto& item) {
               if (seen.count(item.first) > 0) return false;
               index_.remove(item.second.second);
               return true;
             }) > 0;
  std::erase_if(unreadable_, [&](const auto& item) { return seen.count(item.first) == 0; });

  watch_trusted_ = watch_.watching() && !links;
  // With no document added, replaced or dropped the order stands, and the
  // pointers into the map stay valid.
  if (!changed) return *order_;
  std::set<UpperUuid> ids;
  std::vector<OrderKey> order;
  order.reserve(documents_.size());
  for (const auto& [name, stamped] : documents_) {
    const Meeting& m = stamped.second.meeting;
    ids.insert(m.id);
    order.push_back(
        {total_order_key(m.started_at.seconds), m.id.as_upper_string(), &name, &stamped.second});
  }
  ids_unique_ = ids.size() == documents_.size();
  semantic_.retain(ids);
  std::sort(order.begin(), order.end());
  std::vector<const NotesDocument*> docs;
  docs.reserve(order.size());
  for (const OrderKey& key : order) docs.push_back(key.doc);
  order_ = docs;
  return docs;
}

support::Result<NotesDocument, std::string> NotesLibrary::document(
    const std::optional<std::string>& id) {
  std::string_view given = id ? support::trim_white_space(*id) : std::string_view();
  if (given.empty()) return support::Err{std::string("`id` is required.")};
  std::string stripped;
  for (size_t from = 0;;) {
    size_t at = given.find(kResourcePrefix, from);
    stripped += given.substr(from, at == std::string_view::npos ? given.npos : at - from);
    if (at == std::string_view::npos) break;
    from = at + kResourcePrefix.size();
  }
  std::string key = support::to_upper(stripped);
  std::string quoted(given);
  if (character_count(key) < kShortestKey) {
    return support::Err{"Meeting id '" + quoted + "' is too short; use at least 8 characters."};
  }
  SUPPORT_TRY(auto docs, refresh());
  std::vector<NotesDocument*> kept;
  for (NotesDocument& doc : docs) {
    if (doc.meeting.id.as_upper_string().starts_with(key)) kept.push_back(&doc);
  }
  if (kept.size() > 1) {
    return support::Err{"Meeting id '" + quoted + "' is ambiguous; use the full id."};
  }
  if (kept.size() == 1) return std::move(*kept.front());
  // Of several unreadable matches the least file name answers, so the
  // answer does not depend on the map's order.
  const std::string* file = nullptr;
  for (const auto& [name, stamped] : unreadable_) {
    if (support::to_upper(name).starts_with(key) && (file == nullptr || name < *file)) {
      file = &name;
    }
  }
  if (file != nullptr) {
    return support::Err{"Meeting file " + *file +
                        " is unreadable: " + unreadable_.at(*file).second};
  }
  return support::Err{"No meeting with id '" + quoted +
                      "'. Find ids with search_notes or list_meetings."};
}

support::Result<std::vector<NotesDocument>, std::string> NotesLibrary::filtered(
    const ToolArguments& args) {
  SUPPORT_TRY(auto kept, filtered_documents(args));
  std::vector<NotesDocument> docs;
  docs.reserve(kept.size());
  for (const NotesDocument* doc : kept) docs.push_back(*doc);
  return docs;
}

support::Result<std::vector<const NotesDocument*>, std::string> NotesLibrary::filtered_documents(
    const ToolArguments& args) {
  SUPPORT_TRY(auto dates, filter_dates(args));
  const std::optional<CfDate> after = dates.after, before = dates.before;
  auto fold = [](const std::optional<std::string>& text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    return fold_unicode(*text);
  };
  std::optional<std::string> participant = fold(args.participant);
  std::optional<std::string> platform = fold(args.platform);
  std::optional<std::string> folder = fold(args.folder);

  SUPPORT_TRY(auto docs, cached_documents());
  auto passes = [&](const NotesDocument& doc) {
    const Meeting& m = doc.meeting;
    if (args.kind && m.kind.value_or(MeetingKind::Meeting) != *args.kind) return false;
    if (args.status && meeting_status(m) != *args.status) return false;
    if (args.starred && m.starred.value_or(false) != *args.starred) return false;
    if (after && total_less(m.started_at.seconds, after->seconds)) return false;
    if (before && !total_less(m.started_at.seconds, before->seconds)) return false;
    if (platform && !contains(fold_unicode(m.platform), *platform)) return false;
    if (folder && fold_unicode(m.folder.value_or("")) != *folder) return false;
    if (participant &&
        std::none_of(doc.people.begin(), doc.people.end(), [&](const std::string& person) {
          return contains(fold_unicode(person), *participant);
        })) {
      return false;
    }
    return true;
  };
  if (!args.kind && !args.status && !args.starred && !after && !before && !platform && !folder &&
      !participant) {
    return docs;
  }
  std::vector<const NotesDocument*> kept;
  kept.reserve(docs.size());
  for (const NotesDocument* doc : docs) {
    if (passes(*doc)) kept.push_back(doc);
  }
  return kept;
}

std::optional<std::vector<std::string>> NotesLibrary::unreadable_files() const {
  constexpr size_t kNamed = 5;
  if (unreadable_.empty()) return std::nullopt;
  std::vector<const std::pair<const std::string, std::pair<FileStamp, std::string>>*> sorted;
  for (const auto& item : unreadable_) sorted.push_back(&item);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<std::string> notes;
  for (size_t i = 0; i < sorted.size() && i < kNamed; ++i) {
    notes.push_back(sorted[i]->first + ": " + sorted[i]->second.second);
  }
  if (sorted.size() > kNamed) {
    notes.push_back("\u2026and " + std::to_string(sorted.size() - kNamed) + " more");
  }
  return notes;
}

std::string NotesLibrary::describe_json_error(const support::JsonError& error) {
  if (support::is_syntax_error(error)) return "not valid JSON (truncated or corrupt)";
  std::string message = error.to_string();
  constexpr std::string_view kMissing = "missing field `";
  if (size_t at = message.find(kMissing); at != std::string::npos) {
    size_t name = at + kMissing.size();
    if (size_t close = message.find('`', name); close != std::string::npos) {
      return "missing " + message.substr(name, close - name);
    }
  }
  if (contains(message, "invalid type")) return "wrong type (" + message + ")";
  return message;
}

}  // namespace sonvale
