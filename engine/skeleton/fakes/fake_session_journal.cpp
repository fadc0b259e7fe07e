/*
 * Each call adds one entry to the end of `filed`, repeats included, and moves the string, input
 * and output list into it.
 */
#include "engine/skeleton/fakes/fake_session_journal.h"

namespace telso::fakes {

void FakeSessionJournal::record(std::string url, JournalInput input, SessionStatus status,
                                std::vector<std::uint64_t> committed_outputs,
                                std::optional<std::uint64_t> mark, double clock) {
  filed.push_back(
      {std::move(url), std::move(input), status, std::move(committed_outputs), mark, clock});
}

}  // namespace telso::fakes
