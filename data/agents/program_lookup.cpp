/*
 * Turns a program name into the path of an executable file, and prepares the environment and
 * temporary folder for the child that will run it. find_executable trims the name, gives "claude"
 * a first try through a cache shared by the process's threads, then falls back to
 * resolve_executable, which walks search_directories. child_environment builds the child's PATH
 * from that same list, so the child searches where this process searched. Apart from the cached
 * answer, the environment and the disk are read afresh on each call.
 */
#include "data/agents/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/automation_mode.h"
#include "support/unicode.h"

extern char** environ;

namespace sonvale {
namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Joins like a path: an absolute `rest` stands alone.
std::string join(std::string_view base, std::string_view rest) {
  if (rest.starts_with('/') || base.empty()) return std::string(rest);
  std::string out(base);
  if (!out.ends_with('/')) out += '/';
  out += rest;
  return out;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a program counts. One execute bit is enough: 0755 &
  // 0111 is nonzero, while 0644 & 0111 is 0.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The process's own temporary folder, whether or not it exists.
std::string process_temp_dir() {
  if (auto tmpdir = env("TMPDIR")) return *tmpdir;
#ifdef _CS_DARWIN_USER_TEMP_DIR
  char buffer[1024];
  size_t n = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
  // confstr returns the length it needs, so a value above the buffer size means a cut-off path,
  // which is dropped in favour of "/tmp".
  if (n > 0 && n <= sizeof buffer) return std::string(buffer);
#endif
  return "/tmp";
}

// Works on the text alone, without touching the disk: "/usr/bin/" gives "/usr", "/tool" gives "/",
// and "/" or a bare name gives none.
std::optional<std::string> parent_directory(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/" || path.empty()) return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

using Clock = std::chrono::steady_clock;

// The last `claude` lookup, shared by every thread of the process.
struct ClaudeCache {
  std::mutex mutex;
  // Starts 60 seconds back, beyond the 30 second window in find_claude, so the first call does a
  // real lookup.
  Clock::time_point looked_at = Clock::now() - std::chrono::seconds(60);
  std::optional<std::string> found;
};

ClaudeCache& claude_cache() {
  static ClaudeCache cache;
  return cache;
}

}  // namespace

std::vector<std::string> search_directories(const std::optional<std::string>& home) {
  std::vector<std::string> dirs;
  std::string path = env("PATH").value_or("/usr/bin:/bin:/usr/sbin:/sbin");
  size_t start = 0;
  // Relative and empty entries are dropped: "/a::b:/c" yields "/a" and "/c". The last entry sets
  // `start` to size + 1, which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, 1, "/") == 0 && end > start)
      dirs.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (home && home->starts_with('/')) {
    for (const char* sub : {".local/bin", ".local/share/mise/shims", ".claude/local", ".bun/bin",
                            ".cargo/bin", ".npm-global/bin"}) {
      dirs.push_back(join(*home, sub));
    }
  }
  dirs.push_back("/opt/homebrew/bin");
  dirs.push_back("/usr/local/bin");
  return dirs;
}

std::optional<std::string> resolve_executable(std::string_view name,
                                              const std::optional<std::string>& home) {
  if (name.find('/') != std::string_view::npos) {
    std::string path;
    if (name.starts_with("~/")) {
      if (!home) return std::nullopt;
      path = join(*home, name.substr(2));
      if (path.empty()) return std::nullopt;
    } else {
      path = std::string(name);
    }
    // A relative path such as "bin/tool" is refused, so the result does not depend on the current
    // folder.
    if (path.starts_with('/') && is_executable_file(path)) return path;
    return std::nullopt;
  }
  for (const auto& dir : search_directories(home)) {
    std::string candidate = join(dir, name);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

void reset_claude_lookup() {
  ClaudeCache& cache = claude_cache();
  std::lock_guard lock(cache.mutex);
  cache.looked_at = Clock::now() - std::chrono::seconds(60);
  cache.found.reset();
}

std::optional<std::string> find_claude() {
  if (platform::is_automation_mode() && env("SONVALE_INTEGRATION") != "1") return std::nullopt;

  ClaudeCache& cache = claude_cache();
  std::lock_guard lock(cache.mutex);
  auto now = Clock::now();
  // A failed lookup is kept as well, so a fresh install may go unnoticed here for up to 30
  // seconds. The lock stays held during the disk checks, so other threads wait for one lookup
  // instead of repeating it.
  if (now < cache.looked_at || now - cache.looked_at < std::chrono::seconds(30)) {
    return cache.found;
  }

  std::string home = env("HOME").value_or("");
  std::optional<std::string> found;
  for (const std::string& candidate :
       {home + "/.local/bin/claude", home + "/.claude/local/claude",
        std::string("/opt/homebrew/bin/claude"), std::string("/usr/local/bin/claude")}) {
    if (is_executable_file(candidate)) {
      found = candidate;
      break;
    }
  }
  cache.looked_at = now;
  cache.found = found;
  return found;
}

std::optional<std::string> find_executable(std::string_view name) {
  std::string_view trimmed = support::trim_white_space(name);
  if (trimmed == "claude") {
    // With no answer here, including in automation mode, "claude" still goes through the ordinary
    // search below.
    if (auto path = find_claude()) return path;
  }
  return resolve_executable(trimmed, env("HOME"));
}

std::string child_temp_dir() {
  if (std::string dir = process_temp_dir(); is_directory(dir)) return dir;
  if (is_directory("/tmp")) return "/tmp";
  return "/";
}

ChildEnvironment child_environment(std::string_view executable,
                                   std::string_view fallback_temp_dir) {
  ChildEnvironment vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    // The first "=" splits the entry, so "A=b=c" becomes "A" and "b=c".
    if (eq == std::string_view::npos) continue;
    vars.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }

  auto dirs = search_directories(env("HOME"));
  if (executable.starts_with('/')) {
    // Goes last, so the program's neighbours can be found without hiding same-named programs in
    // earlier folders.
    if (auto parent = parent_directory(executable)) dirs.push_back(*parent);
  }
  bool has_colon = false;
  std::string joined;
  for (size_t i = 0; i < dirs.size(); ++i) {
    has_colon |= dirs[i].find(':') != std::string::npos;
    if (i) joined += ':';
    joined += dirs[i];
  }
  // A folder with ":" in its name cannot be written into PATH; the inherited
  // PATH is then the better choice.
  if (!has_colon) vars.emplace_back("PATH", joined);

  // When TMPDIR is unset this tests the default folder, and if that exists the child gets no
  // TMPDIR either.
  if (!is_directory(process_temp_dir()))
    vars.emplace_back("TMPDIR", std::string(fallback_temp_dir));
  return vars;
}

}  // namespace sonvale
