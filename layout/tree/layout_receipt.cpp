/*
 * Compares two fragment trees, or lists one, and writes the records that lead from the old to the
 * new. step works in batches, one unit of allowance each. Placements that agree in node and word
 * at the same index go straight to diff_pair; others wait in pending_ until the opposite side
 * turns up elsewhere in the tree, and heap_ settles those still alone once the stack is empty.
 * diff_pair emits records and pushes the children to visit next. Both roots stay retained until
 * the build is destroyed, which keeps the fragment ids readable between steps.
 */
#include "layout/tree/layout_receipt.h"

#include <algorithm>

#include "layout/tree/fragment_arena.h"
#include "support/check.h"

namespace telso {

namespace {

ReceiptContent content_of(const Fragment& f) {
  ReceiptContent c;
  c.external_item = f.external_item;
  c.first_baseline = f.first_baseline;
  c.last_baseline = f.last_baseline;
  c.width = f.width;
  c.height = f.height;
  c.overflow = f.overflow;
  if (f.scroll_area) c.scroll_area = *f.scroll_area;
  std::copy(std::begin(f.padding), std::end(f.padding), c.padding);
  std::copy(std::begin(f.border), std::end(f.border), c.border);
  return c;
}

// The word tells several fragments of one node apart; together with the node it is the key under
// which old and new placements are matched.
std::uint32_t word_of(const Fragment& f) {
  return static_cast<std::uint32_t>(f.solver_values[2]);
}

// The index is not compared: a child that goes from index 3 to 2 at the same x and y gets a
// reorder record but no move.
bool same_spot(const ReceiptPlacement& a, const ReceiptPlacement& b) {
  if (a.kind != b.kind || a.x != b.x || a.y != b.y) return false;
  return a.kind != ReceiptPlacement::kChild ||
         (a.parent_node == b.parent_node && a.parent_word == b.parent_word);
}

}  // namespace

bool ReceiptContent::operator==(const ReceiptContent& o) const {
  auto same_scroll = [&] {
    if (scroll_area.has_value() != o.scroll_area.has_value()) return false;
    return !scroll_area || *scroll_area == *o.scroll_area;
  };
  return external_item == o.external_item && first_baseline == o.first_baseline &&
         last_baseline == o.last_baseline && width == o.width && height == o.height &&
         overflow == o.overflow && same_scroll() && std::equal(padding, padding + 4, o.padding) &&
         std::equal(border, border + 4, o.border);
}

ReceiptBuild::ReceiptBuild(std::shared_ptr<PageStore> store,
                           std::optional<FragmentId> previous_root, FragmentId root,
                           const ReceiptObserver* observer)
    : store_(std::move(store)),
      previous_root_(previous_root),
      root_(root),
      observer_(observer),
      listing_(!previous_root && !observer) {
  auto state = store_->borrow_mut();
  if (previous_root_) retain_fragment(*state, *previous_root_);
  retain_fragment(*state, root_);
  receipt_.had_previous = previous_root_.has_value();
  receipt_.previous_root = previous_root_.value_or(0);
  receipt_.root = root_;
}

ReceiptBuild::~ReceiptBuild() {
  auto state = store_->borrow_mut();
  if (previous_root_) release_fragment(*state, *previous_root_);
  release_fragment(*state, root_);
}

std::shared_ptr<const Fragment> ReceiptBuild::read(FragmentId id) {
  return fragment_read(*store_, id);
}

// An entry alone is not enough, bit 0 must be set. diff_pair lists a node in the receipt on any
// entry, but only this bit makes it walk into a fragment both trees share.
bool ReceiptBuild::is_observed(const Fragment& f) {
  if (!observer_) return false;
  auto entry = observer_->entry(f.node);
  return entry && (*entry & 1u) != 0;
}

ReceiptPlacement ReceiptBuild::child_placement(const Fragment& parent, const ChildList& list,
                                               std::uint64_t i) const {
  ReceiptPlacement p;
  // An index past the end gives an empty placement, so lists of different lengths can be walked
  // together: with 3 old and 5 new children, indexes 3 and 4 have no old side.
  if (i >= list.size()) return p;
  const ChildEntry& e = list.at(static_cast<std::uint32_t>(i));
  p.kind = ReceiptPlacement::kChild;
  p.parent_node = parent.node;
  p.parent_word = word_of(parent);
  p.x = e.x;
  p.y = e.y;
  p.index = i;
  p.fragment = e.fragment;
  return p;
}

void ReceiptBuild::emit(ReceiptRecord::Kind kind, const Fragment& f, const ReceiptPlacement& p) {
  ReceiptRecord r;
  r.kind = kind;
  r.node = f.node;
  r.word = word_of(f);
  if (kind == ReceiptRecord::kPlace || kind == ReceiptRecord::kUpdate) r.content = content_of(f);
  if (kind != ReceiptRecord::kRemove && kind != ReceiptRecord::kUpdate) r.placement = p;
  receipt_.records.push_back(std::move(r));
}

std::optional<LayoutReceipt> ReceiptBuild::step(StepAllowance& allowance) {
  support::expect(!done_, "receipt already answered");
  if (!started_) {
    started_ = true;
    ReceiptPlacement new_root{ReceiptPlacement::kRoot, {}, 0, 0, 0, 0, root_};
    // With neither a previous root nor an observer there is nothing to match or note, so each node
    // is simply placed. An observer alone still takes the comparing path, with an empty old side,
    // because only that path gathers observed nodes.
    if (listing_) {
      auto f = read(root_);
      emit(ReceiptRecord::kPlace, *f, new_root);
      if (f->children.size() > 0) stack_.push_back(Frame{std::nullopt, root_, 0});
    } else {
      ReceiptPlacement old_root;
      if (previous_root_) old_root = {ReceiptPlacement::kRoot, {}, 0, 0, 0, 0, *previous_root_};
      diff_placement(old_root, new_root);
    }
  }
  while (allowance.steps > 0) {
    --allowance.steps;
    if (allowance.visits != UINT32_MAX) ++allowance.visits;
    if (listing_) {
      listing_batch();
    } else {
      difference_batch();
    }
    // An empty stack is not the end, as nodes parked in the heap still need their records. The
    // test follows a batch, so even a root without children needs one unit before its receipt is
    // given.
    if (stack_.empty() && heap_.empty()) {
      done_ = true;
      return std::move(receipt_);
    }
  }
  return std::nullopt;
}

void ReceiptBuild::listing_batch() {
  std::uint32_t emitted = 0;
  while (!stack_.empty() && emitted < kBatch) {
    Frame& top = stack_.back();
    auto parent = read(*top.new_fragment);
    const ChildList& list = parent->children;
    if (top.next >= list.size()) {
      stack_.pop_back();
      continue;
    }
    // next is advanced and the placement copied before a child frame is pushed, since the push can
    // move the stack and leave `top` dangling.
    ReceiptPlacement p = child_placement(*parent, list, top.next++);
    auto child = read(p.fragment);
    emit(ReceiptRecord::kPlace, *child, p);
    ++emitted;
    if (child->children.size() > 0) stack_.push_back(Frame{std::nullopt, p.fragment, 0});
  }
}

void ReceiptBuild::difference_batch() {
  for (std::uint32_t items = 0; items < kBatch; ++items) {
    if (!stack_.empty()) {
      // A copy, because diff_placement may push frames and move the stack; for the same reason
      // next is advanced in the stored frame before that call.
      Frame top = stack_.back();
      auto old_f = top.old_fragment ? read(*top.old_fragment) : nullptr;
      auto new_f = top.new_fragment ? read(*top.new_fragment) : nullptr;
      std::uint64_t old_n = old_f ? old_f->children.size() : 0;
      std::uint64_t new_n = new_f ? new_f->children.size() : 0;
      if (top.next >= std::max(old_n, new_n)) {
        stack_.pop_back();
        continue;
      }
      std::uint64_t i = top.next;
      stack_.back().next = i + 1;
      ReceiptPlacement old_p =
          old_f ? child_placement(*old_f, old_f->children, i) : ReceiptPlacement{};
      ReceiptPlacement new_p =
          new_f ? child_placement(*new_f, new_f->children, i) : ReceiptPlacement{};
      diff_placement(old_p, new_p);
      continue;
    }
    if (heap_.empty()) return;
    // The largest fragment id comes out first, and one entry is settled per item. Its children go
    // back on the stack and are compared before the next entry, so they can still match nodes that
    // are parked.
    std::pop_heap(heap_.begin(), heap_.end());
    auto [fragment, index, generation, word] = heap_.back();
    heap_.pop_back();
    auto it = pending_.find({index, generation, word});
    // A node that found its match leaves its heap entry behind; an entry whose key is gone or now
    // belongs to another fragment is stale and skipped.
    if (it == pending_.end() || it->second.placement.fragment != fragment) continue;
    Parked parked = it->second;
    pending_.erase(it);
    if (parked.removed) {
      diff_pair(parked.placement, ReceiptPlacement{});
    } else {
      diff_pair(ReceiptPlacement{}, parked.placement);
    }
  }
}

void ReceiptBuild::diff_placement(const ReceiptPlacement& old_p, const ReceiptPlacement& new_p) {
  if (!receipt_.had_previous) {
    diff_pair(old_p, new_p);
    return;
  }
  bool has_old = old_p.kind != ReceiptPlacement::kNone;
  bool has_new = new_p.kind != ReceiptPlacement::kNone;
  if (has_old && has_new) {
    if (old_p.fragment == new_p.fragment) {
      // The same fragment in the same place is skipped with its whole subtree, which keeps the
      // work near what changed.
      if (old_p == new_p && !is_observed(*read(new_p.fragment))) return;
      diff_pair(old_p, new_p);
      return;
    }
    auto old_f = read(old_p.fragment);
    auto new_f = read(new_p.fragment);
    if (old_f->node == new_f->node && word_of(*old_f) == word_of(*new_f)) {
      diff_pair(old_p, new_p);
    } else {
      // Take old children A, B, C and new children B, C. Index 0 parks A as removed and B as
      // placed; index 1 pairs old B with the parked B and parks C; index 2 pairs C. Only A is left
      // for the heap, which removes it.
      note_unmatched(old_p, true);
      note_unmatched(new_p, false);
    }
    return;
  }
  if (has_old) note_unmatched(old_p, true);
  if (has_new) note_unmatched(new_p, false);
}

void ReceiptBuild::note_unmatched(const ReceiptPlacement& p, bool removed) {
  auto f = read(p.fragment);
  MatchKey key{f->node.index, f->node.generation, word_of(*f)};
  auto it = pending_.find(key);
  if (it == pending_.end() || it->second.removed == removed) {
    // A second placement on the same side (a node with two fragments of one
    // word) parks behind the first; the heap finds each by its fragment.
    if (it != pending_.end()) {
      // The earlier placement is settled alone at once, as a removal or a placement, and the key
      // passes to the later one.
      Parked earlier = it->second;
      pending_.erase(it);
      if (earlier.removed) {
        diff_pair(earlier.placement, ReceiptPlacement{});
      } else {
        diff_pair(ReceiptPlacement{}, earlier.placement);
      }
    }
    pending_[key] = Parked{p, removed};
    heap_.emplace_back(p.fragment, f->node.index, f->node.generation, word_of(*f));
    std::push_heap(heap_.begin(), heap_.end());
    return;
  }
  Parked other = it->second;
  pending_.erase(it);
  if (removed) {
    diff_pair(p, other.placement);
  } else {
    diff_pair(other.placement, p);
  }
}

void ReceiptBuild::diff_pair(const ReceiptPlacement& old_p, const ReceiptPlacement& new_p) {
  bool has_old = old_p.kind != ReceiptPlacement::kNone;
  bool has_new = new_p.kind != ReceiptPlacement::kNone;
  support::expect(has_old || has_new, "internal error: entered unreachable code");
  if (!has_new) {
    auto f = read(old_p.fragment);
    emit(ReceiptRecord::kRemove, *f, old_p);
    // The children are visited without a new side. Given a previous tree, each is parked first, so
    // a child that moved to another parent is paired there instead of being removed.
    if (f->children.size() > 0) stack_.push_back(Frame{old_p.fragment, std::nullopt, 0});
    return;
  }
  auto new_f = read(new_p.fragment);
  // Only a fragment with word 0 lists its node, so fragments with other words do not repeat it.
  // The test precedes the comparison, so a node can be listed without any record.
  if (observer_ && word_of(*new_f) == 0 && observer_->entry(new_f->node)) {
    receipt_.observed.push_back(new_f->node);
  }
  if (!has_old) {
    emit(ReceiptRecord::kPlace, *new_f, new_p);
    if (new_f->children.size() > 0) stack_.push_back(Frame{std::nullopt, new_p.fragment, 0});
    return;
  }
  // One pair can give a move, a reorder and an update, in that order; the update is ruled out when
  // both sides are the same fragment.
  if (!same_spot(old_p, new_p)) emit(ReceiptRecord::kMove, *new_f, new_p);
  if (old_p.index != new_p.index) emit(ReceiptRecord::kReorder, *new_f, new_p);
  if (old_p.fragment == new_p.fragment) {
    if (is_observed(*new_f) && new_f->children.size() > 0) {
      stack_.push_back(Frame{old_p.fragment, new_p.fragment, 0});
    }
    return;
  }
  auto old_f = read(old_p.fragment);
  if (!(content_of(*old_f) == content_of(*new_f))) emit(ReceiptRecord::kUpdate, *new_f, new_p);
  // The old children are compared too, so a box that lost all its children
  // still removes them.
  if (new_f->children.size() > 0 || old_f->children.size() > 0) {
    stack_.push_back(Frame{old_p.fragment, new_p.fragment, 0});
  }
}

}  // namespace telso
