// A key-event poster that logs every event and pause.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_events.h"

namespace platform {

// Lines "down 9 0x100000", "up 55 0x0", "pause 5"; `v` answers `v_code`,
// `k` 40, other characters nothing.
struct RecordingKeys final : KeyEventPoster {
  bool allowed = true;
  std::optional<std::uint16_t> v_code;
  std::vector<std::string> log;
  std::function<void()> during_wait;

  bool trusted() const override { return allowed; }
  void post(std::uint16_t code, std::uint64_t flags, bool down) override {
    char line[64];
    std::snprintf(line, sizeof line, "%s %u 0x%llx", down ? "down" : "up", code,
                  static_cast<unsigned long long>(flags));
    log.emplace_back(line);
  }
  void pause_ms(int ms) override {
    log.push_back("pause " + std::to_string(ms));
    if (ms == kPasteRestoreWaitMs && during_wait) during_wait();
  }
  std::optional<std::uint16_t> key_code_for_character(char32_t c) const override {
    if (c == U'v') return v_code;
    if (c == U'k') return 40;
    return std::nullopt;
  }
};

}  // namespace platform
