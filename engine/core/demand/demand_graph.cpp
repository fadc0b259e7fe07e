/*
 * Incremental evaluation of a graph of values, one turn at a time. Queued changes are applied to
 * items, dependents lists are followed to stamp what a change may affect, and stamped items are
 * evaluated by pulling their operands recursively. Observers then get notices, edges are rebuilt
 * from the operands actually read, and derived results become the published ones in a separate
 * step. The turn token tells which journal copies and evaluation records belong to this turn; the
 * phase counter tells which results are current within it. Run the phases first, publish next and
 * end the turn last, because ending it drops the records and notices that publishing takes.
 */
#include "engine/core/demand/demand_graph.h"

#include <limits>
#include <string>

#include "engine/core/store/core_store.h"

namespace telso {
namespace {

// Depth grows by one for each operand followed, so evaluation can start at depths 0 to 63 and is
// refused at 64. This bounds the recursion between demand_value and evaluate.
constexpr std::uint32_t kDepthLimit = 64;

DemandGraph& graph_of(CoreState& core) {
  return *core.graph;
}

bool phase_open(const CoreState& core, std::uint32_t phase) {
  return core.demand.phase_word == phase;
}

// The change stamp of a value: this phase when it differs from the
// published one (or in phase 1), else the published stamp.
DemandValue stamped(const CoreState& core, DemandValue v, const DemandValue& published) {
  const DemandGraph& g = *core.graph;
  // With a published 5 stamped 8, in phase 12 a new 5 keeps stamp 8 while a 6 gets stamp 12.
  v.stamp = (!same_value(v, published) || phase_open(core, 1)) ? g.phase_counter : published.stamp;
  return v;
}

CoreStatus journal(CoreState& core, std::uint32_t item) {
  return push_journal_checkpoint(core, item);
}

// The link in an item holds for one turn: end_demand_turn empties the list and raises the token,
// so an index left from an earlier turn must not be followed. The pointer is good until
// evaluation_of next grows the list.
DemandEvaluation* find_evaluation(DemandGraph& g, DemandItem& it) {
  if (!it.evaluation_linked || it.evaluation_turn != g.turn_token) return nullptr;
  return &g.evaluations[it.evaluation];
}

// Finds or opens the item's record for this turn. Callers get an index because adding records can
// move the list in memory. A record that is merely open already keeps demand_value from answering
// the published value without a check.
std::optional<std::uint32_t> evaluation_of(DemandGraph& g, std::uint32_t item) {
  DemandItem& it = g.items[item];
  if (find_evaluation(g, it)) return it.evaluation;
  if (g.evaluations.size() == g.evaluations.capacity()) {
    g.evaluations.reserve(std::max<std::size_t>(4, g.evaluations.capacity() * 2));
  }
  DemandEvaluation e;
  e.item = item;
  g.evaluations.push_back(e);
  it.evaluation_linked = true;
  it.evaluation_turn = g.turn_token;
  it.evaluation = static_cast<std::uint32_t>(g.evaluations.size() - 1);
  return it.evaluation;
}

bool is_boolean(const DemandValue& v) {
  return v.tag == DemandValue::kBoolean;
}
bool is_integer(const DemandValue& v) {
  return v.tag == DemandValue::kInteger;
}

// Reads one operand, recording the read in the evaluation's slot.
DemandValue read_input(CoreState& core, std::uint32_t record, std::size_t slot, std::uint32_t item,
                       std::uint32_t depth) {
  const DemandValue v = demand_value(core, item, depth + 1);
  // Looked up after the recursive read, which may add records and move the list; a reference taken
  // earlier could dangle.
  DemandEvaluation& e = core.graph->evaluations[record];
  e.reads[slot] = {true, item, v};
  return v;
}

// Operand 0 is read into slot 0, and whichever further operand the operation needs goes into slot
// 1. An operand that is not needed is not read, so relink gives it no edge. A failed operand is
// passed on with its own code.
DemandValue evaluate(CoreState& core, std::uint32_t record, const DemandItem& it,
                     std::uint32_t depth) {
  const auto [a, b, c] = it.operands;
  const DemandValue first = read_input(core, record, 0, a, depth);
  if (first.failed()) return first;
  const DemandValue type_mismatch = DemandValue::failure(CoreStatus::TypeMismatch);
  switch (it.op) {
    case DemandOp::Source:
      break;
    case DemandOp::Copy:
      return first;
    case DemandOp::Add:
    case DemandOp::Divide: {
      if (!is_integer(first)) return type_mismatch;
      const DemandValue second = read_input(core, record, 1, b, depth);
      if (second.failed()) return second;
      if (!is_integer(second)) return type_mismatch;
      std::int64_t out = 0;
      if (it.op == DemandOp::Add) {
        if (__builtin_add_overflow(first.integer, second.integer, &out)) {
          return DemandValue::failure(CoreStatus::IntegerOverflow);
        }
      } else {
        if (second.integer == 0) return DemandValue::failure(CoreStatus::DivByZero);
        // The smallest 64-bit integer divided by -1 has no 64-bit quotient and the division would
        // be undefined, so this is tested before dividing.
        if (first.integer == std::numeric_limits<std::int64_t>::min() && second.integer == -1) {
          return DemandValue::failure(CoreStatus::IntegerOverflow);
        }
        out = first.integer / second.integer;  // truncates toward zero
      }
      return DemandValue::of_integer(out);
    }
    case DemandOp::Equal: {
      const DemandValue second = read_input(core, record, 1, b, depth);
      if (second.failed()) return second;
      return DemandValue::of_boolean(same_value(first, second));
    }
    case DemandOp::Select:
      if (!is_boolean(first)) return type_mismatch;
      // The branch taken is the one recorded, so a change to the other branch does not reach this
      // item.
      return read_input(core, record, 1, first.byte != 0 ? b : c, depth);
    case DemandOp::And:
    case DemandOp::Or: {
      if (!is_boolean(first)) return type_mismatch;
      const bool decided = it.op == DemandOp::And ? first.byte == 0 : first.byte != 0;
      // False And x, and true Or x, are answered without reading the second operand, so a failure
      // in it does not show and slot 1 stays empty.
      if (decided) return DemandValue::of_boolean(first.byte != 0);
      const DemandValue second = read_input(core, record, 1, b, depth);
      if (second.failed()) return second;
      if (!is_boolean(second)) return type_mismatch;
      return second;
    }
    default: {  // Index: the item base + i for 0 <= i < count
      if (!is_integer(first)) return type_mismatch;
      // Operand b is used as an item number and c as a count, not as items to read. With b = 10
      // and c = 3, an index of 2 reads item 12, and 3 is out of bounds.
      if (first.integer < 0 || static_cast<std::uint64_t>(first.integer) >= c) {
        return DemandValue::failure(CoreStatus::OutOfBounds);
      }
      return read_input(core, record, 1, b + static_cast<std::uint32_t>(first.integer), depth);
    }
  }
  return DemandValue::failure(CoreStatus::InvalidPlan);
}

// Pushes every dependent not stamped in this phase on the work stack.
CoreStatus mark_demand_dependents(DemandGraph& g, std::uint32_t item) {
  const DemandItem& it = g.items[item];
  // The list is threaded through the dependents' own input slots: an edge names an item and a
  // slot, and that slot holds the next edge.
  bool present = it.has_dependents;
  DemandEdge edge = it.dependents_head;
  while (present) {
    if (edge.slot > 1 || edge.item >= g.items.size()) return CoreStatus::InvalidPlan;
    DemandItem& d = g.items[edge.item];
    const DemandInputSlot& in = d.inputs[edge.slot];
    if (in.link == DemandInputSlot::kEmpty) return CoreStatus::InvalidPlan;
    // An item that reads the same source through both slots is in the list twice; the stamp lets
    // it be pushed once. It also ends the spread when items form a cycle.
    if (d.visit_stamp != g.phase_counter) {
      d.visit_stamp = g.phase_counter;
      g.work.push_back(edge.item);
    }
    present = in.next_present;
    edge = in.next;
  }
  return CoreStatus::Success;
}

// Notices for every observer of the three notice words, in the order kind
// 1, kind 4, kind 2.
CoreStatus notice_observers(DemandGraph& g, std::uint32_t item, const DemandValue& value) {
  const DemandItem& it = g.items[item];
  constexpr std::array<std::pair<std::size_t, std::uint32_t>, 3> kOrder = {
      {{0, 1}, {1, 4}, {2, 2}}};
  for (const auto& [word, kind] : kOrder) {
    // A zero word means no observer. Words 3 and 4 cause no notice here; word 4 holds the count
    // that mark_demand_dirty raises.
    if (it.observers[word] != 0) g.notices.push_back({value, item, it.observers[word], kind});
  }
  return CoreStatus::Success;
}

// The text a mirrored value shows.
std::string demand_value_text(const DemandValue& value) {
  if (value.tag == DemandValue::kBoolean) return value.byte != 0 ? "true" : "false";
  return std::to_string(value.integer);
}

// The text mirror: the value written as the text of the node the two mirror
// ids name, through the store's resolve step.
CoreStatus mirror_demand_value(CoreState& core, const DemandItem& it, const DemandValue& value) {
  if (!core.store) return CoreStatus::InvalidPlan;
  CoreStoreParts& store = *core.store;
  auto text = intern_node_text(store, demand_value_text(value));
  if (!text.ok()) return text.error();
  return push_resolved_value(store, {kWriteText, 0, std::move(text).value(),
                                     CoreId{it.mirror_ids[0], it.mirror_ids[1]}, 0});
}

// Compares against the published value, so it must run before that value is overwritten. A failure
// on either side counts as a change even when the two look the same.
CoreStatus notify_demand_change(CoreState& core, std::uint32_t item, const DemandValue& value) {
  DemandGraph& g = graph_of(core);
  const DemandItem& it = g.items[item];
  const bool changed = !same_value(value, it.published) || value.failed() || it.published.failed();
  if (changed) {
    if (CoreStatus s = notice_observers(g, item, value); !is_success(s)) return s;
  }
  // The mirror is written on a change, and also without one in the turn it was attached, so that
  // the node gets its first text.
  if (it.mirror == 1 && it.observers[2] != 0 && (changed || it.mirror_turn == g.turn_token)) {
    return mirror_demand_value(core, it, value);
  }
  return CoreStatus::Success;
}

// Drops one retain along a first-input chain.
CoreStatus release_demand_source(DemandGraph& g, std::uint32_t item) {
  for (;;) {
    DemandItem& it = g.items[item];
    if (it.retain == 0) return CoreStatus::IntegerOverflow;
    it.retain -= 1;
    // The release moves on to the first input only when a count reaches zero. If item A holds 1
    // and its first input B holds 2, A goes to 0, B goes to 1 and the walk stops.
    if (it.retain != 0 || it.inputs[0].link == DemandInputSlot::kEmpty) return CoreStatus::Success;
    item = it.inputs[0].source;
  }
}

CoreStatus retain_chain(CoreState& core, std::uint32_t item) {
  DemandGraph& g = graph_of(core);
  for (;;) {
    if (CoreStatus s = journal(core, item); !is_success(s)) return s;
    DemandItem& it = g.items[item];
    if (it.retain == std::numeric_limits<std::uint64_t>::max()) return CoreStatus::IntegerOverflow;
    it.retain += 1;
    // Only the step from 0 to 1 is passed on: an item retained several times holds its first input
    // once. This mirrors release_demand_source, and the two must stay in step.
    if (it.retain != 1 || it.inputs[0].link == DemandInputSlot::kEmpty) return CoreStatus::Success;
    item = it.inputs[0].source;
  }
}

// Journals the items that release_demand_source is about to change, without changing them. It goes
// on while the count is 1, as those are the counts the release will bring to zero.
CoreStatus journal_chain(CoreState& core, std::uint32_t item) {
  DemandGraph& g = graph_of(core);
  for (;;) {
    if (CoreStatus s = journal(core, item); !is_success(s)) return s;
    const DemandItem& it = g.items[item];
    if (it.retain != 1 || it.inputs[0].link == DemandInputSlot::kEmpty) return CoreStatus::Success;
    item = it.inputs[0].source;
  }
}

// Removes the slot's edge from its source's dependents list.
CoreStatus unlink_demand_input(CoreState& core, std::uint32_t item, std::uint8_t slot) {
  DemandGraph& g = graph_of(core);
  if (slot > 1 || g.items[item].inputs[slot].link == DemandInputSlot::kEmpty)
    return CoreStatus::InvalidPlan;
  // A copy, because the slot is cleared below while its links are still needed.
  const DemandInputSlot in = g.items[item].inputs[slot];
  // The item, its source and both list neighbours are journaled before the first link is
  // rewritten, so a refusal here leaves the list whole.
  for (std::uint32_t touched : {item, in.source}) {
    if (CoreStatus s = journal(core, touched); !is_success(s)) return s;
  }
  if (in.link == DemandInputSlot::kAfter) {
    if (CoreStatus s = journal(core, in.previous.item); !is_success(s)) return s;
  }
  if (in.next_present) {
    if (CoreStatus s = journal(core, in.next.item); !is_success(s)) return s;
  }
  if (in.link == DemandInputSlot::kAfter) {
    DemandInputSlot& prev = g.items[in.previous.item].inputs[in.previous.slot];
    prev.next_present = in.next_present;
    prev.next = in.next;
  } else {
    DemandItem& source = g.items[in.source];
    source.has_dependents = in.next_present;
    source.dependents_head = in.next;
  }
  if (in.next_present) {
    DemandInputSlot& next = g.items[in.next.item].inputs[in.next.slot];
    // The next edge takes over this edge's place: it becomes the head if this was the head,
    // otherwise it follows the same previous edge.
    next.link = in.link;
    next.previous = in.previous;
  }
  g.items[item].inputs[slot] = DemandInputSlot{};
  // Slot 0 carries the retain of a retained item, so cutting it gives back the one retain held on
  // the source.
  if (slot == 0 && g.items[item].retain > 0) {
    if (CoreStatus s = journal_chain(core, in.source); !is_success(s)) return s;
    return release_demand_source(g, in.source);
  }
  return CoreStatus::Success;
}

// Puts the edge at the head of the source's list; linking A and then B leaves B before A. The slot
// must be empty on entry, as relink sees to, or its former edge would stay in another list.
CoreStatus link_demand_input(CoreState& core, std::uint32_t item, std::uint8_t slot,
                             std::uint32_t source) {
  DemandGraph& g = graph_of(core);
  for (std::uint32_t touched : {item, source}) {
    if (CoreStatus s = journal(core, touched); !is_success(s)) return s;
  }
  DemandItem& src = g.items[source];
  const bool had_head = src.has_dependents;
  const DemandEdge old_head = src.dependents_head;
  if (had_head) {
    if (CoreStatus s = journal(core, old_head.item); !is_success(s)) return s;
    DemandInputSlot& old = g.items[old_head.item].inputs[old_head.slot];
    old.link = DemandInputSlot::kAfter;
    old.previous = {item, slot};
  }
  DemandInputSlot& in = g.items[item].inputs[slot];
  in.link = DemandInputSlot::kHead;
  in.next_present = had_head;
  in.next = old_head;
  in.source = source;
  g.items[source].has_dependents = true;
  g.items[source].dependents_head = {item, slot};
  // A retained item passes one retain to its new first input, the counterpart of the release in
  // unlink_demand_input.
  if (slot == 0 && g.items[item].retain > 0) return retain_chain(core, source);
  return CoreStatus::Success;
}

// A derived item nothing reads or observes any more gives up its value and
// its own inputs, and those are released in turn.
CoreStatus release_unread(CoreState& core, std::vector<std::uint32_t> pending) {
  DemandGraph& g = graph_of(core);
  while (!pending.empty()) {
    const std::uint32_t item = pending.back();
    pending.pop_back();
    if (item >= g.items.size()) return CoreStatus::OutOfBounds;
    const DemandItem& it = g.items[item];
    if (it.is_source() || it.has_dependents || it.observed() || it.retain != 0) continue;
    if (CoreStatus s = journal(core, item); !is_success(s)) return s;
    // The failed value and the empty snapshot keep demand_value from reusing anything, so a later
    // read evaluates the item afresh.
    g.items[item].published = DemandValue::failure(CoreStatus::InvalidPlan);
    g.items[item].snapshot = {};
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      const DemandInputSlot& in = g.items[item].inputs[slot];
      if (in.link == DemandInputSlot::kEmpty) continue;
      // Kept before the unlink, which clears the slot that in refers to.
      const std::uint32_t source = in.source;
      if (CoreStatus s = unlink_demand_input(core, item, slot); !is_success(s)) return s;
      pending.push_back(source);
    }
  }
  return CoreStatus::Success;
}

// Brings the edges in line with what this phase's evaluations read. Old edges go first, new ones
// are linked next, and unread sources are released last, so an item that lost one reader but
// gained another keeps its value. When a Select turns from b to c, b is unlinked from slot 1, c is
// linked there, and b is released if nothing else needs it.
CoreStatus relink(CoreState& core, std::uint64_t phase) {
  DemandGraph& g = graph_of(core);
  std::vector<std::uint32_t> former = std::move(g.released);
  g.released.clear();
  for (std::size_t r = 0; r < g.evaluations.size(); ++r) {
    const DemandEvaluation e = g.evaluations[r];
    if (e.phase != phase || !e.evaluated) continue;
    if (e.item >= g.items.size()) return CoreStatus::OutOfBounds;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      const DemandInputSlot& in = g.items[e.item].inputs[slot];
      if (in.link == DemandInputSlot::kEmpty) continue;
      if (e.reads[slot].present && e.reads[slot].item == in.source) continue;
      former.push_back(in.source);
      if (CoreStatus s = unlink_demand_input(core, e.item, slot); !is_success(s)) return s;
    }
  }
  for (std::size_t r = 0; r < g.evaluations.size(); ++r) {
    const DemandEvaluation e = g.evaluations[r];
    if (e.phase != phase || !e.evaluated) continue;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      if (!e.reads[slot].present || g.items[e.item].inputs[slot].link != DemandInputSlot::kEmpty)
        continue;
      if (CoreStatus s = link_demand_input(core, e.item, slot, e.reads[slot].item); !is_success(s))
        return s;
    }
  }
  return release_unread(core, std::move(former));
}

