/*
 * Appends entries to a session's journal and trims it together with the core journal. A sequence
 * number is base plus index, so trimming raises base by the number of entries it erases and the
 * end position stays put. After draining the core journal, the trim shifts core_committed and
 * core_kept to match the new indexes.
 */
#include "engine/core-engine/session_journal.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "support/check.h"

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

namespace {

template <typename T>
void shrink_storage(std::vector<T>& items) {
  const std::size_t floor = std::max<std::size_t>(items.size(), 4);
  // With 3 items left the floor is 4, so a capacity of 16 stays and 17 is replaced by 4.
  if (items.capacity() <= 4 * floor) return;
  std::vector<T> smaller;
  smaller.reserve(floor);
  std::move(items.begin(), items.end(), std::back_inserter(smaller));
  items.swap(smaller);
}

}  // namespace

std::uint64_t drain_core_journal(CoreJournal& core, std::uint64_t done,
                                 std::optional<std::uint64_t> keep_index) {
  auto& entries = core.entries;
  support::expect(done <= entries.size(), "a done count within the core journal");
  std::uint64_t d = done;
  // For entries a, b, c, d with done 3 and keep index 0, a and c swap and d drops to 2; erasing c
  // and b leaves a, d.
  if (keep_index && *keep_index < d) {
    std::swap(entries[*keep_index], entries[d - 1]);
    --d;
  }
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(d));
  shrink_storage(entries);
  return d;
}

void trim_session_journal(SessionJournal& journal, CoreJournal* core) {
  if (journal.end() == 0) return;
  auto& entries = journal.entries;
  const std::size_t dropped = entries.empty() ? 0 : entries.size() - 1;
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(dropped));
  journal.base += dropped;
  auto& refusals = journal.refusals;
  refusals.erase(std::remove_if(refusals.begin(), refusals.end(),
                                [&](const RefusalRecord& r) { return r.sequence < journal.base; }),
                 refusals.end());
  shrink_storage(entries);
  shrink_storage(refusals);
  if (core == nullptr) return;

  const std::uint64_t committed = journal.core_committed;
  const std::uint64_t done = std::min<std::uint64_t>(committed, core->entries.size());
  std::optional<std::uint64_t> keep;
  if (journal.core_kept != 0) keep = journal.core_kept - 1;
  const std::uint64_t d = drain_core_journal(*core, done, keep);
  journal.core_committed = committed - d;
  // A kept entry beyond the committed ones only shifts by d. One among them was moved to the front
  // by the drain, so its index plus one is 1.
  if (journal.core_kept != 0)
    journal.core_kept = journal.core_kept > committed ? journal.core_kept - d : 1;
}

}  // namespace telso
