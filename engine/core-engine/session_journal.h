// The session journal: one entry for every input and open the session
// handled, with the mark that tells how far committed work reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core-engine/action_refusal.h"
#include "engine/core-engine/session_event.h"
#include "engine/core-engine/session_status.h"
#include "engine/core/core_state.h"

namespace telso {

// What a wake the pump answered itself recorded: how far it moved the plan
// clock and which deadline it answered.
struct ClockWakeRecord {
  double advance = 0;
  double limit = 0;  // the wake time
  ArmedDeadline deadline;
  double clock_after = 0;
  std::optional<double> checked_wake_time;
};

struct JournalInput {
  std::uint32_t kind = 0;                     // an input kind, kJournalOpenKind or kJournalWakeKind
  std::shared_ptr<const SessionInput> input;  // none for opens and wakes
  std::string url;                            // the URL of an open
  std::shared_ptr<const ClockWakeRecord> wake;  // a wake's
  std::uint64_t ticket = 0;                     // a delivery's (kind 14)
};

struct JournalEntry {
  std::uint64_t sequence = 0;
  std::string url;  // the current URL when the entry was made
  JournalInput input;
  SessionStatus status = SessionStatus::Accepted;
  std::vector<std::uint64_t> committed_outputs;
  // The engine host's journal attachment; empty when it keeps none.
  std::vector<std::uint64_t> attachment_first;
  std::vector<std::uint64_t> attachment_second;
  double clock = 0;
};

// Why a turn failed, filed under the sequence of the journal entry it
// belongs to: nothing more, a text, or the structured refusal.
struct RefusalRecord {
  std::uint64_t sequence = 0;
  std::variant<std::monostate, std::string, ActionRefusal> refusal;
};

struct SessionJournal {
  std::vector<JournalEntry> entries;
  std::uint64_t base = 0;             // sequence of the first kept entry
  std::optional<std::uint64_t> mark;  // grows only
  bool settled = false;
  // In sequence order.
  std::vector<RefusalRecord> refusals;
  // The core journal's trim state: entries finished turns committed, and an
  // entry to keep, as its index plus one (0 for none).
  std::uint64_t core_committed = 0;
  std::uint64_t core_kept = 0;

  // The sequence the next entry gets.
  std::uint64_t end() const { return base + entries.size(); }
};

// Appends an entry numbered after the kept ones. Only an accepted input or a
// refused commit raises the mark (to the given one, when larger) and clears
// the settled flag.
void record_journal_entry(SessionJournal& journal, std::string url, JournalInput input,
                          SessionStatus status, std::vector<std::uint64_t> committed_outputs,
                          std::optional<std::uint64_t> mark, double clock);

// Keeps only the newest entry, and the refusal records filed under it or
// later, so that a session holds what its last host call produced however
// long it lives; the end position never changes. With a core journal (the
// session has an engine state) the core's committed entries are drained too.
void trim_session_journal(SessionJournal& journal, CoreJournal* core);

// Removes min(done, entries) entries from the front of the core journal and
// answers how many went. A kept entry among them survives: it is swapped into
// the last removed position, which then stays, so that it becomes the first.
// Storage shrinks to max(remaining, 4) when its capacity is more than four
// times that.
std::uint64_t drain_core_journal(CoreJournal& core, std::uint64_t done,
                                 std::optional<std::uint64_t> keep_index);

// How the data book and the turn machinery file journal entries, so that
// their tests can see what was filed without a session.
class JournalRecorder {
 public:
  virtual ~JournalRecorder() = default;
  virtual void record(std::string url, JournalInput input, SessionStatus status,
                      std::vector<std::uint64_t> committed_outputs,
                      std::optional<std::uint64_t> mark, double clock) = 0;
};

// Files into a session's journal; users link the session's implementation.
class SessionJournalRecorder final : public JournalRecorder {
 public:
  explicit SessionJournalRecorder(SessionJournal& journal) : journal_(journal) {}
  void record(std::string url, JournalInput input, SessionStatus status,
              std::vector<std::uint64_t> committed_outputs, std::optional<std::uint64_t> mark,
              double clock) override {
    record_journal_entry(journal_, std::move(url), std::move(input), status,
                         std::move(committed_outputs), mark, clock);
  }

 private:
  SessionJournal& journal_;
};

}  // namespace telso
