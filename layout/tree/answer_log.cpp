/*
 * Records, per node, the answers given to an asker's layout and size questions, so that a later
 * pass asking the same things can be recognised instead of logged again. record_answer first tries
 * replay, which checks questions in logged order; on a mismatch it trims or clears the log and
 * appends the new answer. Logged layout answers and own_fragment hold references in the page
 * store, so each path that adds or removes one must retain or release it. AnswerLogs maps nodes to
 * their logs and gives the references back when a log is dropped.
 */
#include "layout/tree/answer_log.h"

#include <algorithm>

#include "layout/api/fragment.h"
#include "layout/api/layout_style.h"
#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {

namespace {

// Size answers live in a shared pointer and hold nothing in the store; the other kinds hold one
// reference to a space and one to a fragment. retain_answer must stay the exact mirror of this.
void release_answer(PageState& state, LoggedAnswer& a) {
  if (a.kind == LoggedAnswer::kSizes) {
    a.sizes.reset();
    return;
  }
  release_space(state, a.space);
  release_fragment(state, a.fragment);
}

void retain_answer(PageState& state, const LoggedAnswer& a) {
  if (a.kind == LoggedAnswer::kSizes) return;
  retain_space(state, a.space);
  retain_fragment(state, a.fragment);
}

void release_from(AnswerLog& log, PageStore& store, std::size_t first) {
  auto state = store.borrow_mut();
  for (std::size_t i = first; i < log.answers.size(); ++i) release_answer(*state, log.answers[i]);
  log.answers.resize(first);
}

void set_own_fragment(AnswerLog& log, PageStore& store, FragmentId fragment) {
  auto state = store.borrow_mut();
  // Retained before the old one is released, so that setting the same fragment again cannot drop
  // its last reference in between.
  retain_fragment(*state, fragment);
  if (log.own_fragment) release_fragment(*state, *log.own_fragment);
  log.own_fragment = fragment;
}

bool same_question(const LoggedAnswer& a, const LoggedAnswer& b) {
  // The kind is compared first because sizes is filled only for size answers, and it is
  // dereferenced just below.
  if (a.tag != b.tag || a.kind != b.kind) return false;
  if (a.kind == LoggedAnswer::kSizes) return a.sizes->query == b.sizes->query;
  return a.space == b.space;
}

}  // namespace

// Never yields 0, which record_answer treats as having no stamp; the largest value wraps to 1.
std::uint64_t next_stamp(std::uint64_t& counter) {
  counter = (counter == 0 || counter == ~std::uint64_t{0}) ? 1 : counter + 1;
  return counter;
}

// Leaves own_fragment in place; drop_answer_log is the call that releases it too.
void clear_answer_log(AnswerLog& log, PageStore& store) {
  release_from(log, store, 0);
  log.kept = 0;
  log.replay_cursor = 0;
}

// Keeps the first `kept` entries, which record_answer collects at the front for answers logged
// without a stamp.
void truncate_answer_log(AnswerLog& log, PageStore& store) {
  support::expect(log.kept <= log.answers.size(), "range end index out of range for slice");
  release_from(log, store, static_cast<std::size_t>(log.kept));
  log.replay_cursor = 0;
}

void drop_answer_log(AnswerLog& log, PageStore& store) {
  clear_answer_log(log, store);
  if (log.own_fragment) release_fragment(store, *log.own_fragment);
  log.own_fragment.reset();
}

// Takes a fresh reference for each copied answer and for the own fragment, so both logs can be
// dropped independently. The replay position is not carried over, so an unfinished replay does not
// continue in the copy.
AnswerLog copy_answer_log(const AnswerLog& log, PageStore& store) {
  AnswerLog copy;
  auto state = store.borrow_mut();
  for (const LoggedAnswer& a : log.answers) {
    retain_answer(*state, a);
    copy.answers.push_back(a);
  }
  if (log.own_fragment) retain_fragment(*state, *log.own_fragment);
  copy.own_fragment = log.own_fragment;
  copy.asker_epoch = log.asker_epoch;
  copy.asker_stamp = log.asker_stamp;
  copy.own_stamp = log.own_stamp;
  copy.kept = log.kept;
  copy.has_asker = log.has_asker;
  copy.asker = log.asker;
  copy.closed = log.closed;
  copy.refresh = log.refresh;
  copy.closed_without_stamp = log.closed_without_stamp;
  return copy;
}

