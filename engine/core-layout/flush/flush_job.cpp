/*
 * Runs a flush as a state machine that can stop when the budget runs out and go on later from the
 * same phase and cursor. The early phases bring tables, buttons, texts and roots up to date; the
 * tree job then yields receipts, which are split into removals and placements and written to the
 * mount records. Touched nodes gather in publish_, and the last phase reports those whose record
 * differs from the one last published. A restyling inset pass sends control back to the job with
 * publish_ and the counters kept. The split lists point into outcome_, so it must outlive their
 * use.
 */
#include "engine/core-layout/flush/flush_job.h"

#include <algorithm>
#include <limits>

#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/leaf/text_stats.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core-layout/observations/edge_record_pass.h"
#include "engine/core-layout/table/table_layout.h"
#include "layout/tree/session_drains.h"
#include "support/check.h"

namespace telso {

namespace {

constexpr std::uint32_t kEvery = 32;
constexpr std::uint32_t kRetiredJobFrames = 32;
constexpr std::uint32_t kAnonymousBit = 0x8000'0000u;

// The sum is formed in 64 bits because signed 32-bit overflow is undefined; 2147483647 + 1 stays
// 2147483647.
std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Compares a with the room left above b, so the test itself cannot wrap.
std::uint64_t saturating_add64(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Content insets for text and field kinds, else the border and overflow
// words of a box with an overflow record. Edge group A is the border, B
// the padding; the overflow values are the overflow rectangle (x, y,
// width, height) and the scroll area (width, height, x, y).
std::optional<BoxSideRecord> side_record(std::uint32_t kind, const ReceiptContent& c) {
  BoxSideRecord out;
  if (kind == 1 || kind == 2 || kind == 4 || kind == 5) {
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      const std::int32_t sum = saturating_add(c.border[i], c.padding[i]);
      out.words[i] = static_cast<std::uint32_t>(sum);
      // The test is on the sum, so a border of 64 and a padding of -64 count as no inset on that
      // edge.
      any = any || sum != 0;
    }
    // With no record here, the node is published with side tag 2.
    if (!any) return std::nullopt;
    out.tag = 1;
    return out;
  }
  if (!c.scroll_area) return std::nullopt;
  const ScrollArea& a = *c.scroll_area;
  const std::int32_t overflow[8] = {
      c.overflow.x, c.overflow.y, c.overflow.width, c.overflow.height, a.width, a.height, a.x, a.y};
  out.tag = 0;
  for (int i = 0; i < 4; ++i) out.words[i] = static_cast<std::uint32_t>(c.border[i]);
  for (int i = 0; i < 4; ++i) out.words[4 + i] = static_cast<std::uint32_t>(overflow[i]);
  // Words 8 and 9 are the scroll area's x and y, and word 10 is its height plus y, the bottom
  // edge: height 640 at y -64 gives 576.
  out.words[8] = static_cast<std::uint32_t>(overflow[6]);
  out.words[9] = static_cast<std::uint32_t>(overflow[7]);
  out.words[10] = static_cast<std::uint32_t>(saturating_add(overflow[5], overflow[7]));
  return out;
}

// Compares just the side words the tag gives meaning to: none for tag 2, four for tag 1, eleven
// for tag 0. Leftover words therefore cannot cause a report, as they could with the defaulted
// operator==.
bool published_equal(const NodeLayoutRecord& a, const NodeLayoutRecord& b) {
  const bool sides =
      (a.side_tag == 2 && b.side_tag == 2) ||
      (a.side_tag == b.side_tag &&
       std::equal(a.side_words, a.side_words + (a.side_tag == 1 ? 4 : 11), b.side_words));
  return sides && a.index == b.index && a.generation == b.generation && a.x == b.x && a.y == b.y &&
         a.width == b.width && a.height == b.height && a.first_baseline == b.first_baseline &&
         a.report_value == b.report_value && a.placed == b.placed;
}

}  // namespace

std::uint8_t flush_refusal_byte(const LayoutRefusal& refusal) {
  return static_cast<std::uint8_t>(refusal_reason(refusal));
}

FlushOperations default_flush_operations() {
  FlushOperations ops;
  ops.inset_pass = &inset_pass;
  ops.mount_position = [](const CoreLayoutDriver& d, CoreId node) {
    const CoreLayoutDriver::MountPosition p = d.mount_position(node);
    return std::pair{p.x, p.y};
  };
  return ops;
}

FlushJob::FlushJob(CoreLayoutDriver& driver, TypographyCell& typography, LayoutSink& sink,
                   FlushOperations ops)
    : driver_(driver), typography_(typography), sink_(sink), ops_(std::move(ops)) {}

FlushJob::~FlushJob() = default;

// Ends the flush for good: a later resume stops at its phase check. The counters gathered so far
// are returned, and changes already written to mounts stay.
FlushResult FlushJob::fail(std::uint8_t status) {
  phase_ = Phase::Finished;
  job_.reset();
  outcome_.reset();
  FlushResult r = result_;
  r.failed = 1;
  r.status = status;
  return r;
}

// The set rejects duplicates while the vector keeps first-added order, which is the order of
// reporting and lets a cursor survive growth of the list.
void FlushJob::add_to_publish(CoreId node) {
  if (publish_set_.insert(node).second) publish_.push_back(node);
}

// Takes a removed layout node's mount out of placement. Clearing placed makes build_record give an
// empty record, so queueing the node tells the sink that it is gone.
void FlushJob::apply_remapped(NodeKey layout) {
  const std::optional<CoreId> node = driver_.mount_of_layout(layout);
  if (!node) return;
  const MountRecord* found = driver_.find_mount(*node);
  if (!found) return;
  MountRecord m = *found;
  m.placed = false;
  m.x = m.y = m.width = m.height = m.first_baseline = 0;
  m.placement_parent.reset();
  m.box_side.reset();
  driver_.change_mount(*node, m);
  if (InlineTypography::LinesIds* ids = driver_.lines_ids_mut()) ids->erase(*node);
  if (driver_.relative_set().contains(*node)) driver_.relative_set_mut().erase(*node);
  add_to_publish(*node);
}

// Applies two independent halves of a receipt: size and content for place and update, position and
// parent for place and move. The mount is edited as a copy and written back once at the end.
void FlushJob::apply_placement(const ReceiptRecord& r, bool own_node) {
  const bool with_content = r.kind == ReceiptRecord::kPlace || r.kind == ReceiptRecord::kUpdate;
  // The parent flag: 0 none, 1 present, 2 leave unchanged.
  std::uint32_t parent_flag = 2;
  if (r.kind == ReceiptRecord::kPlace || r.kind == ReceiptRecord::kMove)
    parent_flag = r.placement.kind == ReceiptPlacement::kChild  ? 1
                  : r.placement.kind == ReceiptPlacement::kRoot ? 0
                                                                : 2;
  // For a result's own node that is not a root, the stored position and placement parent stay as
  // they are, and just the content half applies.
  if (own_node) parent_flag = 2;
  const std::optional<CoreId> node =
      (r.node.generation & kAnonymousBit) != 0 ? std::nullopt : driver_.mount_of_layout(r.node);
  const MountRecord* found = node ? driver_.find_mount(*node) : nullptr;
  if (!found) {
    // A box of a table's inner structure.
    if (parent_flag != 2) {
      // With no mount to hold it, the position is kept in the table registry, and just for boxes
      // the registry already knows; other unmounted nodes are ignored.
      if (const TableRegistry* reg = driver_.table_registry_if_any();
          reg && reg->anonymous_tables.contains(r.node)) {
        driver_.table_registry().anonymous_positions[r.node] = {r.placement.x, r.placement.y};
        moved_ = true;
      }
    }
    return;
  }
  MountRecord m = *found;
  if (with_content) {
    const ReceiptContent& c = r.content;
    m.placed = true;
    m.width = c.width;
    m.height = std::max(c.height, 0);
    // Without a baseline the bottom edge serves, so this must follow the height: a box 1280 high
    // gets baseline 1280.
    m.first_baseline = c.first_baseline.value_or(m.height);
    m.box_side = side_record(m.kind, c);
    m.report_value = m.report ? *m.report : 0;
    if (InlineTypography::LinesIds* ids = driver_.lines_ids_mut()) {
      if (c.external_item) {
        (*ids)[*node] = *c.external_item;
      } else {
        // Content without an external item drops the earlier id, which would otherwise outlive the
        // content it belonged to.
        ids->erase(*node);
      }
    }
  }
  if (parent_flag != 2) {
    m.placement_parent =
        parent_flag == 1 ? std::optional<NodeKey>(r.placement.parent_node) : std::nullopt;
    m.x = r.placement.x;
    m.y = r.placement.y;
    moved_ = true;
    std::optional<NodeKey> parent_layout;
    bool has_mount_parent = false;
    if (m.parent) {
      has_mount_parent = true;
      if (const MountRecord* p = driver_.find_mount(*m.parent)) parent_layout = p->layout;
    }
    // A mount is relative when layout placed it under a node other than its mount parent's. A
    // mount without a mount parent is not relative, whatever its placement parent.
    const bool relative = has_mount_parent && m.placement_parent != parent_layout;
    if (relative != driver_.relative_set().contains(*node)) {
      if (relative) {
        driver_.relative_set_mut().insert(*node);
      } else {
        driver_.relative_set_mut().erase(*node);
      }
    }
  }
  driver_.change_mount(*node, m);
  add_to_publish(*node);
}

NodeLayoutRecord FlushJob::build_record(CoreId node, const MountRecord& m) const {
  NodeLayoutRecord r;
  r.index = node.index;
  r.generation = node.generation;
  // An unplaced node reports its index and generation, side tag 2 and zeros elsewhere.
  if (!m.placed) return r;
  if (m.box_side) {
    r.side_tag = m.box_side->tag;
    std::copy(m.box_side->words, m.box_side->words + 11, r.side_words);
  }
  auto [x, y] = ops_.mount_position(driver_, node);
  if (const ObservationStore* o = driver_.observations()) {
    // The amount is added to the published y and not stored in the mount, so building the record
    // again does not add it twice.
    if (auto it = o->safe_areas.find(node); it != o->safe_areas.end() && (it->second.flags & 0x20))
      y = saturating_add(y, it->second.amounts[2]);
  }
  r.x = x;
  r.y = y;
  r.width = m.width;
  r.height = std::max(m.height, 0);
  // The height is floored at zero first, because std::clamp needs its upper bound to be no less
  // than its lower one.
  r.first_baseline = std::clamp(m.first_baseline, 0, r.height);
  r.report_value = m.report_value;
  r.placed = 1;
  return r;
}

std::optional<FlushResult> FlushJob::resume(LayoutBudget& budget) {
  support::expect(phase_ != Phase::Finished, "a flush that has not finished");
  // Draws on the budget at items 0, 32, 64 and so on. Callers test it before moving the cursor, so
  // a refused item is tried again on the next resume.
  auto checkpoint = [&budget](std::size_t i) { return i % kEvery != 0 || budget.take(); };
  for (;;) {
    switch (phase_) {
      case Phase::Start: {
        (void)driver_.store();  // the layout session must be open
        // A separate budget of one bounds this cleanup without drawing on the caller's.
        LayoutBudget one{1, 0};
        (void)driver_.drain_retired_stores(one);
        (void)drain_retired_jobs(driver_.store(), kRetiredJobFrames);
        phase_ = Phase::EdgeRecords;
        break;
      }
      case Phase::EdgeRecords: {
        if (driver_.observations()) {
          const EdgePassAnswer a = edge_record_pass(driver_, budget);
          if (!a.done) return std::nullopt;
          if (a.status != CoreStatus::Success) return fail(static_cast<std::uint8_t>(a.status));
        }
        phase_ = Phase::Tables;
        cursor_ = 0;
        // An empty list with the cursor at zero makes the next phase fetch its first batch at
        // once.
        work_.clear();
        break;
      }
      case Phase::Tables: {
        // A finished batch leads to the next one. The pending set is emptied before its tables are
        // laid out, so tables that become pending meanwhile wait for a later batch. After four
        // batches the flush moves on, even if some are still pending.
        if (cursor_ >= work_.size()) {
          const TableRegistry* reg = driver_.table_registry_if_any();
          if (!reg || reg->pending_tables.empty() || table_repetition_ == kTableRepetitions) {
            phase_ = Phase::Buttons;
            break;
          }
          ++table_repetition_;
          TableRegistry& r = driver_.table_registry();
          work_.assign(r.pending_tables.begin(), r.pending_tables.end());
          r.pending_tables.clear();
          cursor_ = 0;
        }
        while (cursor_ < work_.size()) {
          if (!checkpoint(cursor_)) return std::nullopt;
          const CoreStatus s = layout_table(driver_, work_[cursor_]);
          if (s != CoreStatus::Success) return fail(static_cast<std::uint8_t>(s));
          ++cursor_;
        }
        break;
      }
      case Phase::Buttons: {
        // The session's measurement object goes into the driver's own cell.
        std::shared_ptr<TextMeasurement> session_typography = *typography_.borrow();
        // Set before the buttons below are remeasured, and read again by the text phase to decide
        // whether statistics are needed.
        driver_.set_typography(std::move(session_typography));
        if (driver_.button_mode() && !driver_.buttons().empty()) {
          for (CoreId b : driver_.take_buttons()) {
            const MountRecord* m = driver_.find_mount(b);
            if (m && m->kind == 3 && m->layout) driver_.remeasure_mount(b, *m->layout);
          }
        }
        *driver_.measurement_counter() = 0;
        // A copy, not a take: the list stays with the driver until PublishList takes it, including
        // what the text phase adds by remeasuring.
        work_ = driver_.remeasured();
        cursor_ = 0;
        phase_ = Phase::TextStatistics;
        break;
      }
      case Phase::TextStatistics: {
        while (cursor_ < work_.size()) {
          if (!budget.take()) return std::nullopt;
          const CoreId key = work_[cursor_++];
          const MountRecord* m = driver_.find_mount(key);
          // Statistics are made for texts of kind 1 or 4 that have no line counts yet, and just
          // when neither typography object is set.
          if (!m || !m->layout || m->detached || driver_.inline_typography() ||
              driver_.typography() || (m->kind != 1 && m->kind != 4) || !m->text ||
              !m->text->lines.empty())
            continue;
          TextScanner scanner(true);
          while (!scanner.scan(m->text->text)) {
          }
          MountRecord record = *m;
          record.text = scanner.finish();
          // Copied out first, so nothing is read through m once the mount has changed.
          const NodeKey layout = *m->layout;
          driver_.change_mount(key, record);
          driver_.remeasure_mount(key, layout, false);
        }
        roots_.clear();
        work_ = driver_.roots();
        cursor_ = 0;
        phase_ = Phase::RootRequests;
        break;
      }
      case Phase::RootRequests: {
        while (cursor_ < work_.size()) {
          if (!budget.take()) return std::nullopt;
          const MountRecord* m = driver_.find_mount(work_[cursor_++]);
          // Mounts without a layout node or a root request add no root, so roots_ may end up
          // shorter than the driver's list.
          if (!m || !m->layout || !m->side || !m->side->root_request) continue;
          const NodeKey node = m->side->wrapper;
          const std::int32_t w = m->side->width, h = m->side->height;
          LayoutRoot root;
          root.space.inline_basis = w;
          root.space.block_basis = h;
          root.space.inline_available = {SpaceAvailable::Kind::Definite, w};
          root.space.block_available = {SpaceAvailable::Kind::Definite, h};
          root.node = node;
          roots_.push_back(root);
        }
        phase_ = Phase::PublishList;
        break;
      }
      case Phase::PublishList: {
        // Duplicates are searched for in the vector because publish_set_ is still empty here;
        // Refresh fills it before the first add_to_publish.
        for (CoreId k : driver_.take_remeasured()) {
          if (std::find(publish_.begin(), publish_.end(), k) == publish_.end())
            publish_.push_back(k);
        }
        phase_ = Phase::Job;
        break;
      }
      case Phase::Job: {
        if (!job_) {
          job_budget_ = {budget.remaining, 0};
          job_.emplace(driver_.store(), roots_, job_budget_);
        }
        // The job spends from a member budget that lives across resumes, topped up here from the
        // caller's. The growth of used is then charged back: from 40 to 100 is 60 spent, so 200
        // remaining becomes 140.
        job_budget_.remaining = budget.remaining;
        const std::uint32_t before = job_budget_.used;
        std::optional<JobResult> done = job_->poll();
        const std::uint32_t spent = job_budget_.used - before;
        budget.remaining -= std::min(budget.remaining, spent);
        budget.used = budget.used > std::numeric_limits<std::uint32_t>::max() - spent
                          ? std::numeric_limits<std::uint32_t>::max()
                          : budget.used + spent;
        if (!done) {
          // A poll that stops with budget left costs one more unit, so even one that spent nothing
          // makes the caller's budget shrink.
          if (budget.remaining > 0) (void)budget.take();
          return std::nullopt;
        }
        job_.reset();
        if (!done->ok()) return fail(flush_refusal_byte(done->error()));
        outcome_ = std::move(done->value());
        // After a repeated pass these still point into the outcome that was dropped, so they are
        // emptied before being filled again.
        remapped_.clear();
        placements_.clear();
        for (const RootResult& root : outcome_->roots) {
          for (const ReceiptRecord& rec : root.receipt.records) {
            if (rec.kind == ReceiptRecord::kRemove) {
              remapped_.push_back(&rec);
            } else if (rec.kind != ReceiptRecord::kReorder) {
              const bool own = !root.root && rec.node == root.node;
              // A move of the own node has nothing to apply: it carries no content, and its
              // position would be ignored.
              if (own && rec.kind == ReceiptRecord::kMove) continue;
              placements_.emplace_back(&rec, own);
            }
          }
        }
        cursor_ = 0;
        moved_ = false;
        phase_ = Phase::Refresh;
        break;
      }
      case Phase::Refresh: {
        while (cursor_ < publish_.size()) {
          if (!checkpoint(cursor_)) return std::nullopt;
          const CoreId key = publish_[cursor_++];
          // Enters the nodes from PublishList in the set, so that later calls to add_to_publish do
          // not queue them twice.
          publish_set_.insert(key);
          const MountRecord* m = driver_.find_mount(key);
          // Picks up a changed report value even when the job issued no receipt for the node.
          if (m && m->report && *m->report != m->report_value) {
            MountRecord record = *m;
            record.report_value = *m->report;
            driver_.change_mount(key, record);
          }
        }
        cursor_ = 0;
        phase_ = Phase::Remapped;
        break;
      }
      case Phase::Remapped: {
        // Removals come before placements, so a node removed by one receipt and placed by another
        // ends up placed.
        while (cursor_ < remapped_.size()) {
          if (!checkpoint(cursor_)) return std::nullopt;
          const ReceiptRecord& r = *remapped_[cursor_++];
          if ((r.node.generation & kAnonymousBit) == 0) apply_remapped(r.node);
        }
        cursor_ = 0;
        phase_ = Phase::Placements;
        break;
      }
      case Phase::Placements: {
        while (cursor_ < placements_.size()) {
          if (!checkpoint(cursor_)) return std::nullopt;
          const auto [record, own] = placements_[cursor_++];
          apply_placement(*record, own);
        }
        relative_.assign(driver_.relative_set().begin(), driver_.relative_set().end());
        cursor_ = 0;
        phase_ = Phase::RelativeSet;
        break;
      }
      case Phase::RelativeSet: {
        // A move may shift a relative node against its mount parent without a receipt of its own,
        // so the whole set is queued; Publish drops those whose record is unchanged.
        if (moved_) {
          while (cursor_ < relative_.size()) {
            if (!checkpoint(cursor_)) return std::nullopt;
            add_to_publish(relative_[cursor_++]);
          }
        }
        // Roots laid out, nodes kept, nodes redone, receipt records and moved
        // notes: none of them depends on how the budget cut the job.
        std::uint64_t records = 0;
        for (const RootResult& root : outcome_->roots) records += root.receipt.records.size();
        const std::uint64_t counts[5] = {outcome_->roots_laid_out, outcome_->nodes_kept,
                                         outcome_->nodes_redone, records, outcome_->notes.size()};
        // Added once per job pass, so a repeated job counts again in the totals.
        for (int i = 0; i < 5; ++i)
          result_.counters[i] = saturating_add64(result_.counters[i], counts[i]);
        phase_ = Phase::Insets;
        break;
      }
      case Phase::Insets: {
        const InsetPassAnswer a = ops_.inset_pass(driver_, budget, inset_memory_);
        if (!a.done) return std::nullopt;
        if (a.status != CoreStatus::Success) return fail(static_cast<std::uint8_t>(a.status));
        for (CoreId k : inset_memory_.publish) add_to_publish(k);
        inset_memory_.publish.clear();
        if (a.restyled) {
          // Starting from 8, the eighth restyling pass brings this to zero and fails the flush. Up
          // to eight jobs can run, and the last must leave the styles alone.
          if (--passes_left_ == 0) return fail(static_cast<std::uint8_t>(CoreStatus::InvalidPlan));
          outcome_.reset();
          // Returns to the job with the same roots; nodes already queued stay queued, and none is
          // reported before the styles settle.
          phase_ = Phase::Job;
          break;
        }
        cursor_ = 0;
        phase_ = Phase::Publish;
        break;
      }
      case Phase::Publish: {
        while (cursor_ < publish_.size()) {
          if (!checkpoint(cursor_)) return std::nullopt;
          const CoreId key = publish_[cursor_++];
          const MountRecord* m = driver_.find_mount(key);
          // A queued node may no longer have a mount, and then nothing is reported for it.
          if (!m) continue;
          const NodeLayoutRecord record = build_record(key, *m);
          if (m->published && published_equal(*m->published, record)) continue;
          MountRecord saved = *m;
          saved.published = record;
          driver_.change_mount(key, saved);
          const CoreStatus s = sink_.report(record);
          if (s != CoreStatus::Success) return fail(static_cast<std::uint8_t>(s));
        }
        outcome_.reset();
        phase_ = Phase::Finished;
        FlushResult r = result_;
        // The counter was zeroed in the Buttons phase, so this covers the measurements since then,
        // over the repeated passes too.
        r.counters[5] = *driver_.measurement_counter();
        return r;
      }
      case Phase::Finished:
        support::fatal("a flush that has not finished");
    }
  }
}

}  // namespace telso
