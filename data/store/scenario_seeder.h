// The guard of the test scenario seeder: which folders it may wipe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

// The scenario names the seeder knows, compared byte for byte.
const std::vector<std::string_view>& seed_scenario_names();

// Why `dir` must not be wiped, or nothing when it may be: it must not be
// `/`, the home folder or a folder above it, and may hold nothing but the
// application's own files and folders (a missing folder holds nothing).
std::optional<std::string> wipe_refusal(const std::filesystem::path& dir,
                                        const std::optional<std::string>& home);

}  // namespace sonvale