CoreStatus apply_changes(CoreState& core) {
  DemandGraph& g = graph_of(core);
  std::size_t applied = 0;
  CoreStatus status = CoreStatus::Success;
  for (; applied < g.changes.size(); ++applied) {
    const DemandChange& c = g.changes[applied];
    if (c.item >= g.items.size()) {
      status = CoreStatus::OutOfBounds;
      break;
    }
    const std::uint32_t item = static_cast<std::uint32_t>(c.item);
    const DemandItem& it = g.items[item];
    // A change cannot alter the type of an item, nor give a value to one whose current value is a
    // failure.
    if (it.current.failed() || it.current.tag != c.value.tag) {
      status = CoreStatus::TypeMismatch;
      break;
    }
    if (same_value(it.current, c.value)) continue;
    if (status = journal(core, item); !is_success(status)) break;
    DemandItem& w = g.items[item];
    // An item enters the changed list once per turn, however many changes it gets. Going from 5 to
    // 6 and back to 5 leaves it listed, but run_demand_phases then finds it equal to the published
    // value and marks no dependents.
    if (w.changed_turn != g.turn_token) {
      w.changed_turn = g.turn_token;
      g.changed.push_back(item);
    }
    w.current = c.value;
    w.current.stamp = 0;
  }
  // The changes not applied stay queued, in order.
  g.changes.erase(g.changes.begin(), g.changes.begin() + static_cast<std::ptrdiff_t>(applied));
  return status;
}