bool logged_answer_matches(std::uint8_t tag, const QuestionKey& question,
                           const QuestionAnswer& answer,
                           const std::optional<FragmentId>& own_fragment,
                           const LoggedAnswer& logged) {
  if (logged.tag != tag) return false;
  if (const auto* layout = std::get_if<LayoutQuestion>(&question)) {
    const auto* fragment = std::get_if<FragmentId>(&answer);
    if (!fragment || logged.space != layout->space || logged.fragment != *fragment) return false;
    if (layout->second_mode) return logged.kind == LoggedAnswer::kSecondMode;
    // A first-mode answer must also still be the node's own fragment; with no own fragment the
    // comparison is false.
    return logged.kind == LoggedAnswer::kFirstMode && own_fragment == *fragment;
  }
  const auto* sizes = std::get_if<SizeExtents>(&answer);
  if (!sizes || logged.kind != LoggedAnswer::kSizes) return false;
  return logged.sizes->query == std::get<SizeQuery>(question) &&
         logged.sizes->width == sizes->width && logged.sizes->height == sizes->height;
}

namespace {

// Steps of the replay check; an empty answer means "log afresh".
std::optional<RecordOutcome> replay(AnswerLog& log, const RecordRequest& r) {
  const AskerContext& ctx = *r.asker;
  // Only an open, non-empty log of the same asker without kept entries can be replayed.
  if (!log.has_asker || !(log.asker == ctx.asker) || log.closed || log.closed_without_stamp ||
      log.kept != 0 || log.answers.empty()) {
    return std::nullopt;
  }
  auto matches = [&](const LoggedAnswer& a) {
    return logged_answer_matches(r.context_kind, r.question, r.answer, log.own_fragment, a);
  };
  // The log already stands for this epoch and stamp, so a repeated question may match any entry,
  // in any order.
  if (log.asker_epoch == ctx.epoch && log.asker_stamp == ctx.stamp) {
    if (std::any_of(log.answers.begin(), log.answers.end(), matches))
      return RecordOutcome::Replayed;
    return std::nullopt;
  }
  // The cursor counts only for the epoch and stamp it was stored with; for any other pair the
  // check starts over at the first answer.
  const bool resuming = log.replay_epoch == ctx.epoch && log.replay_stamp == ctx.stamp;
  const std::size_t cursor = resuming ? log.replay_cursor : 0;
  if (cursor < log.answers.size() && matches(log.answers[cursor])) {
    // The log takes over the new epoch and stamp only once its last answer has matched. With three
    // answers, the first two calls give Replayed and move the cursor to 1 and 2, and the third
    // gives Confirmed.
    if (cursor + 1 == log.answers.size()) {
      log.asker_epoch = ctx.epoch;
      log.asker_stamp = ctx.stamp;
      log.replay_cursor = 0;
      return RecordOutcome::Confirmed;
    }
    log.replay_epoch = ctx.epoch;
    log.replay_stamp = ctx.stamp;
    // Narrowed to a byte, so kMaxAnswers must not exceed 256.
    log.replay_cursor = static_cast<std::uint8_t>(cursor + 1);
    return RecordOutcome::Replayed;
  }
  // A question already matched in this pass may come again; it is accepted without moving the
  // cursor.
  if (std::any_of(log.answers.begin(), log.answers.begin() + static_cast<std::ptrdiff_t>(cursor),
                  matches)) {
    return RecordOutcome::Replayed;
  }
  return std::nullopt;
}

}  // namespace

