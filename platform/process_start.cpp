/*
 * Works out when a process started, in seconds since 1970, by adding two figures from the proc
 * file system: the boot time from the system's stat text and the process's own start, counted in
 * clock ticks from boot. The two parsers work on text alone and touch no files;
 * process_start_seconds reads both files, passes them on and returns none as soon as a step yields
 * nothing.
 */
#include "platform/process_start.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The digits must fill the whole text: "12x", a leading space or a number beyond 64 bits gives
// none, not a partial value.
std::optional<std::uint64_t> parse_count(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> stat_start_ticks(std::string_view line) {
  // The command name may hold spaces and parentheses, so the fields are
  // counted from the last closing parenthesis; the start is the 22nd field,
  // the 20th after the name.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  // The name is field 2, so the first word after it counts as field 3.
  int field = 2;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    ++field;
    if (field == 22) return parse_count(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> boot_time_seconds(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    constexpr std::string_view kKey = "btime ";
    if (line.starts_with(kKey)) return parse_count(line.substr(kKey.size()));
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<double> process_start_seconds(pid_t pid) {
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto system = read_file("/proc/stat");
  if (!stat || !system) return std::nullopt;
  const auto ticks = stat_start_ticks(*stat);
  const auto boot = boot_time_seconds(*system);
  if (!ticks || !boot) return std::nullopt;
  // With boot time 1700000000, 12345 ticks and 100 ticks a second this gives 1700000123.45;
  // dividing as doubles keeps the fraction.
  return static_cast<double>(*boot) +
         static_cast<double>(*ticks) / static_cast<double>(ticks_per_second);
}

}  // namespace platform
