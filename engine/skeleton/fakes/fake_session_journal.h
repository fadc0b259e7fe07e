// FakeSessionJournal: keeps every entry filed through it, in order, and the
// mark the last one asked for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core-engine/session_journal.h"

namespace telso::fakes {

class FakeSessionJournal final : public JournalRecorder {
 public:
  struct Filed {
    std::string url;
    JournalInput input;
    SessionStatus status = SessionStatus::Accepted;
    std::vector<std::uint64_t> committed_outputs;
    std::optional<std::uint64_t> mark;
    double clock = 0;
  };
  std::vector<Filed> filed;

  void record(std::string url, JournalInput input, SessionStatus status,
              std::vector<std::uint64_t> committed_outputs, std::optional<std::uint64_t> mark,
              double clock) override;
};

}  // namespace telso::fakes