// Runs in a fixed order: replay, bringing the log up to the asker's epoch and stamp, closing, then
// storing. A successful replay returns early and leaves own_stamp and own_fragment as they were.
RecordOutcome record_answer(AnswerLog& log, PageStore& store, const RecordRequest& r) {
  const bool layout = std::holds_alternative<LayoutQuestion>(r.question);
  const bool first_mode = layout && !std::get<LayoutQuestion>(r.question).second_mode;
  const FragmentId* fragment = std::get_if<FragmentId>(&r.answer);

  if (!r.close && !r.fresh && r.asker && r.asker->context_kind != 5 && r.asker->stamp != 0 &&
      !r.unreplayable) {
    if (auto outcome = replay(log, r)) return *outcome;
  }

  if (first_mode) log.own_stamp = r.stamp;
  // Without an asker there is nobody to replay for, so only the own fragment is kept, even though
  // the outcome is Logged.
  if (!r.asker) {
    clear_answer_log(log, store);
    log.has_asker = false;
    log.asker = {};
    log.asker_epoch = 0;
    log.asker_stamp = 0;
    log.closed = false;
    if (fragment) set_own_fragment(log, store, *fragment);
    return RecordOutcome::Logged;
  }

  const AskerContext& ctx = *r.asker;
  const bool same_asker = log.has_asker && log.asker == ctx.asker;
  // A replay that diverged partway keeps its matched prefix. With answers A, B, C and the cursor
  // at 2, C is released and the new answer follows A and B.
  if (same_asker && log.replay_cursor > 0 && log.replay_epoch == ctx.epoch &&
      log.replay_stamp == ctx.stamp) {
    release_from(log, store, log.replay_cursor);
    log.kept = std::min<std::uint64_t>(log.kept, log.replay_cursor);
    log.asker_epoch = ctx.epoch;
    log.asker_stamp = ctx.stamp;
    log.replay_cursor = 0;
    log.closed = false;
    log.closed_without_stamp = false;
  } else if (!same_asker || log.asker_epoch != ctx.epoch) {
    clear_answer_log(log, store);
    log.has_asker = true;
    log.asker = ctx.asker;
    log.asker_epoch = ctx.epoch;
    log.asker_stamp = ctx.stamp;
    log.closed = false;
    log.closed_without_stamp = false;
    log.refresh = false;
  } else if (log.asker_stamp != ctx.stamp && ctx.stamp != 0) {
    truncate_answer_log(log, store);
    log.asker_stamp = ctx.stamp;
    log.closed = log.closed_without_stamp;
  }

  // Has to follow the branches above, since they reset closed.
  if (ctx.context_kind == 5 || r.close || r.unreplayable) log.closed = true;

  LoggedAnswer entry;
  entry.tag = r.context_kind;
  if (layout) {
    if (!fragment) return RecordOutcome::Dropped;
    const auto& q = std::get<LayoutQuestion>(r.question);
    entry.kind = q.second_mode ? LoggedAnswer::kSecondMode : LoggedAnswer::kFirstMode;
    entry.space = q.space;
    entry.fragment = *fragment;
    // Done before the closed check below, so the own fragment stays current even when the answer
    // itself is not logged.
    if (!q.second_mode) set_own_fragment(log, store, *fragment);
  } else {
    const auto* sizes = std::get_if<SizeExtents>(&r.answer);
    if (!sizes) return RecordOutcome::Dropped;
    entry.kind = LoggedAnswer::kSizes;
    entry.sizes = std::make_shared<const SizeAnswer>(
        SizeAnswer{std::get<SizeQuery>(r.question), sizes->width, sizes->height});
  }

  // Closing without a stamp is remembered separately, which lets it outlast the next stamp change
  // within the epoch.
  auto close_unstamped = [&] {
    log.closed = true;
    if (r.stamp == 0) log.closed_without_stamp = true;
    return RecordOutcome::Dropped;
  };
  if (log.closed) return close_unstamped();

  std::size_t at = log.answers.size();
  for (std::size_t i = 0; i < log.answers.size(); ++i) {
    if (same_question(log.answers[i], entry)) {
      at = i;
      break;
    }
  }
  // A full log closes only for a new question; a known one replaces its entry and needs no room.
  if (at == log.answers.size() && log.answers.size() >= AnswerLog::kMaxAnswers)
    return close_unstamped();
  {
    auto state = store.borrow_mut();
    // The new entry's references are taken before the old one's are released, since both may name
    // the same space or fragment.
    retain_answer(*state, entry);
    if (at < log.answers.size()) {
      release_answer(*state, log.answers[at]);
      log.answers[at] = std::move(entry);
    } else {
      log.answers.push_back(std::move(entry));
    }
  }
  // Moves an unstamped answer to the end of the kept prefix without disturbing the order of the
  // rest. With kept at 1 and K, A, B logged, B at index 2 gives K, B, A and kept becomes 2. An
  // entry already inside the prefix stays where it is.
  if (r.stamp == 0 && at >= log.kept) {
    std::rotate(log.answers.begin() + static_cast<std::ptrdiff_t>(log.kept),
                log.answers.begin() + static_cast<std::ptrdiff_t>(at),
                log.answers.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    ++log.kept;
  }
  return RecordOutcome::Logged;
}

}  // namespace telso

