/*
 * Stores committed fragments in numbered slots and counts the references on them. A commit takes
 * references on what the fragment names and hands the caller one on the new slot; the last release
 * only queues the id for retirement. Reads hand out copies made under a borrow, so they stay
 * usable after the slot is gone. Whether a whole tree is settled is worked out once and kept in
 * the slots.
 */
#include "layout/tree/fragment_arena.h"

#include <algorithm>
#include <vector>

#include "layout/tree/child_lists.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr char kUnknownFragment[] = "unknown fragment";

FragmentSlot& slot_of(PageState& state, FragmentId id) {
  FragmentSlot* slot = state.fragments.find(id);
  support::expect(slot != nullptr, kUnknownFragment);
  return *slot;
}

const FragmentSlot& slot_of(const PageState& state, FragmentId id) {
  const FragmentSlot* slot = state.fragments.find(id);
  support::expect(slot != nullptr, kUnknownFragment);
  return *slot;
}

// std::clamp is undefined when its lower bound exceeds the upper, hence the check on height. With
// a height of 100, a baseline of 120 becomes 100 and one of -5 becomes 0; an absent one stays
// absent.
void clamp_baseline(std::optional<std::int32_t>& baseline, std::int32_t height) {
  support::expect(height >= 0, "assertion failed: min <= max");
  if (baseline) baseline = std::clamp(*baseline, 0, height);
}

}  // namespace

FragmentId commit_fragment(PageStore& store, Fragment f, std::uint64_t epoch) {
  // shared_from_this needs the store to be owned by a shared_ptr already.
  if (!f.children.holding()) child_list_bind(f.children, store.shared_from_this());
  child_list_release_to_slot(f.children);
  if (f.scroll_area) {
    clamp_baseline(f.first_baseline, f.height);
    clamp_baseline(f.last_baseline, f.height);
  }
  auto state = store.borrow_mut();
  // Checked before anything is retained, so that a refused commit leaves
  // the store as it was.
  const FragmentId id = state->next_fragment;
  // The highest id handed out is 0xFFFFFFFE, so the increment below cannot wrap round and reuse an
  // id.
  support::expect(id != 0xFFFF'FFFFu, "fragment arena exhausted");
  retain_space(*state, f.space);
  if (f.exclusions) state->exclusions.retain(*f.exclusions);
  if (f.external_item) {
    support::expect(state->item_hook != nullptr, "an external item hook");
    state->item_hook->retain_item(*f.external_item);
  }
  if (f.second_value) state->second_values.retain(*f.second_value);
  state->next_fragment = id + 1;
  FragmentSlot slot{std::move(f), 1};
  slot.epoch = epoch;
  state->fragments.write(id, std::move(slot));
  return id;
}

// Walks the tree with its own stack, so depth costs no call stack. A missing top fragment answers
// unsettled with epoch 0.
FragmentTreeFacts fragment_tree_facts(const PageState& state, FragmentId id) {
  constexpr std::uint8_t kUnknown = 0, kSettled = 1, kUnsettled = 2;
  const FragmentSlot* top = state.fragments.find(id);
  if (!top) return {};
  std::vector<const FragmentSlot*> stack{top};
  while (!stack.empty()) {
    const std::size_t at = stack.size() - 1;
    const FragmentSlot* s = stack[at];
    // A fragment named twice can be on the stack twice; the second visit finds it done.
    if (s->tree_state != kUnknown) {
      stack.pop_back();
      continue;
    }
    const Fragment& f = s->fragment;
    bool settled = f.unshaped.flag != 1;
    bool waiting = false;
    std::uint64_t oldest = s->epoch;
    for (std::uint32_t i = 0; settled && i < f.children.size(); ++i) {
      const FragmentSlot* c = state.fragments.find(f.children.at(i).fragment);
      if (!c || c->tree_state == kUnsettled) {
        settled = false;
      } else if (c->tree_state == kUnknown) {
        stack.push_back(c);
        waiting = true;
      } else {
        // An own epoch of 7 with children at 5 and 9 gives 5. An epoch of 0 anywhere in a settled
        // tree makes the answer 0.
        oldest = std::min(oldest, c->tree_epoch);
      }
    }
    if (settled && waiting) continue;  // its children first
    s->tree_state = settled ? kSettled : kUnsettled;
    s->tree_epoch = oldest;
    // Drops this slot and any children pushed in this pass. When a later child proves the tree
    // unsettled, the earlier ones are left unknown for another call to find.
    stack.resize(at);
  }
  return {top->tree_state == kSettled, top->tree_epoch};
}

void retain_fragment(PageState& state, FragmentId id) {
  ++slot_of(state, id).references;
}

void release_fragment(PageState& state, FragmentId id) {
  FragmentSlot& slot = slot_of(state, id);
  // The count stays at 1 when the id is queued.
  if (slot.references <= 1) {
    state.retired.push(RetiredRecord::of(RetiredRecord::Kind::Fragment, id));
  } else {
    --slot.references;
  }
}

void release_fragment(PageStore& store, FragmentId id) {
  release_fragment(*store.borrow_mut(), id);
}

// Copies field by field, so a field added to Fragment must be added here too, or clones keep its
// default.
Fragment clone_fragment(const Fragment& f) {
  Fragment c;
  c.unshaped = f.unshaped;
  c.external_item = f.external_item;
  c.first_baseline = f.first_baseline;
  c.last_baseline = f.last_baseline;
  c.fragmentation_end = f.fragmentation_end;
  c.exclusions = f.exclusions;
  c.second_value = f.second_value;
  c.children = f.children.unheld_copy();
  c.positioned = f.positioned;
  c.runs = f.runs;
  c.node = f.node;
  c.space = f.space;
  c.changed_turn = f.changed_turn;
  c.width = f.width;
  c.height = f.height;
  c.overflow = f.overflow;
  if (f.scroll_area) c.scroll_area = std::make_unique<ScrollArea>(*f.scroll_area);
  std::copy(std::begin(f.padding), std::end(f.padding), c.padding);
  std::copy(std::begin(f.border), std::end(f.border), c.border);
  std::copy(std::begin(f.solver_values), std::end(f.solver_values), c.solver_values);
  c.solver_byte = f.solver_byte;
  c.flow_flag = f.flow_flag;
  return c;
}

std::shared_ptr<const Fragment> fragment_read(const PageStore& store, FragmentId id) {
  auto state = store.borrow();
  return std::make_shared<const Fragment>(clone_fragment(slot_of(*state, id).fragment));
}

ChildList fragment_child_list(const PageStore& store, FragmentId id) {
  auto state = store.borrow();
  return slot_of(*state, id).fragment.children.unheld_copy();
}

std::uint32_t fragment_references(const PageStore& store, FragmentId id) {
  return slot_of(*store.borrow(), id).references;
}

AnswerList::~AnswerList() {
  for (Entry& e : entries_) {
    // A shared entry owns no space or fragment reference, so it must skip the releases. Its value
    // is dropped before any borrow is taken for it, and while store_ still holds the store.
    if (e.kind == Entry::kShared) {
      e.value.reset();
      continue;
    }
    auto state = store_->borrow_mut();
    release_space(*state, e.space);
    release_fragment(*state, e.fragment);
  }
}

}  // namespace telso
