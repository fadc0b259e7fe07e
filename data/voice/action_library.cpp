/*
 * Loads voice-action files from a folder and writes actions back as JSON. Loading lists the names,
 * sorts them, then reads, parses and checks each file, so that every file ends up either as a
 * usable entry or with one message saying why not. Both ways of writing check the action first,
 * make the folder and encode the text; they differ in that one claims a new name and the other
 * replaces a given path. Collision checking works on entries already loaded and touches no file.
 * Errors come back as text in the result.
 */
#include "data/voice/action_library.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "data/model/atomic_write.h"
#include "data/model/data_directory.h"
#include "data/model/utf8_text.h"
#include "support/atomic_file.h"
#include "support/json_value.h"
#include "support/try.h"
#include "support/unicode.h"

namespace sonvale {

namespace fs = std::filesystem;

namespace {

// Limits the stem alone; a "-2" suffix and ".json" come on top of it.
constexpr size_t kSlugLength = 48;

std::string os_error_text(const fs::path& path, int code) {
  return support::FileError{path.string(), code}.reason();
}

// The extension must be lower case, and the leading-dot rule also excludes a file named just
// ".json". Names refused here are skipped silently and do not appear among the invalid files.
bool is_action_file_name(const std::string& name) {
  constexpr std::string_view kExt = ".json";
  return support::is_valid_utf8(name) && !name.empty() && name[0] != '.' && name.ends_with(kExt);
}

CfDate modification_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) {
    return kDistantPast;
  }
  // The nanoseconds become a fraction, so a file changed 1.5 seconds after the CfDate epoch gives
  // 1.5.
  const double unix_seconds =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return CfDate{unix_seconds - kCfEpochUnixSeconds};
}

support::Status<std::string> make_folder(const fs::path& folder) {
  // The parent of a bare file name is an empty path, meaning the current directory, so there is
  // nothing to create.
  if (folder.empty()) return support::Unit{};
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return support::Err{os_error_text(folder, error.value())};
  return support::Unit{};
}

// A phrase as the words it would be spoken with: placeholders become "x".
std::vector<std::string> sample_words(const Phrase& phrase) {
  std::vector<std::string> words;
  for (const PhraseToken& t : phrase.tokens) {
    words.push_back(t.kind == PhraseToken::Kind::Word ? t.text : "x");
  }
  return words;
}

// The pointers refer to strings inside `action`, which has to outlive the result and stay
// unchanged while it is used.
std::vector<const std::string*> phrases_of(const VoiceAction& action) {
  std::vector<const std::string*> out;
  for (const std::string& p : action.say) out.push_back(&p);
  for (const std::string& p : action.learned) out.push_back(&p);
  return out;
}

}  // namespace

LoadedActions ActionLibrary::load(const fs::path& folder, bool proposed) {
  LoadedActions out;
  const fs::path dir = proposed ? folder / DataDirectory::kProposed : folder;
  // A proposal's writer killed midway leaves its temporary behind.
  support::remove_stale_temporaries(dir);

  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return out;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // An error midway ends the listing, but the names gathered so far are still loaded.
    if (error) break;
    std::string name = it->path().filename().string();
    if (is_action_file_name(name)) names.push_back(std::move(name));
  }
  // A directory is listed in no fixed order, so sorting makes the result repeatable. In byte order
  // "-" comes before ".", which puts "mail-2.json" ahead of "mail.json".
  std::stable_sort(names.begin(), names.end());

  for (const std::string& name : names) {
    const fs::path path = dir / name;
    auto bytes = support::read_file(path);
    // A file that fails at any of the three stages is recorded and skipped, so one bad file does
    // not hide the rest.
    if (!bytes.ok()) {
      out.invalid.push_back({path, bytes.error().reason()});
      continue;
    }
    auto action = read_voice_action(*bytes);
    if (!action.ok()) {
      out.invalid.push_back({path, describe_action_json_error(action.error())});
      continue;
    }
    // Well-formed JSON can still describe an unusable action. Only the first problem is kept, so
    // the order in which problems() adds them decides what is shown.
    std::vector<std::string> problems = action->problems();
    if (!problems.empty()) {
      out.invalid.push_back({path, std::move(problems.front())});
      continue;
    }
    out.entries.push_back({path, std::move(action).value(), modification_time(path)});
  }
  return out;
}

