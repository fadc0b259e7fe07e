// Applies random splice batches (stale identities and versions, positions and
// counts out of range, huge removes among them) to random child lists, and
// checks every answer against a plain model and every accepted result
// against a recount of the ropes' summaries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/core/splices/apply_splices.h"
#include "support/check.h"

namespace {

using namespace telso;

// A cursor over the fuzz input that cannot fail: past the end u8() answers 0 and u32() fills up
// with zero bytes, so a batch begun on the last bytes is still completed, and the main loop asks
// more() only between batches.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t u8() { return at < size ? data[at++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  // Mostly numbers up to a little past `around`, now and then any 32-bit one.
  std::uint32_t number(std::uint32_t around) {
    // With around = 5, modes below 200 give 0 to 6, and modes 200 to 239 give 6, 5 or 4, the
    // values on both sides of a bound. The min stops that subtraction at 0 when around is 0 and
    // the draw is 2.
    const std::uint8_t mode = u8();
    if (mode < 200) return (u8() | std::uint32_t{u8()} << 8) % (around + 2);
    if (mode < 240) return around + 1 - std::min<std::uint32_t>(around + 1, u8() % 3);
    return u32();
  }
};

using Base = std::vector<std::optional<std::uint32_t>>;  // base position, or new

// The state the ropes stand for, with one element per child in each vector. `changes` shows moved
// entries as new, while `moves` still holds their base positions; between batches it is present
// only while those positions are out of order.
struct Model {
  std::vector<CoreId> ids;
  Base changes;
  std::optional<Base> moves;
};

// Spells the runs out to one entry per position, so the comparison does not depend on how the rope
// is cut into leaves.
Base expand(const Rope& r) {
  Base out;
  rope_for_each_leaf(r, [&](const RopeNode& n) {
    for (std::uint32_t k = 0; k < n.count; ++k) {
      out.push_back(n.kind == RunKind::Kept ? std::optional(n.start + k) : std::nullopt);
    }
  });
  return out;
}

std::vector<CoreId> ids_of(const Rope& r) {
  std::vector<CoreId> out;
  rope_for_each_leaf(r, [&](const RopeNode& n) {
    support::expect(n.kind == RunKind::Ids, "id runs only in the id rope");
    for (std::uint32_t k = 0; k < n.count; ++k) out.push_back(n.array->ids[n.start + k]);
  });
  return out;
}

// `to` counts in the list after the part is taken out: from 0, count 2, to 3 turns a b c d e into
// c d e a b. The caller must have checked the ranges. A replacement that holds a value overwrites
// the moved entries before they go back in.
template <typename T>
void move_in(std::vector<T>& v, const SpliceMove& m, std::optional<T> replacement) {
  std::vector<T> part(v.begin() + m.from, v.begin() + m.from + m.count);
  v.erase(v.begin() + m.from, v.begin() + m.from + m.count);
  if (replacement.has_value()) std::fill(part.begin(), part.end(), *replacement);
  v.insert(v.begin() + m.to, part.begin(), part.end());
}

// The plain rule: the model's answer for the batch, and its new state.
CoreStatus model_apply(Model& m, const ChildListState& s, const SpliceBatch& b) {
  if (b.store != s.store || b.base_version != s.version || b.owner != s.owner ||
      b.identity != s.identity || b.new_version <= s.version) {
    return CoreStatus::StaleBase;
  }
  // These are held against the list before any operation runs, whereas a SpliceExpect among the
  // operations sees the edits made ahead of it.
  for (const SpliceExpect& e : b.expectations) {
    if (e.position >= m.ids.size() || !(m.ids[e.position] == e.id)) return CoreStatus::StaleBase;
  }
  for (std::size_t i = 0; i < b.operations.size(); ++i) {
    const SpliceOp& op = b.operations[i];
    const std::uint64_t total = m.ids.size();
    if (const auto* e = std::get_if<SpliceExpect>(&op)) {
      if (e->position >= total || !(m.ids[e->position] == e->id)) return CoreStatus::StaleBase;
    } else if (const auto* r = std::get_if<SpliceReplace>(&op)) {
      std::vector<CoreId> ids = r->ids;
      // Takes in the pure inserts that follow, as long as each starts just where the ids gathered
      // so far end: after two ids at 4, an insert at 6 joins and one at 5 does not.
      while (i + 1 < b.operations.size()) {
        const auto* next = std::get_if<SpliceReplace>(&b.operations[i + 1]);
        if (next == nullptr || next->remove != 0 || next->position != r->position + ids.size())
          break;
        ids.insert(ids.end(), next->ids.begin(), next->ids.end());
        ++i;
      }
      // Added in 64 bits, because 2 + 0xFFFFFFFF would wrap to 1 in 32 bits and pass.
      if (std::uint64_t{r->position} + r->remove > total) return CoreStatus::StaleBase;
      const auto at = static_cast<std::ptrdiff_t>(r->position);
      const auto end = at + static_cast<std::ptrdiff_t>(r->remove);
      m.ids.erase(m.ids.begin() + at, m.ids.begin() + end);
      m.ids.insert(m.ids.begin() + at, ids.begin(), ids.end());
      for (Base* base : {&m.changes, m.moves ? &*m.moves : nullptr}) {
        if (base == nullptr) continue;
        base->erase(base->begin() + at, base->begin() + end);
        base->insert(base->begin() + at, ids.size(), std::nullopt);
      }
    } else {
      const SpliceMove& mv = std::get<SpliceMove>(op);
      // The left test has to come first, so that total - mv.count cannot go below zero. With 5
      // entries and count 2, `to` may be 3 at most.
      if (std::uint64_t{mv.from} + mv.count > total || mv.to > total - mv.count) {
        return CoreStatus::StaleBase;
      }
      if (mv.count == 0 || mv.to == mv.from) continue;
      // Copied before the first effective move marks its entries as new in `changes`; until then
      // the two would be equal.
      if (!m.moves) m.moves = m.changes;
      // An empty outer optional means no replacement. The in_place one for `changes` holds an
      // empty inner optional instead, which writes "new" over the moved entries.
      move_in(*m.moves, mv, std::optional<std::optional<std::uint32_t>>{});
      move_in(m.ids, mv, std::optional<CoreId>{});
      move_in(m.changes, mv, std::optional<std::optional<std::uint32_t>>(std::in_place));
    }
  }
  if (m.moves) {
    std::vector<std::uint32_t> kept;
    for (const auto& p : *m.moves) {
      if (p) kept.push_back(*p);
    }
    // Kept positions that strictly rise need no moves rope: once 0 1 have gone behind 2 3 4 and
    // come back, `moves` reads 0 1 2 3 4 and replaces `changes`, where 0 and 1 had become new.
    if (std::is_sorted(kept.begin(), kept.end()) &&
        std::adjacent_find(kept.begin(), kept.end()) == kept.end()) {
      m.changes = std::move(*m.moves);
      m.moves.reset();
    }
  }
  return CoreStatus::Success;
}

