/*
 * Keeps the table that ties tree nodes to their layout nodes and turns calls that create, order,
 * restyle or re-text a node into changes of the layout store. Work is grouped in turns:
 * open_session starts one, changes to the mount table then go to a journal, and larger state is
 * snapshotted before it changes. A turn ends in close_session, which drops the journal and
 * snapshots, or in rollback_session, which plays them back; the caller repeats either until it
 * reports completion, because a call does a limited amount of work. into_retired hands the
 * remaining state to an object that frees it in small steps.
 */
#include "engine/core-layout/lib/core_layout_driver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>

#include "engine/core-layout/convert/mount_style.h"
#include "engine/core-layout/flush/flush_job.h"
#include "engine/core-layout/inline/inline_lines.h"
#include "engine/core-layout/inline/inline_typography.h"
#include "engine/core-layout/leaf/text_measurer_build.h"
#include "engine/core-layout/leaf/text_staging.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "layout/block/block_solver.h"
#include "layout/flex/flex_solver.h"
#include "layout/tree/layout_pass.h"
#include "layout/tree/session_drains.h"
#include "layout/tree/space_interner.h"
#include "support/check.h"

namespace telso {

namespace {

constexpr std::string_view kOpenSession = "open layout session";
// The parent's align_items value for which text_change_absorbed refuses to skip a new measurement.
constexpr std::uint8_t kAlignBaseline = 6;

// Generation in the high half, index in the low half: generation 2 with index 5 gives 0x200000005.
// A slot reused under a new generation therefore gets a different word, and an old key does not
// find the new node.
std::uint64_t layout_word(NodeKey key) {
  return static_cast<std::uint64_t>(key.generation) << 32 | key.index;
}

// One seed for the process, drawn once, never 0 (0 is the unseeded hash).
std::uint64_t process_hash_seed() {
  // A function-local static is initialized once even when several threads construct drivers at the
  // same time.
  static const std::uint64_t seed = [] {
    std::random_device device;
    const std::uint64_t drawn = static_cast<std::uint64_t>(device()) << 32 | device();
    return drawn == 0 ? 1 : drawn;
  }();
  return seed;
}

}  // namespace

// The order matters: the chooser needs the linked constructors and the choice map, the store's
// links need the chooser, and the default space is interned in the pages of the finished store.
// The choice map is shared with the chooser, so choices the driver writes later reach the solvers
// without relinking.
CoreLayoutDriver::CoreLayoutDriver()
    : session_(std::make_unique<SessionPart>()),
      choices_(std::make_shared<BorrowCell<SolverChoiceMap>>(0, NodeKeyHash{process_hash_seed()})) {
  const SolverLinks linked = flex::flex_solver_links(&block::BlockSolver::construct);
  session_->chooser = std::make_shared<ChoiceMapChooser>(
      choices_, linked.constructors[static_cast<std::size_t>(SolverLinks::Slot::Flex)],
      linked.constructors[static_cast<std::size_t>(SolverLinks::Slot::Grid)],
      linked.constructors[static_cast<std::size_t>(SolverLinks::Slot::Block)]);
  session_->default_text_style = std::make_shared<const LeafTextStyle>();
  session_->store = std::make_unique<LayoutStore>();
  session_->store->links = links_with_chooser(linked, session_->chooser);
  session_->default_space = intern_space_retaining(*session_->store->pages, telso::default_space(),
                                                   hash_space(telso::default_space()));
}

// After into_retired there is no session left and nothing to do. Otherwise the store joins the
// queue of retired stores and the whole queue is drained here in one go, not a unit at a time as
// at the end of a turn.
CoreLayoutDriver::~CoreLayoutDriver() {
  if (session_ && session_->store) {
    session_->retired.push(std::move(session_->store));
    session_->retired.drain_all();
  }
}

TypeTag CoreLayoutDriver::type_tag() const {
  return TypeTag::of<CoreLayoutDriver>();
}

// The one place that checks for a session with a store; store() and the turn methods go through
// it. Once into_retired has run, the check fails.
CoreLayoutDriver::SessionPart& CoreLayoutDriver::session() {
  support::expect(session_ != nullptr && session_->store != nullptr, kOpenSession);
  return *session_;
}

LayoutStore& CoreLayoutDriver::store() {
  return *session().store;
}

const LeafTextStyle& CoreLayoutDriver::default_text_style() const {
  support::expect(session_ != nullptr, kOpenSession);
  return *session_->default_text_style;
}

const SolverChoiceMap& CoreLayoutDriver::solver_choices() const {
  // The map is only written by the driver itself, never while it reads.
  return *choices_->borrow();
}

// The session must still hold a store of its own, since session() checks for one. The store given
// here is not freed at once: each finished turn drains one budget unit of the queue.
void CoreLayoutDriver::retire_store(std::unique_ptr<LayoutStore> store) {
  session().retired.push(std::move(store));
}

// Leaves the driver without session, mounts or keys, so that little more than destroying it is
// possible afterwards. The store goes into the same queue as the stores retired earlier, and the
// answered object has a single queue to drain.
std::unique_ptr<RetiredLayoutSession> CoreLayoutDriver::into_retired() && {
  support::expect(session_ != nullptr, kOpenSession);
  std::unique_ptr<SessionPart> part = std::move(session_);
  if (part->store) part->retired.push(std::move(part->store));
  // A key table of at most eight pages is dropped at once.
  PagedMap<CoreId> keys = std::exchange(layout_keys_, {});
  if (keys.page_count() <= RetiredCoreSession::kKeyPagesDroppedAtOnce) keys = {};
  return std::make_unique<RetiredCoreSession>(std::move(part), std::exchange(mounts_, {}),
                                              std::move(keys));
}

// Finishes whatever the calls of step() have not drained, so dropping the object early costs time
// but keeps nothing queued.
RetiredCoreSession::~RetiredCoreSession() {
  part_->retired.drain_all();
}

// Frees one piece per call: first a mount, then a page of the key table, then a budget unit of
// retired stores. With three mounts left, the first three calls take one each and the fourth turns
// to the key table. The answer is false while mounts or pages are being taken; after that it is
// the answer of the drain.
bool RetiredCoreSession::step() {
  if (const std::optional<CoreId> first =
          mounts_.next(std::nullopt, [](CoreId, const MountRecord&) { return true; })) {
    (void)mounts_.take(*first);
    return false;
  }
  // Keys are taken from the end until the page count changes, so one call gives up a page's worth
  // of keys, however many the last page holds.
  if (const std::uint64_t pages = layout_keys_.page_count(); pages > 0) {
    while (layout_keys_.page_count() == pages) (void)layout_keys_.take_last();
    return false;
  }
  LayoutBudget budget{1, 0};
  return part_->retired.drain(budget);
}

void CoreLayoutDriver::set_typography(std::shared_ptr<TextMeasurement> measurement) {
  *typography_->borrow_mut() = std::move(measurement);
}

// Turns.

void CoreLayoutDriver::open_session() {
  // Taken before the turn changes anything, so that rollback_session can go back to these
  // observations; they have no journal entries of their own.
  observations_.take_turn_reference();
  LayoutStore& s = store();
  // A pass left suspended by earlier work is retired before the new session opens. The count of
  // retired passes stops rising at kRetiredJobLimit.
  if (std::unique_ptr<LayoutPass> pass = take_suspended_job(s)) {
    retire_job(s, std::move(pass));
    s.retired_pass_count = std::min<std::uint64_t>(s.retired_pass_count + 1, kRetiredJobLimit);
  }
  open_layout_session(s);
  // From here on the mount table methods write journal entries; outside a turn the same methods
  // change the table with no way back.
  in_turn_ = true;
  store_cleanup_done_ = false;
  remeasured_.clear();
}

// The common end of close_session and rollback_session, run when the journal is already empty.
void CoreLayoutDriver::finish_turn_drains() {
  journal_.shrink();
  // Has to be emptied for each turn: a node left in this set would have its first change in the
  // next turn go unsaved, and a rollback could not restore it.
  saved_this_turn_.clear();
  LayoutBudget one{1, 0};
  (void)session().retired.drain(one);
  drain_retired_jobs(store(), kClosingJobFrames);
}

// Answers false while work is left and must then be called again. The store's own cleanup comes
// first, then the journal in portions of kStepUnits, and the call that finds the journal empty
// drops the snapshots and ends the turn.
bool CoreLayoutDriver::close_session() {
  LayoutStore& s = store();
  if (!store_cleanup_done_) {
    if (!close_session_step(s)) return false;
    store_cleanup_done_ = true;
    // The call that finishes the store's cleanup leaves a journal with entries to the next call,
    // which keeps the work of a single call small.
    if (!journal_.empty()) return false;
  }
  journal_.discard(kStepUnits);
  if (!journal_.empty()) return false;
  in_turn_ = false;
  observations_.drop_turn_reference();
  // Dropping a snapshot without restoring it is what makes the turn's values final.
  saved_covered_.drop();
  saved_relative_.drop();
  saved_buttons_.drop();
  saved_tables_.drop();
  saved_natural_sizes_.drop();
  saved_contents_.drop();
  saved_runs_.drop();
  saved_lines_ids_.drop();
  saved_run_children_.drop();
  saved_viewport_.drop();
  saved_safe_area_.drop();
  saved_environment_.drop();
  saved_conversion_cache_.drop();
  if (root_font_) root_font_->saved = false;
  finish_turn_drains();
  return true;
}

// Answers nothing until the rollback is complete, then the number of steps it had to undo. The
// number is taken on the first call, before the logs shrink: a recording store with 12 undo steps
// and a journal of 5 entries give 17; a store that is not recording counts as 0.
std::optional<std::uint64_t> CoreLayoutDriver::rollback_session() {
  LayoutStore& s = store();
  bool store_ran = false;
  if (!rollback_progress_) {
    const std::uint64_t store_steps = s.recording ? s.undo_log.size() : 0;
    rollback_progress_ = store_steps + journal_.size();
  }
  if (!store_cleanup_done_) {
    store_ran = true;
    if (!rollback_session_drain_step(s)) return std::nullopt;
    store_cleanup_done_ = true;
  }
  if (store_ran && !journal_.empty()) return std::nullopt;
  // At most kStepUnits entries are undone per call. With 2 * kStepUnits + 1 entries, three calls
  // are needed after the one that finished the store.
  for (std::uint32_t i = 0; i < kStepUnits; ++i) {
    std::optional<MountJournalEntry> entry = journal_.pop();
    if (!entry) break;
    undo(std::move(*entry));
  }
  if (!journal_.empty()) return std::nullopt;

  // The snapshots below are restored after the journal is played back, so they replace anything
  // the undo steps or the turn left in these members.
  in_turn_ = false;
  observations_.restore_turn_reference();
  remeasured_.clear();
  // A text staged halfway is forgotten; the next create_mount or set_text for that node starts
  // staging from the beginning.
  staging_.clear();
  saved_covered_.restore(covered_);
  saved_relative_.restore(relative_);
  saved_buttons_.restore(buttons_);
  saved_tables_.restore(tables_);
  saved_natural_sizes_.restore(natural_sizes_);
  saved_contents_.restore(contents_);
  saved_runs_.restore(runs_);
  // Without an inline typography record the two snapshots have nowhere to go. The drops that
  // follow clear them in either case, so they cannot leak into the next turn.
  if (inline_typography_) {
    saved_lines_ids_.restore(inline_typography_->lines_ids);
    saved_run_children_.restore(inline_typography_->run_children);
  }
  saved_lines_ids_.drop();
  saved_run_children_.drop();
  saved_viewport_.restore(viewport_);
  saved_safe_area_.restore(safe_area_);
  saved_environment_.restore(environment_);
  saved_conversion_cache_.restore(conversion_cache_);
  if (root_font_ && root_font_->saved) {
    root_font_->size = root_font_->saved_size;
    root_font_->points = root_font_->saved_points;
    root_font_->saved = false;
  }
  finish_turn_drains();
  // Clearing the count makes the next rollback measure its own logs again.
  return std::exchange(rollback_progress_, std::nullopt);
}

// The mount table and its journal.

void CoreLayoutDriver::put_mount(CoreId node, MountRecord record, bool add_root_too) {
  // The entry is filled before the insert, because the record is moved into the table there.
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::MountCreated;
  e.node = node;
  e.had_layout = record.layout.has_value();
  if (record.layout) {
    e.layout = *record.layout;
    // The way back from a layout node to its mount; remove_mount and the undo of a creation take
    // the word out again.
    layout_keys_.write(layout_word(*record.layout), node);
  }
  e.root_added = add_root_too;
  mounts_.insert(node, std::move(record));
  if (add_root_too) roots_.push_back(node);
  if (in_turn_) journal_.push(std::move(e));
}

// Saves the old record on a node's first change in a turn; later changes just overwrite, since one
// undo already leads back to the state before the turn. The key table is not updated here, so a
// record with a different layout key would need its own write to layout_keys_.
void CoreLayoutDriver::change_mount(CoreId node, const MountRecord& record) {
  MountRecord* found = mounts_.find(node);
  support::expect(found != nullptr, "mounted node");
  // in_turn_ is tested first, so a change outside a turn does not mark the node as saved.
  if (in_turn_ && saved_this_turn_.insert(node).second) {
    MountJournalEntry e;
    e.kind = MountJournalEntry::Kind::MountSaved;
    e.node = node;
    e.record = *found;
    journal_.push(std::move(e));
  }
  *found = record;
}

// Gathers in one entry all that undo needs: the record, the solver choice, the place among the
// roots and whether the node was in the flush set. The layout node and the parent's child key list
// are not touched here.
void CoreLayoutDriver::remove_mount(CoreId node) {
  const MountRecord* found = mounts_.find(node);
  support::expect(found != nullptr, "mounted node");
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::MountRemoved;
  e.node = node;
  e.record = *found;
  if (found->layout) {
    e.had_layout = true;
    e.layout = *found->layout;
    layout_keys_.take(layout_word(*found->layout));
    auto choices = choices_->borrow_mut();
    if (auto c = choices->find(*found->layout); c != choices->end()) {
      e.choice = c->second;
      choices->erase(c);
    }
  }
  if (auto r = std::find(roots_.begin(), roots_.end(), node); r != roots_.end()) {
    e.kind = MountJournalEntry::Kind::RootMountRemoved;
    // The position lets undo keep the order of the roots: with roots A, B, C, removing B records
    // 1, and B later goes back between A and C.
    e.position = static_cast<std::uint32_t>(r - roots_.begin());
    roots_.erase(r);
  }
  e.in_flush_set = flush_set_.erase(node) != 0;
  (void)mounts_.take(node);
  if (observations_.get()) observations_.writable().remove(node);
  if (in_turn_) journal_.push(std::move(e));
}

// Adding a root that is already listed writes no entry. Otherwise the undo, which erases the node,
// would also remove a root that was there before the turn.
void CoreLayoutDriver::add_root(CoreId node) {
  if (std::find(roots_.begin(), roots_.end(), node) != roots_.end()) return;
  roots_.push_back(node);
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::RootAdded;
  e.node = node;
  if (in_turn_) journal_.push(std::move(e));
}

void CoreLayoutDriver::remove_root(CoreId node) {
  auto r = std::find(roots_.begin(), roots_.end(), node);
  if (r == roots_.end()) return;
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::RootRemoved;
  e.node = node;
  e.position = static_cast<std::uint32_t>(r - roots_.begin());
  roots_.erase(r);
  if (in_turn_) journal_.push(std::move(e));
}

// As with roots, only a real change is journaled, so undo cannot take out a node that was in the
// set before.
void CoreLayoutDriver::add_to_flush_set(CoreId node) {
  if (!flush_set_.insert(node).second) return;
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::FlushSetAdded;
  e.node = node;
  if (in_turn_) journal_.push(std::move(e));
}

void CoreLayoutDriver::remove_from_flush_set(CoreId node) {
  if (flush_set_.erase(node) == 0) return;
  MountJournalEntry e;
  e.kind = MountJournalEntry::Kind::FlushSetRemoved;
  e.node = node;
  if (in_turn_) journal_.push(std::move(e));
}

namespace {

// Leaves a root that is already listed where it is. The position is clamped to the size, so
// position 4 in a list of two appends.
void insert_at(std::vector<CoreId>& roots, CoreId node, std::uint32_t position) {
  if (std::find(roots.begin(), roots.end(), node) != roots.end()) return;
  roots.insert(roots.begin() + std::min<std::size_t>(position, roots.size()), node);
}

}  // namespace

// Reverses one entry and writes no new one, although in_turn_ is still set. Recorded root
// positions fit when the entries made after this one have already been undone.
void CoreLayoutDriver::undo(MountJournalEntry e) {
  using K = MountJournalEntry::Kind;
  switch (e.kind) {
    case K::MountRemoved:
    case K::RootMountRemoved:
      if (e.had_layout) {
        layout_keys_.write(layout_word(e.layout), e.node);
        if (e.choice) (*choices_->borrow_mut())[e.layout] = *e.choice;
      }
      mounts_.insert(e.node, std::move(*e.record));
      if (e.kind == K::RootMountRemoved) insert_at(roots_, e.node, e.position);
      if (e.in_flush_set) flush_set_.insert(e.node);
      return;
    // Takes out the flush set membership as well, whether or not it has an entry of its own. The
    // root is erased only if the creation added it.
    case K::MountCreated:
      (void)mounts_.take(e.node);
      if (e.had_layout) layout_keys_.take(layout_word(e.layout));
      if (e.root_added) std::erase(roots_, e.node);
      flush_set_.erase(e.node);
      return;
    case K::MountSaved:
      mounts_.insert(e.node, std::move(*e.record));
      return;
    case K::RootAdded:
      std::erase(roots_, e.node);
      return;
    case K::RootRemoved:
      insert_at(roots_, e.node, e.position);
      return;
    case K::FlushSetAdded:
      flush_set_.erase(e.node);
      return;
    case K::FlushSetRemoved:
      flush_set_.insert(e.node);
      return;
    case K::SolverChoiceChanged: {
      auto choices = choices_->borrow_mut();
      // An entry without a choice means the layout node had none before the change, so the present
      // one is erased instead of replaced.
      if (e.choice) {
        (*choices)[e.layout] = *e.choice;
      } else {
        choices->erase(e.layout);
      }
      return;
    }
    case K::LayoutKeyAdded:
      layout_keys_.take(layout_word(e.layout));
      return;
  }
}

// The snapshot is taken before the registry is made, so a registry that first appears in a turn is
// gone again after a rollback. Callers get a mutable registry, hence even a caller that just reads
// it triggers the save.
TableRegistry& CoreLayoutDriver::table_registry() {
  if (in_turn_) saved_tables_.save(tables_);
  if (!tables_) tables_.emplace();
  return *tables_;
}

const MountRecord* CoreLayoutDriver::find_mount(CoreId node) const {
  return mounts_.find(node);
}

// Mounts. Until a mount is realized into a layout node (mount realization
// is not linked yet) the driver keeps the mount table only; operations that
// need a mount's layout node answer StaleSlot.

bool CoreLayoutDriver::statistics_wanted(std::uint32_t kind) const {
  // Text statistics are gathered for kinds 1 and 4 while neither an inline typography record nor a
  // text measurement is attached.
  return (kind == 1 || kind == 4) && !inline_typography_ && typography() == nullptr;
}

namespace {

// Parents of these kinds keep their children out of the layout tree: create_mount gives such a
// child a record but no layout node.
bool detaching_parent_kind(std::uint32_t kind) {
  return kind == 3 || kind == 14 || kind == 23 || (kind >= 25 && kind <= 34);
}

bool text_bearing(std::uint32_t kind) {
  return kind == 1 || kind == 4;
}

}  // namespace

// In the answer the first flag means failure and the second completion. Both false means a long
// text is still being staged, and the caller must repeat the call with the same arguments.
StepAnswer CoreLayoutDriver::create_mount(CoreId node, std::optional<CoreId> parent,
                                          std::uint32_t kind, const ComputedStyle& style,
                                          std::string_view text,
                                          std::optional<RootSize> root_size) {
  (void)session();
  if (const MountRecord* existing = find_mount(node)) {
    // A second create_mount updates the mount it made; a kind changes only
    // through set_kind.
    if (existing->kind != kind) return {true, false};
    if (!existing->style || !computed_style_eq(*existing->style, style)) {
      if (mount(node, style, nullptr)) return {true, false};
    }
    return set_text(node, text);
  }
  const MountRecord* parent_record = parent ? find_mount(*parent) : nullptr;
  // Detachment is inherited: a child of a detached mount is detached whatever its kind. A
  // text-bearing mount inside another is detached too, while the same kind under an ordinary
  // parent gets a layout node.
  const bool detached =
      kind == 10 || (parent_record && (detaching_parent_kind(parent_record->kind) ||
                                       (text_bearing(parent_record->kind) && text_bearing(kind)) ||
                                       parent_record->detached));

  // The text first: a long one takes several calls with the same arguments.
  TextStaging& progress = staging_[node];
  const StagedText staged =
      stage_new_mount_text(progress, text, !detached && statistics_wanted(kind));
  if (staged.kind == StagedText::Kind::More) return {false, false};
  staging_.erase(node);
  support::expect(staged.kind != StagedText::Kind::Unchanged, "a mount has no previous text");

  MountRecord record;
  record.kind = kind;
  record.parent = parent;
  record.text = staged.text;
  if (detached) {
    record.detached = true;
    record.style = std::make_shared<const ComputedStyle>(style);
    if (root_size) record.side = PlacementSize{root_size->width, root_size->height, false, {}};
    put_mount(node, std::move(record), false);
    // parent_record was looked up before put_mount changed the table, so here it is tested for
    // null and nothing more; the child list is reached through the parent's id.
    if (parent_record) {
      auto children = child_key_list_mut(*parent);
      children.value()->push_back(node);
      queue_enclosing_button(*parent);
    }
    register_table_part(node);
    return {false, true};
  }

  // An attached child needs a parent with a layout node. This is checked before any layout node is
  // made, so failing here leaves the table as it was.
  if (parent && (!parent_record || !parent_record->layout)) return {true, false};
  std::int32_t width = root_size ? root_size->width : 0;
  std::int32_t height = root_size ? root_size->height : 0;
  // These two kinds fill the root they belong to: the size comes from the parent's root and
  // replaces any root_size passed in.
  if (parent && (kind == 13 || kind == 22)) {
    const std::optional<MountRoot> root = mount_root(*parent);
    if (!root) return {true, false};
    width = root->width;
    height = root->height;
  }
  if (!parent) set_viewport_size(Viewport{width, height});
  auto made = create_layout_nodes(node, kind, style, record.text, 0,
                                  parent ? parent_record->layout : std::nullopt, width, height);
  if (!made.ok()) return {true, false};
  const LayoutNodes& nodes = made.value();
  record.layout = nodes.node;
  // A mount without a parent must come back with a wrapper, because parent_record is null for it.
  record.placement_parent = nodes.wrapper ? nodes.wrapper : parent_record->layout;
  record.style = nodes.computed;
  record.report = nodes.report;
  if (nodes.wrapper || root_size)
    record.side =
        PlacementSize{width, height, nodes.wrapper.has_value(), nodes.wrapper.value_or(NodeKey{})};
  // Having a wrapper is what makes a mount a root, with or without a parent.
  put_mount(node, std::move(record), nodes.wrapper.has_value());
  if (parent) {
    auto children = child_key_list_mut(*parent);
    children.value()->push_back(node);
  }
  if (kind == 3) queue_enclosing_button(node);
  register_table_part(node);
  return {false, true};
}

// Builds a fresh measurer from the record's kind, style, text, lowest state bit and runs, and puts
// it on the layout node. The text is read from the table, so callers store a new one with
// change_mount first.
void CoreLayoutDriver::remeasure_mount(CoreId node, NodeKey layout, bool listed) {
  const MountRecord* found = find_mount(node);
  support::expect(found != nullptr, "mounted node");
  support::expect(found->style != nullptr, "a mount with its computed style");
  MountRecord record = *found;
  LayoutStore& s = store();
  const auto runs = runs_.find(node);
  const BuiltMeasurer built =
      build_text_measurer(*this, record.kind, *record.style, record.text, (record.state & 1) != 0,
                          runs == runs_.end() ? nullptr : runs->second.get());
  set_node_content(s, layout, built.measurer);
  record.report = built.report;
  record.measure_pending = false;
  record.text_replace = false;  // the new measurer holds the current text
  change_mount(node, record);
  if (listed) remeasured_.push_back(node);
}

// A node that is not mounted, or is already a parentless root of this size, counts as success.
// Otherwise the new size goes to this root and to the other listed roots that lie under it, such
// as wrapped mounts, and the styles are reconverted last, when the new viewport is in place.
CoreStatus CoreLayoutDriver::make_root(CoreId node, std::int32_t width, std::int32_t height) {
  const MountRecord* found = find_mount(node);
  if (!found) return CoreStatus::Success;
  if (found->parent) {
    MountRecord record = *found;
    record.parent.reset();
    change_mount(node, record);
  } else if (found->side && found->side->width == width && found->side->height == height) {
    return CoreStatus::Success;
  }
  set_viewport_size({width, height});
  if (const CoreStatus status = set_root_size(node, width, height); status != CoreStatus::Success)
    return status;
  // The loop runs over a copy, so it does not depend on roots_ staying unchanged while sizes are
  // set.
  const std::vector<CoreId> roots = roots_;
  for (CoreId other : roots) {
    if (other == node) continue;
    const std::optional<MountRoot> root = mount_root(other);
    if (!root || root->root != node) continue;
    if (const CoreStatus status = set_root_size(other, width, height);
        status != CoreStatus::Success)
      return status;
  }
  return reconvert_function_styles();
}

// Reorders a node in one of three places: the parent's child key list for a detached mount, the
// table registry for a child of a table part, or the parent's layout children. A mount with its
// own wrapper stays where it is.
CoreStatus CoreLayoutDriver::place_node(CoreId node, CoreId parent, std::optional<CoreId> next) {
  const MountRecord* m = find_mount(node);
  if (!m) return CoreStatus::Success;
  if (m->layout && m->side && m->side->root_request) return CoreStatus::Success;
  if (!m->layout) {
    // Detached: only the order of the parent's child key list changes.
    if (m->detached && m->parent == parent) {
      auto list = child_key_list_mut(parent);
      std::vector<CoreId>& children = *list.value();
      std::erase(children, node);
      // The node is erased before the search, so the position found is already right. In A, B, C,
      // placing C before A gives C, A, B; a sibling that is not in the list means the end.
      auto at = next ? std::find(children.begin(), children.end(), *next) : children.end();
      children.insert(at, node);
      queue_enclosing_button(parent);
    }
    return CoreStatus::Success;
  }
  const MountRecord* p = find_mount(parent);
  if (p && (p->kind == 15 || (p->kind >= 17 && p->kind <= 20))) {
    std::vector<CoreId>& members = table_registry().structural_children[parent];
    std::erase(members, node);
    auto at = next ? std::find(members.begin(), members.end(), *next) : members.end();
    members.insert(at, node);
    mark_owning_table_pending(parent);
    return CoreStatus::Success;
  }
  if (!p || !p->layout) return CoreStatus::StaleSlot;
  const NodeKey parent_key = *p->layout;
  const NodeKey node_key = *m->layout;
  auto current = child_position(parent_key, node_key);
  if (!current.ok()) return current.error();
  std::uint32_t target = 0;
  if (next) {
    const MountRecord* sibling = find_mount(*next);
    if (!sibling || !sibling->layout) return CoreStatus::StaleBase;
    auto at = child_position(parent_key, *sibling->layout);
    if (!at.ok()) return at.error();
    // The target counts positions after the node has been taken out. In A, B, C, D, moving A
    // before D finds 0 and 3 and gives 2, hence B, C, A, D; moving D before B finds 3 and 1 and
    // keeps 1.
    target = at.value() - (current.value() < at.value() ? 1 : 0);
  } else {
    // With no sibling the node goes last. It is one of the counted children, so the count is at
    // least one and the subtraction cannot wrap.
    target = static_cast<std::uint32_t>(store().table.live(parent_key).children.size()) - 1;
  }
  if (target == current.value()) return CoreStatus::Success;
  move_node(store(), node_key, parent_key, target);
  return CoreStatus::Success;
}

StepAnswer CoreLayoutDriver::set_text(CoreId node, std::string_view text) {
  const MountRecord* found = find_mount(node);
  if (!found) return {false, true};  // nothing to update
  TextStaging& progress = staging_[node];
  const StagedText staged =
      stage_text(progress, text, found->text, !found->detached && statistics_wanted(found->kind));
  if (staged.kind == StagedText::Kind::More) return {false, false};
  staging_.erase(node);
  if (staged.kind == StagedText::Kind::Unchanged) return {false, true};

  MountRecord record = *found;
  // Read before forget_runs, which would make the answer false for every node.
  const bool had_runs = runs_.contains(node);
  forget_runs(node);
  // A replacement that cannot change the layout is just stored, with text_replace set to show that
  // the measurer still holds the old text. A node that had runs is excluded, since its old content
  // was more than the plain text.
  const bool absorbed = !had_runs && text_change_absorbed(record, staged.text.get());
  const bool remeasure = !record.detached && measured_kind(record.kind) && !absorbed;
  if (record.detached) queue_enclosing_button(node);
  if (remeasure && !record.layout) return {true, false};
  record.text = staged.text;
  if (absorbed) record.text_replace = true;
  if (remeasure) record.text_replace = false;
  // Stored before remeasure_mount, which looks the record up again and measures the text it finds
  // there.
  change_mount(node, record);
  if (remeasure) {
    remeasure_mount(node, *record.layout);
  } else if (!absorbed && sync_text_content(node) != CoreStatus::Success) {
    return {true, false};
  }
  return {false, true};
}

// Answers whether new text can be taken without measuring again. Each test rules out a way for the
// text to affect layout, and a missing report, style or text answers false.
bool CoreLayoutDriver::text_change_absorbed(const MountRecord& mount,
                                            const TextStats* replacement) {
  if (mount.kind != 1 || mount.detached || !mount.report || !mount.style) return false;
  const ComputedStyle& s = *mount.style;
  const auto plain_length = [](const StyleValue& v) {
    return is_kind(v, StyleKind::Length) || is_kind(v, StyleKind::Points);
  };
  if (!plain_length(s.keys_1_2_11_48[0]) || !plain_length(s.keys_1_2_11_48[1])) return false;
  if (s.key_13 != 0.0f || !is_kind(s.keys_1_2_11_48[3], StyleKind::Auto)) return false;
  if (s.keys_26_27_44_23[2] != 0) return false;  // align_self auto
  // Under baseline alignment the text can shift its siblings, so a fixed size is not enough.
  if (mount.parent) {
    const MountRecord* parent = find_mount(*mount.parent);
    if (parent && parent->layout &&
        store().table.live(*parent->layout).style->align_items == kAlignBaseline)
      return false;
  }
  // Replacing "one" with "three" passes; an empty text or one with a line break, before or after
  // the change, does not.
  const auto one_line = [](const TextStats* t) {
    return t && !t->text.empty() && t->text.find('\n') == std::string::npos;
  };
  return one_line(mount.text.get()) && one_line(replacement);
}

CoreStatus CoreLayoutDriver::set_kind(CoreId node, std::uint32_t kind) {
  const MountRecord* found = find_mount(node);
  if (!found || found->kind == kind) return CoreStatus::Success;
  MountRecord record = *found;
  const bool was_modal = record.kind == 13 || record.kind == 22;
  const bool modal = kind == 13 || kind == 22;
  record.kind = kind;
  if (!record.layout) {
    change_mount(node, record);
    return CoreStatus::Success;
  }
  LayoutStore& s = store();
  const NodeKey layout = *record.layout;
  // Becoming modal puts the layout node under a new wrapper of the root's size and lists the mount
  // as a root. The root is looked up first, so a failure leaves both tree and table unchanged.
  if (modal && !was_modal && record.parent) {
    const std::optional<MountRoot> root = mount_root(*record.parent);
    if (!root) return CoreStatus::StaleSlot;
    const NodeKey wrapper = insert_node(s, std::nullopt, wrapper_style(root->width, root->height));
    move_node(s, layout, wrapper, 0);
    record.side = PlacementSize{root->width, root->height, true, wrapper};
    record.placement_parent = wrapper;
    change_mount(node, record);
    add_root(node);
  } else if (was_modal && !modal && record.parent) {
    const MountRecord* parent = find_mount(*record.parent);
    if (!parent || !parent->layout) return CoreStatus::StaleSlot;
    const NodeKey parent_key = *parent->layout;
    // The node goes to the end of the parent's children. It must leave the wrapper before the
    // wrapper is removed, or it would still be inside the removed subtree.
    move_node(s, layout, parent_key,
              static_cast<std::uint32_t>(s.table.live(parent_key).children.size()));
    if (record.side && record.side->root_request) {
      remove_node(s, record.side->wrapper);
      // Removal works in steps; all of them are run here, so the wrapper is gone before the record
      // stops naming it.
      while (!finish_removal_step(s)) {
      }
    }
    record.side.reset();
    record.placement_parent = parent_key;
    change_mount(node, record);
    remove_root(node);
  } else {
    change_mount(node, record);
  }
  if (!record.style) return CoreStatus::Success;
  const std::int32_t width = record.side ? record.side->width : 0;
  const std::int32_t height = record.side ? record.side->height : 0;
  auto built = build_mount_style(*this, node, kind, *record.style, width, height);
  if (!built.ok()) return built.error();
  restyle_layout_node(s, layout, built.value().layout);
  // The kind takes part in choosing the solver, so the choice is renewed even when the computed
  // style is the same.
  update_solver_choice(layout, kind, *built.value().layout);
  mark_table_restyle(node);
  return CoreStatus::Success;
}

// The session's surroundings.

StepAnswer CoreLayoutDriver::set_root_font(std::uint32_t a, std::uint32_t b) {
  // The argument carries the bits of a float: 0x41800000 is 16.0. The comparison with the present
  // value is made on bits as well, so a NaN equals itself and does not cause a reconversion on
  // each call.
  const float points = std::bit_cast<float>(b);
  if (!root_font_ ||
      (root_font_->size == a && std::bit_cast<std::uint32_t>(root_font_->points) == b))
    return {false, false};
  // Saved on the first change of a turn; a later change must not overwrite the value that a
  // rollback goes back to.
  if (in_turn_ && !root_font_->saved) {
    root_font_->saved = true;
    root_font_->saved_size = root_font_->size;
    root_font_->saved_points = root_font_->points;
  }
  root_font_->size = a;
  root_font_->points = points;
  if (reconvert_function_styles() != CoreStatus::Success) return {true, false};
  return {false, true};
}

// Insets come in 64ths of a unit, so 96 becomes 1.5, and set_environment turns it back into 96.
// Starting from the present environment keeps the fields that are not set here.
CoreStatus CoreLayoutDriver::set_safe_area_insets(const std::int32_t insets[4]) {
  EnvironmentMetrics record = environment_ ? *environment_ : EnvironmentMetrics{};
  for (int i = 0; i < 4; ++i) record.safe_area[i] = static_cast<float>(insets[i]) / 64.0f;
  record.viewport_width = static_cast<float>(viewport_.width) / 64.0f;
  record.viewport_height = static_cast<float>(viewport_.height) / 64.0f;
  return set_environment(record);
}

namespace {

bool metrics_equal(const EnvironmentMetrics& a, const EnvironmentMetrics& b) {
  // Field by field, floats as floats (the padding bytes carry nothing).
  auto insets_equal = [](const MetricsInsets& x, const MetricsInsets& y) {
    if (x.tag != y.tag) return false;
    // The values count only under tag 1; two insets with the same other tag are equal whatever
    // their values hold.
    return x.tag != 1 || std::equal(x.values, x.values + 4, y.values);
  };
  auto rect_equal = [](const MetricsRect& x, const MetricsRect& y) {
    return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
  };
  return std::equal(a.safe_area, a.safe_area + 4, b.safe_area) &&
         a.viewport_width == b.viewport_width && a.viewport_height == b.viewport_height &&
         a.region_flag == b.region_flag && std::equal(a.region, a.region + 20, b.region) &&
         a.fold_posture == b.fold_posture && a.fold_columns == b.fold_columns &&
         a.fold_rows == b.fold_rows && std::equal(a.fold_hinge, a.fold_hinge + 4, b.fold_hinge) &&
         a.fold_segment_count == b.fold_segment_count &&
         std::equal(a.fold_segments, a.fold_segments + 4, b.fold_segments, rect_equal) &&
         a.keyboard_height == b.keyboard_height && a.keyboard_gap == b.keyboard_gap &&
         insets_equal(a.window_insets, b.window_insets) &&
         insets_equal(a.screen_insets, b.screen_insets);
}

}  // namespace

CoreStatus CoreLayoutDriver::set_environment(const EnvironmentMetrics& metrics) {
  SafeAreaInsets converted{};
  for (int i = 0; i < 4; ++i) {
    // Converts to 64ths: 10.5 gives 672, and 1/128 gives 0.5, which rounds to 1.
    const double scaled = static_cast<double>(metrics.safe_area[i]) * 64.0;
    const double rounded = std::round(scaled);  // half away from zero
    // Checked before the cast, because converting a NaN or an out-of-range value to an integer is
    // undefined. Nothing has been stored yet, so a bad inset leaves the environment as it was.
    if (!std::isfinite(rounded) || rounded < -2147483648.0 || rounded > 2147483647.0)
      return CoreStatus::OutOfBounds;
    converted[i] = static_cast<std::int32_t>(rounded);
  }
  if (environment_ && metrics_equal(*environment_, metrics) && converted == safe_area_)
    return CoreStatus::Success;
  if (in_turn_) {
    saved_safe_area_.save(safe_area_);
    saved_environment_.save(environment_);
  }
  safe_area_ = converted;
  environment_ = metrics;
  return reconvert_function_styles();
}

// The two records are independent: each has its own removal mark, so one call can store the side
// and remove the container, or the reverse.
void CoreLayoutDriver::set_side_record(CoreId node, const InsetContainerRecord& inset,
                                       const SideRecord& side) {
  ObservationStore& o = observations_.writable();
  if (side.tag == SideRecord::kRemove) {
    o.sides.erase(node);
  } else {
    o.sides[node] = side;
  }
  if (inset.container_word == InsetContainerRecord::kRemove) {
    o.containers.erase(node);
  } else {
    o.containers[node] = inset;
  }
}

CoreStatus CoreLayoutDriver::set_membership(CoreId node, bool covered) {
  if (covered_.contains(node) == covered) return CoreStatus::Success;
  // The membership changes before the style is built, because build_mount_style is given the
  // driver and can then see the new set. A node without layout node or style just keeps its
  // membership.
  if (in_turn_) saved_covered_.save(covered_);
  if (covered) {
    covered_.insert(node);
  } else {
    covered_.erase(node);
  }
  const MountRecord* m = find_mount(node);
  if (!m || !m->layout || !m->style) return CoreStatus::Success;
  const std::int32_t width = m->side ? m->side->width : 0;
  const std::int32_t height = m->side ? m->side->height : 0;
  auto built = build_mount_style(*this, node, m->kind, *m->style, width, height);
  if (!built.ok()) return built.error();
  restyle_layout_node(store(), *m->layout, built.value().layout);
  return CoreStatus::Success;
}

void CoreLayoutDriver::set_button_mode(bool on) {
  button_mode_ = on;
}

std::vector<std::uint8_t> CoreLayoutDriver::inline_lines(CoreId node) {
  return inline_lines_at(node, 0);
}
// Only the low eight bits of flags are passed on, so 0x101 acts as 1. An empty answer can mean no
// lines or an empty text.
std::vector<std::uint8_t> CoreLayoutDriver::inline_lines_at(CoreId node, std::uint32_t flags) {
  const std::optional<std::string> text =
      build_inline_lines(*this, node, static_cast<std::uint8_t>(flags));
  if (!text) return {};
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

void CoreLayoutDriver::set_typography_word(std::uint64_t word) {
  // Kept in the typography record; the factory's drivers have none.
  if (inline_typography_) inline_typography_->word = word;
}

std::pair<std::uint64_t, std::uint64_t> CoreLayoutDriver::measure_inline(CoreId, std::int32_t,
                                                                         std::int32_t) {
  return {0, 0};
}

// The factory and typography attachment.

std::unique_ptr<LayoutDriver> create_core_layout_driver() {
  return std::make_unique<CoreLayoutDriver>();
}

// Takes ownership in either case: a driver of another type is destroyed and the caller gets just
// the error, while a core driver is given its measurer factory and handed back.
support::Result<std::unique_ptr<LayoutDriver>, std::string> attach_typography(
    std::unique_ptr<LayoutDriver> driver) {
  auto* core = downcast<CoreLayoutDriver>(driver.get());
  if (core == nullptr) {
    driver.reset();
    return support::Err{std::string("typography requires the core layout driver")};
  }
  core->install_measurer_factory();
  return driver;
}

}  // namespace telso
