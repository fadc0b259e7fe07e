// atomic_write: the one writer of the application's JSON files, answering
// with the platform's error text as the store and the action library report
// it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/atomic_file.h"
#include "support/result.h"

namespace sonvale {

// Creates missing parent folders, writes `bytes` beside `path` (as
// "<stem>.json.tmp" unless the options ask for a temporary of its own),
// forces them to the disk and renames them over `path`. The error is the
// platform's text of the step that failed ("Permission denied (os error 13)").
support::Status<std::string> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                          const support::AtomicWriteOptions& options = {});

}  // namespace sonvale