// Takes back the pending counts that mark_demand_dirty raised. A release needs a record from this
// turn and a count above zero; slot code 0 uses the first count and 3 the second.
CoreStatus apply_releases(DemandGraph& g) {
  std::vector<DemandRelease> releases = std::move(g.consumed);
  g.consumed.clear();
  for (const DemandRelease& r : releases) {
    if (r.item >= g.items.size()) return CoreStatus::OutOfBounds;
    DemandEvaluation* e = find_evaluation(g, g.items[r.item]);
    if (e == nullptr) return CoreStatus::InvalidPlan;
    if (r.slot_code != 0 && r.slot_code != 3) return CoreStatus::InvalidPhase;
    std::uint32_t& pending = e->pending[r.slot_code == 0 ? 0 : 1];
    if (pending == 0) return CoreStatus::InvalidPlan;
    pending -= 1;
  }
  return CoreStatus::Success;
}

}  // namespace

// The new item's number is its position in the list. Operands are stored unchecked and no edges
// are made; those appear when relink handles its first evaluation.
std::uint32_t add_demand_item(DemandGraph& graph, DemandOp op,
                              std::array<std::uint32_t, 3> operands, DemandValue value) {
  DemandItem it;
  it.op = op;
  it.operands = operands;
  it.current = value;
  it.published = value;
  graph.items.push_back(it);
  return static_cast<std::uint32_t>(graph.items.size() - 1);
}

