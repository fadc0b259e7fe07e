// The meeting folder names, the file "Meetings/folders.json".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json_error.h"
#include "support/result.h"

namespace sonvale {

// A JSON array of strings, kept as it stands (repeats included).
support::Result<std::vector<std::string>, support::JsonError> read_folder_list(
    std::string_view bytes);
// Compact JSON array in list order.
std::string write_folder_list(const std::vector<std::string>& folders);

}  // namespace sonvale
