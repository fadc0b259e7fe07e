// Answer logs: for each node, the questions its parent's solver asked about
// it in the parent's last layout and the answers it gave, so that a change
// confined to the node can be stopped there when every answer comes out the
// same. Replaying the same questions in the same order confirms a log
// without rewriting it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "layout/api/fragment.h"
#include "layout/api/ids.h"
#include "layout/api/layout_style.h"
#include "layout/tree/answer_log_record.h"
#include "layout/tree/page_store.h"

namespace telso {

// Never 0: after 0 or all ones comes 1.
std::uint64_t next_stamp(std::uint64_t& counter);

// Releases every answer (a shared size answer; else the space, then the
// fragment).
void clear_answer_log(AnswerLog& log, PageStore& store);
// Releases the answers behind the kept count.
void truncate_answer_log(AnswerLog& log, PageStore& store);
// Releases the own fragment and every answer.
void drop_answer_log(AnswerLog& log, PageStore& store);
// A copy for rollback: new references on every space and fragment, shared
// size answers shared, no replay state.
AnswerLog copy_answer_log(const AnswerLog& log, PageStore& store);

bool logged_answer_matches(std::uint8_t tag, const QuestionKey& question,
                           const QuestionAnswer& answer,
                           const std::optional<FragmentId>& own_fragment,
                           const LoggedAnswer& logged);

// What recording one answer did to the log.
enum class RecordOutcome { Replayed, Confirmed, Logged, Dropped };

struct RecordRequest {
  std::optional<AskerContext> asker;
  std::uint8_t context_kind = 0;
  QuestionKey question;
  QuestionAnswer answer;
  std::uint64_t stamp = 0;
  bool close = false;  // the caller asks for the log to be closed
  // The node's `display` is 14, or 0 outside the asker's context kinds 1
  // and 2 for a box not positioned 2 or 3: the log cannot be replayed.
  bool unreplayable = false;
  // The answer comes from a layout the log has not seen (the node's
  // observed one, or one an absorption left pending): logged afresh.
  bool fresh = false;
};

// Records one answer in `log` under the replay and logging rules. The
// caller has already saved the log for rollback when it asks to.
RecordOutcome record_answer(AnswerLog& log, PageStore& store, const RecordRequest& request);

// Whether the parent sees the two fragments as the same box: the child
// list, scroll area, external item and question do not count, and the
// overflow of an axis counts only where that axis does not clip.
bool fragment_records_equal(const LayoutStyle& style, const Fragment& old_fragment,
                            const Fragment& new_fragment);

}  // namespace telso

namespace telso {

// The store's answer logs, one per node, created on first need. Answers
// style changes who asked for a node's last layout and the size of its own
// fragment.
class AnswerLogs final : public AnswerLogView {
 public:
  explicit AnswerLogs(std::shared_ptr<PageStore> store) : store_(std::move(store)) {}
  AnswerLogs(const AnswerLogs&) = delete;
  AnswerLogs& operator=(const AnswerLogs&) = delete;
  ~AnswerLogs() override;

  AnswerLog& log(NodeKey node);
  AnswerLog* find(NodeKey node);
  const AnswerLog* find(NodeKey node) const;
  // Gives back every reference the node's log holds.
  void drop(NodeKey node);
  std::uint64_t next_stamp() { return telso::next_stamp(stamp_counter_); }

  Facts facts(NodeKey key) const override;

 private:
  static std::uint64_t key_of(NodeKey node) {
    return (std::uint64_t{node.generation} << 32) | node.index;
  }
  std::shared_ptr<PageStore> store_;
  std::map<std::uint64_t, AnswerLog> logs_;
  std::uint64_t stamp_counter_ = 0;
};

}  // namespace telso