CoreStatus observe_demand_item(CoreState& core, std::uint32_t item, std::size_t word,
                               std::uint32_t observer) {
  DemandGraph& g = graph_of(core);
  if (item >= g.items.size() || word > 4) return CoreStatus::OutOfBounds;
  if (CoreStatus s = journal(core, item); !is_success(s)) return s;
  // Taken before the word is written, since the write itself can make the item observed.
  const bool listed = g.items[item].observed();
  g.items[item].observers[word] = observer;
  if (!listed) g.observed.push_back(item);
  return retain_chain(core, item);
}

CoreStatus mirror_demand_item(CoreState& core, std::uint32_t item,
                              std::array<std::uint32_t, 2> node) {
  DemandGraph& g = graph_of(core);
  if (item >= g.items.size()) return CoreStatus::OutOfBounds;
  if (CoreStatus s = journal(core, item); !is_success(s)) return s;
  DemandItem& it = g.items[item];
  it.mirror = 1;
  it.mirror_ids = node;
  // Marks the mirror as new in this turn, which makes notify_demand_change write the text even for
  // an unchanged value.
  it.mirror_turn = g.turn_token;
  return CoreStatus::Success;
}

// As an observer, it raises the count in word 4 and retains the item. Otherwise it opens an
// evaluation record and adds a pending count, queuing the matching release for apply_releases.
CoreStatus mark_demand_dirty(CoreState& core, std::uint32_t item, bool as_observer) {
  DemandGraph& g = graph_of(core);
  if (item >= g.items.size()) return CoreStatus::OutOfBounds;
  if (as_observer) {
    g.observed.push_back(item);
    if (CoreStatus s = journal(core, item); !is_success(s)) return s;
    std::uint32_t& count = g.items[item].observers[4];
    if (count == std::numeric_limits<std::uint32_t>::max()) return CoreStatus::InvalidPlan;
    count += 1;
    return retain_chain(core, item);
  }
  const std::optional<std::uint32_t> record = evaluation_of(g, item);
  if (!record) return CoreStatus::AllocationRefused;
  std::uint32_t& pending = g.evaluations[*record].pending[0];
  if (pending == std::numeric_limits<std::uint32_t>::max()) return CoreStatus::IntegerOverflow;
  pending += 1;
  g.consumed.push_back({item, 0});
  return CoreStatus::Success;
}