support::Result<fs::path, std::string> ActionLibrary::create_in(const VoiceAction& action,
                                                                const fs::path& folder) {
  // Checking comes before make_folder, so an action with problems leaves no new folder behind.
  std::vector<std::string> problems = action.problems();
  if (!problems.empty()) return support::Err{std::move(problems.front())};
  SUPPORT_TRY_STATUS(make_folder(folder));
  SUPPORT_TRY(auto text, encode_pretty(action));

  // The name is claimed by creating the file exclusively rather than by
  // looking first and writing later: another process (an agent's server)
  // may be creating a proposal of the same name at the same moment.
  const std::string stem = slug_for_name(action.name);
  // The first try is "<stem>.json" and the second "<stem>-2.json"; no name ends in "-1".
  for (uint64_t n = 1;; ++n) {
    const fs::path path =
        folder / (n == 1 ? stem + ".json" : stem + "-" + std::to_string(n) + ".json");
    auto created = support::create_new_file(path, text);
    if (created.ok()) return path;
    // Only a taken name leads to another try. Any other error, such as a full disk or a missing
    // permission, would repeat for every number and never end the loop.
    if (created.error().code != EEXIST) return support::Err{created.error().reason()};
  }
}

support::Status<std::string> ActionLibrary::write_to(const VoiceAction& action,
                                                     const fs::path& path) {
  std::vector<std::string> problems = action.problems();
  if (!problems.empty()) return support::Err{std::move(problems.front())};
  // For a bare file name the parent path is empty, which make_folder accepts.
  SUPPORT_TRY_STATUS(make_folder(path.parent_path()));
  SUPPORT_TRY(auto text, encode_pretty(action));
  return sonvale::atomic_write(path, text);
}

std::string ActionLibrary::slug_for_name(std::string_view name) {
  std::string slug = Phrase::normalize(name);
  std::replace(slug.begin(), slug.end(), ' ', '-');
  slug = std::string(first_characters(slug, kSlugLength));
  // A name of which normalising leaves nothing still needs a file, so create_in then tries
  // "action.json", "action-2.json" and so on.
  return slug.empty() ? "action" : slug;
}

support::Result<std::string, std::string> ActionLibrary::encode_pretty(const VoiceAction& action) {
  // Sorting makes the key order independent of the order in which voice_action_to_json adds the
  // keys.
  return support::sort_json_keys(voice_action_to_json(action))
      .dump(support::JsonWriter::Style::Pretty);
}

std::vector<std::string> ActionLibrary::collisions(const VoiceAction& action,
                                                   const std::vector<ActionEntry>& entries) {
  std::vector<std::string> out;
  const std::vector<const std::string*> phrases = phrases_of(action);
  // No entry is skipped for being the same action, so a caller checking a stored action should
  // leave its own entry out of the list.
  for (const ActionEntry& entry : entries) {
    if (!VoiceAction::overlaps(entry.action, action)) continue;
    for (const std::string* phrase : phrases) {
      const Phrase parsed = Phrase::parse(*phrase);
      // Matching is tried both ways because a placeholder matches only from its own side. If the
      // new phrase is "open" plus a placeholder, its sample "open x" misses a stored "open mail",
      // but the stored words do fit the new phrase.
      bool clash = entry.action.match_utterance(join_words(sample_words(parsed))).has_value();
      for (const std::string* other : phrases_of(entry.action)) {
        if (clash) break;
        const std::vector<std::string> words = sample_words(Phrase::parse(*other));
        clash = Phrase::match_slice(parsed.tokens, words, Captures{}).has_value();
      }
      // Each phrase is reported at most once per entry, however many of that entry's phrases it
      // meets.
      if (clash) out.push_back("\"" + *phrase + "\" (" + entry.action.name + ")");
    }
  }
  return out;
}

}  // namespace sonvale
