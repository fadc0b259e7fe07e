// Whole-file writes that readers never see half done, and whole-file reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace support {

// A failed file operation: the path it was about and the OS error number,
// or a text of its own for a refusal that is not the OS's.
struct FileError {
  std::string path;
  int code = 0;
  std::string detail = {};

  // The OS's text for the error, as in "No such file or directory (os error 2)".
  std::string reason() const;
  // "<path>: <reason>".
  std::string message() const;
};

struct AtomicWriteOptions {
  // Permission bits for the new file, set on the temporary file before any
  // byte is written (also when a stale temporary is reused). Without them
  // the file gets the process's defaults (0666 less the umask).
  std::optional<mode_t> permissions;
  // For targets with several writers: each write uses a temporary file of
  // its own ("<stem>.<unique>.json.tmp") instead of the shared fixed one,
  // and removes it when the write fails.
  bool unique_temporary = false;
};

// The fixed temporary file of a target: its extension replaced by
// "json.tmp" ("a/settings.json" -> "a/settings.json.tmp"; "a/notes" ->
// "a/notes.json.tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Replaces `target` with `bytes` as one step: creates missing parent folders
// (0777 less the umask), writes the temporary file, forces it to the disk,
// renames it over the target, then forces the folder entry to the disk. A
// failed rename removes the temporary file; a failed write of the fixed
// temporary leaves it (the next write reuses it).
Status<FileError> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                               const AtomicWriteOptions& options = {});

// Creates `target` holding `bytes`, but only while nothing exists under
// that name: for several writers that each need a file of their own (two
// proposals with one name end as two files, never as one lost write). The
// bytes are written and forced to the disk under a temporary name of their
// own, which is then linked to the target in one step that fails when the
// name is taken; readers never see the file partly written. A taken name
// gives the error code EEXIST; nothing is left behind either way.
Status<FileError> create_new_file(const std::filesystem::path& target, std::string_view bytes,
                                  const AtomicWriteOptions& options = {});

// Whether `name` is a temporary of the file whose name without its extension
// is `stem`: the fixed one ("<stem>.json.tmp") or a writer's own
// ("<stem>.<tag>.json.tmp").
bool is_temporary_of(std::string_view name, std::string_view stem);

// A writer renames or removes its temporary within moments of making it, so
// one this old was left by a writer that was killed.
inline constexpr std::chrono::seconds kStaleTemporaryAge{3600};

// Removes the temporaries (regular files named "*.json.tmp") directly in
// `folder` last changed more than `age` ago. A folder that cannot be listed
// is left as it is.
void remove_stale_temporaries(const std::filesystem::path& folder,
                              std::chrono::seconds age = kStaleTemporaryAge);

// Stored files are read up to this size: a meeting of many hours is a few
// megabytes, so anything larger is not one of ours and is refused rather
// than read into memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// The whole content of a regular file of at most `limit` bytes. The file is
// opened without blocking and its type checked first, so a FIFO, a device or
// a socket in its place is refused at once ("not a regular file") and never
// read; a folder is refused with EISDIR and a longer file with EFBIG.
Result<std::string, FileError> read_file(const std::filesystem::path& path,
                                         std::size_t limit = kMaxReadBytes);

}  // namespace support