// Saves the whole item before its first journaled change in a turn; later calls in that turn add
// nothing. Call it before writing, or the copy would hold the new value.
CoreStatus push_journal_checkpoint(CoreState& core, std::uint32_t item) {
  DemandGraph& g = graph_of(core);
  if (item >= g.items.size()) return CoreStatus::OutOfBounds;
  DemandItem& it = g.items[item];
  if (it.journaled_turn == g.turn_token) return CoreStatus::Success;
  DeltaLog& log = core.demand.delta_log;
  // The saved copy and its undo entry are pushed as a pair, because the replay takes the top copy
  // for each such entry. The copy is made before journaled_turn is set, so it carries the earlier
  // mark.
  log.demand_records.push_back(std::make_shared<const DemandItem>(it));
  UndoEntry entry;
  entry.kind = UndoKind::DemandRecord;
  entry.payload[0] = item;
  log.undo.push_back(entry);
  it.journaled_turn = g.turn_token;
  return CoreStatus::Success;
}

// Tries the cheap answers first: a source's current value, an untouched published value, then a
// result already made in this phase. After that it checks whether the earlier inputs still read
// the same, and evaluates only if they do not.
DemandValue demand_value(CoreState& core, std::uint64_t item, std::uint32_t depth) {
  DemandGraph& g = graph_of(core);
  if (item >= g.items.size()) return DemandValue::failure(CoreStatus::OutOfBounds);
  const std::uint32_t index = static_cast<std::uint32_t>(item);
  {
    const DemandItem& it = g.items[index];
    if (it.is_source()) {
      if (it.current.failed()) return DemandValue::failure(CoreStatus::TypeMismatch);
      return stamped(core, it.current, it.published);
    }
    // An item no change reached in this phase keeps its published value.
    if (it.visit_stamp != g.phase_counter && it.has_published_inputs() && !it.published.failed() &&
        !find_evaluation(g, g.items[index])) {
      return it.published;
    }
  }
  const std::optional<std::uint32_t> record = evaluation_of(g, index);
  if (!record) return DemandValue::failure(CoreStatus::AllocationRefused);
  {
    DemandEvaluation& e = g.evaluations[*record];
    // Meeting an item whose evaluation is still under way means it depends on itself.
    if (e.in_progress) return DemandValue::failure(CoreStatus::CycleDetected);
    if (e.evaluated && e.phase == g.phase_counter) return e.result;
  }
  if (depth >= kDepthLimit) return DemandValue::failure(CoreStatus::DepthBudgetExceeded);
  g.evaluations[*record].in_progress = true;

  // The inputs that produced the last value: when each still reads the same,
  // that value stands.
  const DemandItem& it = g.items[index];
  // A result from an earlier phase of this turn is newer than the published snapshot, so it is
  // preferred.
  std::array<DemandRead, 2> earlier =
      g.evaluations[*record].evaluated ? g.evaluations[*record].reads : it.snapshot;
  const DemandValue earlier_result =
      g.evaluations[*record].evaluated ? g.evaluations[*record].result : it.published;
  // Evaluation reads operand 0 first, so an empty slot 0 means there are no earlier inputs to
  // compare.
  if (earlier[0].present) {
    bool same = true;
    for (const DemandRead& r : earlier) {
      if (!r.present) continue;
      const DemandValue now = demand_value(core, r.item, depth + 1);
      // Slot 0 is compared first and a difference stops the loop, so a Select whose condition has
      // flipped does not read its former branch here. If X goes from 6 to 7, X / 2 stays 3, and an
      // item reading that quotient keeps its result without being evaluated.
      if (now.failed() || !same_value(now, r.value)) {
        same = false;
        break;
      }
    }
    if (same) {
      DemandEvaluation& e = g.evaluations[*record];
      e.reads = earlier;
      e.result = earlier_result;
      e.phase = g.phase_counter;
      e.evaluated = true;
      e.in_progress = false;
      return e.result;
    }
  }
  g.evaluations[*record].reads = {};
  const DemandItem copy = g.items[index];
  DemandValue result = evaluate(core, *record, copy, depth);
  // Fetched again, since evaluate may have moved the list. A failure clears in_progress but is not
  // stored as this phase's result, so another read would evaluate again.
  DemandEvaluation& e = g.evaluations[*record];
  e.in_progress = false;
  if (result.failed()) return result;
  e.result = stamped(core, result, g.items[index].published);
  e.phase = g.phase_counter;
  e.evaluated = true;
  return e.result;
}

