/*
 * Resolves the data folder by trying the environment override first, then a folder under the
 * user's home or the host's. An empty optional is passed up to the caller; no function here
 * creates a folder or checks that it exists.
 */
#include "data/model/data_directory.h"

#include <cstdlib>
#include <string>

#include "platform/home_folder.h"
#include "support/unicode.h"

namespace sonvale {

std::optional<std::filesystem::path> data_directory_override() {
  const char* value = std::getenv("SONVALE_DATA_DIR");
  if (value == nullptr || !support::is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = support::trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

std::optional<std::filesystem::path> default_data_directory() {
  auto home = platform::home_folder();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / "Library" / "Application Support" / "Sonvale";
}

std::optional<std::filesystem::path> shared_data_directory() {
  if (auto dir = data_directory_override()) return dir;
  return default_data_directory();
}

std::optional<std::filesystem::path> app_data_directory(
    const std::optional<std::filesystem::path>& host_application_support, bool automation) {
  if (auto dir = data_directory_override()) return dir;
  // Automation does not fall through to the user's own folder: without a host folder the answer is
  // none.
  if (automation) {
    if (!host_application_support) return std::nullopt;
    return *host_application_support / "Sonvale";
  }
  return default_data_directory();
}

}  // namespace sonvale
