#include "engine/core-engine/session_journal.h"

#include <algorithm>

namespace telso {

void record_journal_entry(SessionJournal& journal, std::string url, JournalInput input,
                          SessionStatus status, std::vector<std::uint64_t> committed_outputs,
                          std::optional<std::uint64_t> mark, double clock) {
  JournalEntry entry;
  entry.sequence = journal.base + journal.entries.size();
  entry.url = std::move(url);
  entry.input = std::move(input);
  entry.status = status;
  entry.committed_outputs = std::move(committed_outputs);
  entry.clock = clock;
  journal.entries.push_back(std::move(entry));
  if (status == SessionStatus::Accepted || status == SessionStatus::CommitRefused) {
    if (mark) journal.mark = journal.mark ? std::max(*journal.mark, *mark) : *mark;
    journal.settled = false;
  }
}

}  // namespace telso