namespace telso {

// Compares two fragments of one style, ignoring differences in overflow and edges where the style
// makes them irrelevant to this check.
bool fragment_records_equal(const LayoutStyle& style, const Fragment& a, const Fragment& b) {
  if (a.solver_values[2] != b.solver_values[2] || a.width != b.width || a.height != b.height)
    return false;
  // The two overflow entries swap axes when the writing mode is nonzero.
  const std::uint8_t horizontal = style.writing_mode == 0 ? style.overflow[0] : style.overflow[1];
  const std::uint8_t vertical = style.writing_mode == 0 ? style.overflow[1] : style.overflow[0];
  // An axis is compared only if its overflow value is a multiple of 8; with a vertical value of 3,
  // differing y and height still count as equal.
  if (horizontal % 8 == 0 && (a.overflow.x != b.overflow.x || a.overflow.width != b.overflow.width))
    return false;
  if (vertical % 8 == 0 && (a.overflow.y != b.overflow.y || a.overflow.height != b.overflow.height))
    return false;
  if (a.first_baseline != b.first_baseline || a.last_baseline != b.last_baseline ||
      a.fragmentation_end != b.fragmentation_end || a.exclusions != b.exclusions ||
      a.second_value != b.second_value) {
    return false;
  }
  if (a.solver_byte != b.solver_byte || a.solver_values[0] != b.solver_values[0] ||
      a.solver_values[1] != b.solver_values[1]) {
    return false;
  }
  // Padding and border matter only in these cases; otherwise fragments differing in them alone are
  // equal.
  const bool edges = style.content_kind == 4 ||
                     (style.overflow[0] == 0 && style.overflow[1] == 0 && style.display == 2) ||
                     a.second_value.has_value() || b.second_value.has_value();
  if (edges && (!std::equal(a.padding, a.padding + 4, b.padding) ||
                !std::equal(a.border, a.border + 4, b.border))) {
    return false;
  }
  // The positioned boxes travelling up are placed by an ancestor.
  return a.runs == b.runs && a.flow_flag == b.flow_flag && a.unshaped.flag == b.unshaped.flag &&
         a.unshaped.stamp == b.unshaped.stamp && a.positioned == b.positioned;
}

}  // namespace telso

namespace telso {

// The store has to outlive this object, because the remaining references are released through it
// here.
AnswerLogs::~AnswerLogs() {
  for (auto& [key, log] : logs_) drop_answer_log(log, *store_);
}

// Creates an empty log on first use; find is the lookup that leaves the map unchanged.
AnswerLog& AnswerLogs::log(NodeKey node) {
  return logs_[key_of(node)];
}

AnswerLog* AnswerLogs::find(NodeKey node) {
  auto it = logs_.find(key_of(node));
  return it == logs_.end() ? nullptr : &it->second;
}

const AnswerLog* AnswerLogs::find(NodeKey node) const {
  auto it = logs_.find(key_of(node));
  return it == logs_.end() ? nullptr : &it->second;
}

void AnswerLogs::drop(NodeKey node) {
  auto it = logs_.find(key_of(node));
  if (it == logs_.end()) return;
  // The references go back to the store while the entry still exists, and only then is it erased.
  drop_answer_log(it->second, *store_);
  logs_.erase(it);
}

// A node without a log, asker or own fragment leaves the matching facts at their defaults.
AnswerLogView::Facts AnswerLogs::facts(NodeKey key) const {
  Facts facts;
  const AnswerLog* log = find(key);
  if (!log) return facts;
  if (log->has_asker) facts.asker = log->asker;
  if (log->own_fragment) {
    auto f = fragment_read(*store_, *log->own_fragment);
    facts.width = f->width;
    facts.height = f->height;
  }
  return facts;
}

}  // namespace telso
