// The driver's refresh and support operations: solver choices, the
// viewport and root sizes, the styles that read the surroundings, the
// re-measure of every measured mount, node fragments and the flush's two
// ways of running.
#include <algorithm>
#include <limits>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/flush/flush_job.h"
#include "engine/core-layout/lib/async_flush.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/lib/driver_codes.h"
#include "layout/tree/answer_log.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/page_store.h"
#include "support/check.h"

namespace telso {

namespace {

// Keeps state derived from mounts and surroundings in step with its sources, and runs the flush
// that lays the result out. Inside a turn, a setter journals or saves the old value before the
// turn can lose it, so a rollback has something to put back. The refresh passes first gather the
// mounts concerned from the mount table, then restyle or re-measure them one by one. Both ways of
// flushing go through the same resumable job and differ only in the budget they hand it.
bool modal_content(std::uint32_t kind) {
  return kind == 13 || kind == 22;
}

}  // namespace

std::optional<SolverChoice> CoreLayoutDriver::set_solver_choice(
    NodeKey layout, std::optional<SolverChoice> choice) {
  std::optional<SolverChoice> previous;
  {
    // The borrow of the shared map ends with this block, before the journal is written. Erasing a
    // key that has no entry does nothing, so clearing twice is harmless.
    auto choices = choices_->borrow_mut();
    if (auto c = choices->find(layout); c != choices->end()) previous = c->second;
    if (choice) {
      (*choices)[layout] = *choice;
    } else {
      choices->erase(layout);
    }
  }
  // Storing an equal choice, or clearing an absent one, counts as no change and leaves no journal
  // entry.
  const bool changed = previous.has_value() != choice.has_value() ||
                       (previous && (previous->compound != choice->compound ||
                                     previous->context_kind != choice->context_kind ||
                                     previous->measuring != choice->measuring));
  if (changed && in_turn_) {
    MountJournalEntry e;
    e.kind = MountJournalEntry::Kind::SolverChoiceChanged;
    e.layout = layout;
    // None here means the node had no entry before, so undoing the change means erasing rather
    // than storing.
    e.choice = previous;
    journal_.push(std::move(e));
  }
  return previous;
}

// The node must be live and already in its place in the tree, because the choice also depends on
// the parent's display at the time of the call. Without a parent, `compound` is false.
void CoreLayoutDriver::update_solver_choice(NodeKey layout, std::uint32_t kind,
                                            const LayoutStyle& style) {
  if (kind != kKindCompoundContent) {
    // This also clears the entry of a node that has just changed from compound-control content to
    // another kind.
    set_solver_choice(layout, std::nullopt);
    return;
  }
  const LayoutNode& node = store().table.live(layout);
  bool parent_block = false;
  if (node.parent) {
    const std::uint8_t display = store().table.live(*node.parent).style->display;
    parent_block = display == kDisplayBlock || display == kDisplayInlineBlock;
  }
  const bool own_context = style.display == kDisplayBlock || style.display == kDisplayFlex ||
                           style.display == kDisplayGrid;
  SolverChoice choice;
  // For example, an unfloated flex control of auto width under a block parent gets compound true,
  // context kind 1 and measuring true. Give it a fixed width and it keeps context kind 1, but
  // compound and measuring both become false.
  choice.compound = parent_block && own_context && style.width.tag == StyleLength::Tag::Auto &&
                    style.float_side == 0 && style.position_type != kPositionAbsolute;
  choice.context_kind = style.display == kDisplayFlex ? 1 : style.display == kDisplayGrid ? 2 : 0;
  // A control without a width of its own is as wide as its content.
  choice.measuring = style.width.tag == StyleLength::Tag::Auto;
  set_solver_choice(layout, choice);
}

void CoreLayoutDriver::set_viewport_size(Viewport viewport) {
  // An unchanged viewport doesn't end the call, since the environment record can still hold a
  // different size and is compared on its own below.
  if (viewport != viewport_) {
    if (in_turn_) saved_viewport_.save(viewport_);
    viewport_ = viewport;
  }
  if (!environment_) return;
  // The viewport is in 1/64 pt and the environment in points: a width of 51200 becomes 800.
  const float width = static_cast<float>(viewport.width) / 64.0f;
  const float height = static_cast<float>(viewport.height) / 64.0f;
  if (environment_->viewport_width == width && environment_->viewport_height == height) return;
  if (in_turn_) saved_environment_.save(environment_);
  environment_->viewport_width = width;
  environment_->viewport_height = height;
}

CoreStatus CoreLayoutDriver::set_root_size(CoreId node, std::int32_t width, std::int32_t height) {
  const MountRecord* found = find_mount(node);
  if (!found) return CoreStatus::StaleSlot;
  // The edit is made on a copy so that the table itself changes only through change_mount, which
  // journals it. Starting from the existing side record keeps its wrapper and root request.
  MountRecord record = *found;
  PlacementSize side = record.side.value_or(PlacementSize{});
  side.width = width;
  side.height = height;
  record.side = side;
  change_mount(node, record);
  if (side.root_request) restyle_layout_node(store(), side.wrapper, wrapper_style(width, height));
  // Modal content has a layout style built from the mount's size, so a new size needs a new style.
  if (record.layout && modal_content(record.kind) && record.style) {
    auto built = build_mount_style(*this, node, record.kind, *record.style, width, height);
    // By this point the new size and the wrapper's style are already stored, and this return does
    // not put them back.
    if (!built.ok()) return built.error();
    restyle_layout_node(store(), *record.layout, built.value().layout);
  }
  return CoreStatus::Success;
}

std::optional<CoreId> CoreLayoutDriver::next_function_style_mount(
    std::optional<CoreId> after) const {
  return mounts_.next(after, [](CoreId, const MountRecord& m) {
    return m.layout && m.style && style_uses_functions(*m.style);
  });
}

CoreStatus CoreLayoutDriver::reconvert_function_styles() {
  if (!root_font_) return CoreStatus::Success;
  std::vector<CoreId> keys;
  // Keys are collected before any restyle, and each mount is looked up again below, so the walk
  // doesn't depend on the table staying unchanged meanwhile.
  for (std::optional<CoreId> at = next_function_style_mount(std::nullopt); at;
       at = next_function_style_mount(at))
    keys.push_back(*at);
  for (CoreId node : keys) {
    const MountRecord* m = find_mount(node);
    if (!m || !m->layout) continue;
    // Only modal content with a side record passes its size on; other mounts are built with 0 by
    // 0.
    const bool modal = modal_content(m->kind) && m->side;
    auto built = build_mount_style(*this, node, m->kind, *m->style, modal ? m->side->width : 0,
                                   modal ? m->side->height : 0);
    // The first failure ends the pass, leaving mounts already handled with their new styles.
    if (!built.ok()) return built.error();
    restyle_layout_node(store(), *m->layout, built.value().layout);
  }
  return CoreStatus::Success;
}

std::optional<CoreLayoutDriver::MeasuredMount> CoreLayoutDriver::next_measured_mount(
    std::optional<CoreId> after) const {
  // Only the kinds whose measurement follows the text measurement: the
  // other measured kinds are sized from natural sizes and fixed content.
  // Texts are text nodes, not measured, while inline typography is attached.
  const bool text_measured = inline_typography_ == nullptr;
  const auto follows_text = [&](std::uint32_t kind) {
    return ((kind == 1 || kind == 4) && text_measured) || kind == 2 || kind == 3 || kind == 5 ||
           (kind >= 27 && kind <= 34);
  };
  const std::optional<CoreId> key = mounts_.next(after, [&](CoreId, const MountRecord& m) {
    return m.layout && !m.detached && follows_text(m.kind);
  });
  if (!key) return std::nullopt;
  // The lookup can't fail, as the key has just come from this table, and the filter above
  // guarantees a layout node.
  const MountRecord& m = *mounts_.find(*key);
  return MeasuredMount{*key, *m.layout, m.kind};
}

// Mounts are gathered first because remeasuring changes mount records. In button mode a kind 3
// mount is not measured here; its enclosing button goes into a set that the flush takes, so
// several such mounts in one button queue it once.
void CoreLayoutDriver::refresh_mounts() {
  std::vector<MeasuredMount> found;
  for (auto at = next_measured_mount(std::nullopt); at; at = next_measured_mount(at->node))
    found.push_back(*at);
  for (const MeasuredMount& m : found) {
    if (m.kind == 3 && button_mode_) {
      queue_enclosing_button(m.node);
    } else {
      remeasure_mount(m.node, m.layout);
    }
  }
}

// An unknown mount, one without a layout node, or one not yet laid out gets the default record
// rather than an error.
FragmentRecord CoreLayoutDriver::fragment_of(CoreId node) {
  FragmentRecord answer;
  const MountRecord* m = find_mount(node);
  if (!m || !m->layout) return answer;
  LayoutStore& s = store();
  const AnswerLog* log = s.logs.find(*m->layout);
  if (!log || !log->own_fragment) return answer;
  const std::shared_ptr<const Fragment> fragment = fragment_read(*s.pages, *log->own_fragment);
  // The border box and the overflow it scrolls over.
  const std::int32_t lengths[4] = {fragment->width, fragment->height, fragment->overflow.width,
                                   fragment->overflow.height};
  // Negative lengths are reported as 0, so -64 becomes 0.
  for (int i = 0; i < 4; ++i) answer.lengths[i] = std::max(lengths[i], 0);
  if (const ObservationStore* o = observations_.get()) {
    if (auto it = o->scroll_insets.find(node); it != o->scroll_insets.end()) {
      // Sides whose inset does not apply keep the record's default.
      for (int i = 0; i < 4; ++i)
        if (it->second.sides[i].applies) answer.insets[i] = it->second.sides[i].inset;
    }
  }
  return answer;
}

CoreLayoutDriver::SpaceHead CoreLayoutDriver::fragment_space_head(FragmentId fragment) {
  LayoutStore& s = store();
  const std::shared_ptr<const Fragment> read = fragment_read(*s.pages, fragment);
  const Space space = space_read(*s.pages, read->space);
  return {space.inline_basis, space.block_basis};
}

std::unique_ptr<FlushRun> CoreLayoutDriver::start_flush(TypographyCell& typography,
                                                        LayoutSink& sink) {
  return std::make_unique<FlushJob>(*this, typography, sink, flush_operations_);
}

FlushResult CoreLayoutDriver::flush(TypographyCell& typography, LayoutSink& sink) {
  std::unique_ptr<FlushRun> run = start_flush(typography, sink);
  // The budget is set once and not refilled between rounds. A run that pauses with units left is
  // simply resumed.
  LayoutBudget budget{std::numeric_limits<std::uint32_t>::max(), 0};
  for (;;) {
    if (std::optional<FlushResult> result = run->resume(budget)) return *result;
    // A run that pauses with nothing left could never advance, so the check stops what would be an
    // endless loop. Finishing on the very last unit is fine, because the result is tested first.
    support::expect(budget.remaining != 0, "checkpointed operation exhausted budget");
  }
}

std::unique_ptr<FlushTask> CoreLayoutDriver::flush_async(TypographyCell& typography,
                                                         LayoutSink& sink) {
  return std::make_unique<AsyncFlush>(*this, typography, sink);
}

// Each poll gets one fresh unit, and the job itself is created only at the first poll. An
// unfinished poll wakes the waker itself so that the caller knows to poll again.
std::optional<FlushResult> AsyncFlush::poll(FlushWaker& waker) {
  support::expect(state_ != State::Finished, "a finished flush is not polled again");
  if (state_ == State::NotStarted) run_ = driver_.start_flush(typography_, sink_);
  budget_ = LayoutBudget{1, 0};
  std::optional<FlushResult> result = run_->resume(budget_);
  if (!result) {
    waker.wake();
    state_ = State::Suspended;
    return std::nullopt;
  }
  // The job is released as soon as it has a result, not when the task is destroyed, which is why a
  // further poll is refused above.
  run_.reset();
  state_ = State::Finished;
  return result;
}

}  // namespace telso
