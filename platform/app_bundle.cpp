/*
 * Finds the running application's bundle or install folder from the executable's path, and builds
 * the path of sonvale-mcp inside such a folder. Both steps share helper_places, so the fallback
 * place that identifies an install folder is also the one used to start from it.
 */
#include "platform/app_bundle.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace platform {
namespace {

std::optional<std::string> running_executable() {
  std::error_code ec;
#ifdef __APPLE__
  char buffer[4096];
  uint32_t size = sizeof buffer;
  // A nonzero result means the path does not fit the buffer.
  if (_NSGetExecutablePath(buffer, &size) != 0) return std::nullopt;
  auto path = std::filesystem::canonical(buffer, ec);
#else
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
  if (ec) return std::nullopt;
  return path.string();
}

}  // namespace

std::optional<std::string> main_app_bundle_path() {
  // An empty variable counts as unset; a folder named here is returned without checking it.
  if (const char* dir = std::getenv("SONVALE_BUNDLE_DIR"); dir && *dir) return std::string(dir);
  auto exe = running_executable();
  if (!exe) return std::nullopt;
#ifdef __APPLE__
  // <bundle>.app/Contents/MacOS/<executable>
  auto bundle = std::filesystem::path(*exe).parent_path().parent_path().parent_path().string();
  if (std::string_view(bundle).ends_with(".app")) return bundle;
  return std::nullopt;
#else
  // <install>/bin/<executable>, or a test program in <install>/tests/.
  auto install = std::filesystem::path(*exe).parent_path().parent_path();
  struct stat st;
  // For /opt/app/bin/tool the install folder is /opt/app, accepted only if
  // /opt/app/bin/sonvale-mcp exists.
  if (::stat((install / helper_places().fallback).c_str(), &st) != 0) return std::nullopt;
  return install.string();
#endif
}

HelperPlaces helper_places() {
#ifdef __APPLE__
  return {"Contents/Helpers/mcp/sonvale-mcp", "Contents/MacOS/sonvale-mcp"};
#else
  return {"Contents/Helpers/mcp/sonvale-mcp", "bin/sonvale-mcp"};
#endif
}

std::string helper_executable_path(std::string_view bundle) {
  auto places = helper_places();
  auto in_bundle = [&](std::string_view rest) {
    std::string out(bundle);
    // Accepts a bundle path with or without a trailing slash.
    if (!out.ends_with('/')) out += '/';
    return out + std::string(rest);
  };
  std::string preferred = in_bundle(places.preferred);
  struct stat st;
  if (::stat(preferred.c_str(), &st) == 0) return preferred;
  return in_bundle(places.fallback);
}

}  // namespace platform