// Takes in releases and changes if the phase word is 0, then opens a new phase, marks, evaluates,
// sends notices and relinks. It stops at the first failure with the work half done; the journal
// entries are what allow going back.
CoreStatus run_demand_phases(CoreState& core) {
  DemandGraph& g = graph_of(core);
  if (core.demand.phase_word == 0) {
    if (g.phase_counter >= g.phase_limit) return CoreStatus::ResourceExhausted;
    if (CoreStatus s = apply_releases(g); !is_success(s)) return s;
    if (CoreStatus s = apply_changes(core); !is_success(s)) return s;
    core.demand.phase_word = 1;
    g.phase_counter += 1;
  }
  // Starting from word 0 uses two phase numbers, and the limit is tested before each. With a limit
  // of 10 and a counter of 9, the intake succeeds and this second test refuses.
  if (g.phase_counter >= g.phase_limit) return CoreStatus::ResourceExhausted;
  g.phase_counter += 1;
  core.demand.phase_word = 2;
  const std::uint64_t phase = g.phase_counter;

  for (std::uint32_t item : g.changed) {
    const DemandItem& it = g.items[item];
    if (it.published.failed() || it.current.failed()) return CoreStatus::InvalidPlan;
    if (!same_value(it.current, it.published)) {
      if (CoreStatus s = mark_demand_dependents(g, item); !is_success(s)) return s;
    }
  }
  // Observed items never evaluated are evaluated now.
  for (std::uint32_t item : g.observed) {
    DemandItem& it = g.items[item];
    if (!it.observed() || it.is_source() || it.has_published_inputs() || it.visit_stamp == phase)
      continue;
    it.visit_stamp = phase;
    g.work.push_back(item);
  }
  // Every item a change reaches is stamped before any is evaluated, so that
  // an evaluation never takes a stale published value.
  for (std::size_t next = 0; next < g.work.size(); ++next) {
    if (g.work[next] >= g.items.size()) return CoreStatus::OutOfBounds;
    if (CoreStatus s = mark_demand_dependents(g, g.work[next]); !is_success(s)) return s;
  }
  std::vector<std::uint32_t> reached = std::move(g.work);
  g.work.clear();
  for (std::uint32_t item : reached) {
    const DemandItem& it = g.items[item];
    // Nothing retains or reads this item, so its value is not needed.
    if (it.retain == 0 && !it.has_dependents) continue;
    const DemandValue v = demand_value(core, item);
    if (v.failed()) return v.status();
  }

  for (std::uint32_t item : g.changed) {
    const DemandValue v = demand_value(core, item);
    if (v.failed()) return v.status();
    // The notice comes before the write to published below, which would otherwise hide the change.
    if (CoreStatus s = notify_demand_change(core, item, v); !is_success(s)) return s;
    if (CoreStatus s = journal(core, item); !is_success(s)) return s;
    DemandItem& it = g.items[item];
    it.published = v;
    it.snapshot = {};
  }
  for (std::size_t r = 0; r < g.evaluations.size(); ++r) {
    const DemandEvaluation& e = g.evaluations[r];
    // Skips records that were opened but not evaluated, and results left from an earlier phase.
    if (e.phase != phase || !e.evaluated) continue;
    if (e.result.failed()) return CoreStatus::InvalidPlan;
    if (CoreStatus s = notify_demand_change(core, e.item, e.result); !is_success(s)) return s;
  }
  return relink(core, phase);
}

// Makes the last phase's derived results the published ones and keeps their reads as the snapshot
// for later comparison. It adds no undo entries, so it belongs after the phases have succeeded.
void publish_demand_results(CoreState& core) {
  DemandGraph& g = graph_of(core);
  for (const DemandEvaluation& e : g.evaluations) {
    if (e.phase != g.phase_counter || !e.evaluated || e.item >= g.items.size()) continue;
    DemandItem& it = g.items[e.item];
    // Relinking may have released the item and dropped its value; without this test the value
    // would come back with no edges to keep it current.
    if (it.has_dependents || it.observed()) {
      it.published = e.result;
      it.snapshot = e.reads;
    }
  }
  g.published_notices = std::move(g.notices);
  g.notices.clear();
}

void end_demand_turn(DemandGraph& g) {
  g.evaluations.clear();
  g.consumed.clear();
  g.changed.clear();
  g.work.clear();
  g.notices.clear();
  g.changes.clear();
  // Items observed in the turn were evaluated by it (or their observers
  // were undone with it).
  g.observed.clear();
  // Raising the token voids the record links and the journaled, changed and mirror marks in the
  // items at once, with no need to visit them.
  g.turn_token += 1;
}

}  // namespace telso
