// Forcing a folder's entries to the disk after a rename or link into it.
#pragma once

#include <filesystem>

#include "support/atomic_file.h"
#include "support/result.h"

namespace support {

// Makes the names just renamed or linked into `folder` (empty: the current
// one) survive a power loss. The files themselves are in place whatever this
// answers, and some file systems refuse to sync folders at all, so callers
// that only want durability may ignore a failure.
Status<FileError> sync_folder(const std::filesystem::path& folder);

}  // namespace support
