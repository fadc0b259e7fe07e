#include "engine/core-engine/journal_trim.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

namespace telso {

void trim_session_journal(Engine& session) {
  SessionJournal& journal = session.journal;
  if (journal.base + journal.entries.size() == 0) return;
  if (journal.entries.size() > 1) {
    const std::size_t dropped = journal.entries.size() - 1;
    journal.entries.erase(journal.entries.begin(),
                          journal.entries.begin() + static_cast<std::ptrdiff_t>(dropped));
    journal.base += dropped;
  }
  const std::size_t keep = std::max<std::size_t>(journal.entries.size(), 4);
  if (journal.entries.capacity() > 4 * keep) {
    std::vector<JournalEntry> smaller;
    smaller.reserve(keep);
    std::move(journal.entries.begin(), journal.entries.end(), std::back_inserter(smaller));
    journal.entries = std::move(smaller);
  }
}

}  // namespace telso