void check_state(const ChildListState& s, const Model& m) {
  support::expect(rope_consistent(s.ids) && rope_consistent(s.changes), "recounted summaries");
  support::expect(ids_of(s.ids) == m.ids, "the model's ids");
  support::expect(expand(s.changes) == m.changes, "the model's change rope");
  support::expect(s.moves.has_value() == m.moves.has_value(), "the model's moves rope");
  if (s.moves) {
    support::expect(rope_consistent(*s.moves), "recounted moves summaries");
    support::expect(expand(*s.moves) == *m.moves, "the model's moves rope entries");
  }
}

// `total` is the size before the batch and does not follow the operations already read, so a later
// one may miss the end that the list has by then.
SpliceOp read_op(Bytes& in, std::uint32_t total, std::uint32_t& next_id) {
  switch (in.u8() % 4) {
    case 0:
      return SpliceExpect{in.number(total), CoreId{in.u8() % 64u, 1}};
    case 1:
    case 2: {
      SpliceReplace r;
      r.position = in.number(total);
      r.remove = in.u8() < 200 ? in.u8() % 4 : in.number(total);
      r.ids.resize(in.u8() % 9);
      for (CoreId& id : r.ids) id = {next_id++, 1};
      return r;
    }
    default:
      return SpliceMove{in.number(total), in.u8() < 220 ? in.u8() % 6u : in.number(total),
                        in.number(total)};
  }
}

}  // namespace

// Runs engine and model side by side on one list. At most 64 batches of 5 operations with 8 ids
// each give 2560 entries, so the model needs no case for an overflowing count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  ChildListState state;
  state.store = 5;
  state.identity = {1, 2};
  Model model;
  std::uint32_t next_id = 64;
  for (int batch_count = 0; in.more() && batch_count < 64; ++batch_count) {
    if (in.u8() % 4 == 0) {
      // A new turn: every entry kept at its position.
      state = ChildListState::start_of_turn(state);
      model.changes.clear();
      for (std::uint32_t p = 0; p < model.ids.size(); ++p) model.changes.push_back(p);
      model.moves.reset();
    }
    SpliceBatch batch;
    batch.store = 5;
    batch.identity = {1, 2};
    batch.base_version = state.version;
    batch.new_version = state.version + 1;
    // Values 1 to 5 each break one header field that model_apply compares with the state; other
    // values leave the header valid.
    const std::uint8_t fault = in.u8();
    if (fault == 1) batch.store = 6;
    if (fault == 2) batch.base_version += 1;
    if (fault == 3) batch.new_version = state.version;
    if (fault == 4) batch.owner = 1;
    if (fault == 5) batch.identity[0] = 0;
    const auto total = static_cast<std::uint32_t>(model.ids.size());
    if (in.u8() % 8 == 0)
      batch.expectations.push_back({in.number(total), CoreId{in.u8() % 64u, 1}});
    const int ops = in.u8() % 6;
    for (int i = 0; i < ops; ++i) batch.operations.push_back(read_op(in, total, next_id));

    // The model works on a copy because a refused batch can leave it half edited; `model` is
    // replaced only once the batch is accepted.
    Model next = model;
    const CoreStatus expected = model_apply(next, state, batch);
    auto answer = apply_splices(state, batch);
    support::expect(answer.ok() == (expected == CoreStatus::Success), "the model's verdict");
    if (!answer.ok()) {
      support::expect(answer.error() == expected, "the model's refusal");
      check_state(state, model);  // the input state is unchanged
      continue;
    }
    support::expect(answer->version == batch.new_version, "the batch's new version");
    state = std::move(answer).value();
    model = std::move(next);
    check_state(state, model);
  }
  return 0;
}
