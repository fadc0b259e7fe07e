/*
 * Keeps an ordered set of tagged word triples in step with a scene's Entry rows, along with the
 * node sets of inactive and active modal entries. A revision first goes through entry_changes,
 * which compares the rows still held with the incoming ones; once the held rows are updated, the
 * result goes to update_entry_index. That call rewrites the members of changed rows, moves the
 * stack tops and recomputes status for the visits it collected. Lookups are range searches, so
 * word order within a member decides what is first or last.
 */
#include "scene/entry_index.h"

#include <cstring>

#include "scene/scene_tables.h"
#include "support/check.h"

namespace telso {
namespace {

using Member = EntryIndex::Member;

constexpr std::uint64_t tag(std::uint64_t t) {
  return t << 56;
}
constexpr std::uint64_t kPresentedBit = std::uint64_t{1} << 55;

// The column takes two bits and presented one, so different stacks get different keys: outlet 5,
// column 2, presented gives 40 + 4 + 1 = 45.
std::uint64_t stack_of(const EntryFields& e) {
  return std::uint64_t{e.outlet} * 8 + std::uint64_t{e.column} * 2 + (e.presented ? 1 : 0);
}

// Presentation counts only as equal to 1 or not, the one test the status makes of it, so a change
// from 2 to 3 leaves the index alone.
bool index_agrees(const EntryFields& a, const EntryFields& b) {
  return a.node == b.node && a.outlet == b.outlet && a.order == b.order && a.column == b.column &&
         (a.presentation == 1) == (b.presentation == 1) && a.modal_group == b.modal_group &&
         a.presented == b.presented;
}

// The row's members other than its status.
std::vector<Member> row_members(const EntryFields& e) {
  std::vector<Member> out;
  if (e.node != 0) out.push_back({e.node, e.visit, 0});
  if (e.outlet != 0 && e.outlet != e.node) out.push_back({e.outlet, e.visit, 0});
  if (e.modal_group != 0)
    out.push_back({tag(8) + (e.presented ? kPresentedBit : 0) + e.modal_group, e.order, e.visit});
  if (e.presented) out.push_back({tag(6) + e.order, e.visit, e.outlet});
  out.push_back({tag(1) + stack_of(e), e.order, e.visit});
  return out;
}

// The last member in [from, to).
const Member* last_in(const EntryIndex& index, const Member& from, const Member& to) {
  // The member before the first one not below `to` is the last candidate, but it may still lie
  // below `from`.
  auto it = index.members.lower_bound(to);
  if (it == index.members.begin()) return nullptr;
  --it;
  return *it < from ? nullptr : &*it;
}
const Member* first_in(const EntryIndex& index, const Member& from, const Member& to) {
  auto it = index.members.lower_bound(from);
  return it == index.members.end() || !(*it < to) ? nullptr : &*it;
}

struct Summary {
  bool presented = false;
  bool presented_without_outlet = false;
  bool modal = false;
  std::uint32_t modal_group = 0;
  std::uint64_t modal_order = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// The last presented entry is the one with the highest order, then the highest visit. While there
// is one, the modal search starts at the presented bit and so passes over modal entries that are
// not presented; the highest group wins, then the highest order.
Summary summarise(const EntryIndex& index) {
  Summary s;
  const Member* last_presented = last_in(index, {tag(6), 0, 0}, {tag(7), 0, 0});
  s.presented = last_presented != nullptr;
  s.presented_without_outlet = s.presented && (*last_presented)[2] == 0;
  const Member* m =
      last_in(index, {tag(8) + (s.presented ? kPresentedBit : 0), 0, 0}, {tag(9), 0, 0});
  if (m != nullptr) {
    s.modal = true;
    s.modal_group = static_cast<std::uint32_t>((*m)[0]);
    s.modal_order = (*m)[1];
  }
  return s;
}

// Adds the visits of stack s's members at order `order`.
void touch_order(const EntryIndex& index, std::uint64_t s, std::uint64_t order,
                 std::set<std::uint64_t>& visits) {
  // Several entries of a stack may share an order, so all of them are collected.
  for (auto it = index.members.lower_bound({tag(1) + s, order, 0});
       it != index.members.end() && (*it)[0] == tag(1) + s && (*it)[1] == order; ++it)
    visits.insert((*it)[2]);
}

}  // namespace

EntryFields entry_fields(const SideRow& row) {
  scene_row::Entry entry;
  support::expect(row.record.size() == sizeof entry, "an Entry row holds one Entry record");
  std::memcpy(&entry, row.record.data(), sizeof entry);
  EntryFields e;
  e.visit = entry.visit;
  e.node = entry.node;
  e.outlet = entry.outlet;
  e.order = entry.order & 0x7fffffff;
  e.presentation = entry.presentation;
  e.modal_group = entry.modal_group;
  e.column = entry.column & 3;
  e.presented = entry.presented_stack != 0;
  return e;
}

std::vector<EntryChange> entry_changes(const std::map<std::uint64_t, SideRow>& held,
                                       const std::map<std::uint64_t, SideRow>& change,
                                       std::span<const scene_row::Removal> removals,
                                       std::uint64_t removal_tables) {
  std::vector<EntryChange> out;
  if (held.empty() && change.empty()) return out;
  for (const auto& [visit, row] : change) {
    const EntryFields after = entry_fields(row);
    auto old = held.find(visit);
    if (old != held.end()) {
      const EntryFields before = entry_fields(old->second);
      if (index_agrees(before, after)) continue;
      out.push_back({before, after});
    } else {
      out.push_back({std::nullopt, after});
    }
  }
  if (((removal_tables >> kEntryTable) & 1) == 0) return out;
  for (const scene_row::Removal& r : removals) {
    // A key that is both removed and carried was handled above as a change. Taking it again as a
    // removal would erase members that the new row shares with the old one.
    if (r.table != kEntryTable || change.count(r.key) != 0) continue;
    auto old = held.find(r.key);
    if (old != held.end()) out.push_back({entry_fields(old->second), std::nullopt});
  }
  return out;
}

void update_entry_index(EntryIndex& index, const std::vector<EntryChange>& changes,
                        const std::map<std::uint64_t, SideRow>& held,
                        std::set<std::uint32_t>& inactive, std::set<std::uint32_t>& modal) {
  const Summary before = summarise(index);
  std::set<std::uint64_t> stacks, visits;
  for (const EntryChange& c : changes) {
    if (c.before) {
      // The old row's members go first, since the reverse order would erase those that both rows
      // share.
      for (const Member& m : row_members(*c.before)) index.members.erase(m);
      stacks.insert(stack_of(*c.before));
      visits.insert(c.before->visit);
    }
    if (c.after) {
      for (const Member& m : row_members(*c.after)) index.members.insert(m);
      stacks.insert(stack_of(*c.after));
      visits.insert(c.after->visit);
    }
  }
  const Summary after = summarise(index);
  for (std::uint64_t s : stacks) {
    const Member* recorded = first_in(index, {tag(2) + s, 0, 0}, {tag(2) + s + 1, 0, 0});
    const Member* actual = last_in(index, {tag(1) + s, 0, 0}, {tag(1) + s + 1, 0, 0});
    const std::optional<std::uint64_t> old_top =
        recorded ? std::optional<std::uint64_t>((*recorded)[1]) : std::nullopt;
    const std::optional<std::uint64_t> new_top =
        actual ? std::optional<std::uint64_t>((*actual)[1]) : std::nullopt;
    if (old_top == new_top) continue;
    if (old_top) {
      index.members.erase({tag(2) + s, *old_top, 0});
      touch_order(index, s, *old_top, visits);
    }
    if (new_top) {
      index.members.insert({tag(2) + s, *new_top, 0});
      touch_order(index, s, *new_top, visits);
    }
  }
  // A new presented or modal front can alter status in stacks whose rows did not change, so the
  // entries at every recorded top are queued too.
  if (!(before == after)) {
    for (auto it = index.members.lower_bound({tag(2), 0, 0});
         it != index.members.end() && (*it)[0] < tag(3); ++it)
      touch_order(index, (*it)[0] - tag(2), (*it)[1], visits);
  }
  for (std::uint64_t v : visits) {
    auto status = index.members.lower_bound({tag(3), v, 0});
    if (status != index.members.end() && (*status)[0] == tag(3) && (*status)[1] == v) {
      // Read before the erase, which invalidates the iterator. For active node 7 the word is 15,
      // giving flag 1 and node 7, so the member under tag 5 goes as well.
      const std::uint64_t w = (*status)[2];
      const std::uint64_t f = w & 1;
      const std::uint64_t node = w / 2;
      index.members.erase(status);
      index.members.erase({tag(4 + f) + node, v, 0});
      // Other entries may share the node, so it leaves the set only with its last member of that
      // status.
      if (first_in(index, {tag(4 + f) + node, 0, 0}, {tag(4 + f) + node + 1, 0, 0}) == nullptr)
        (f == 1 ? modal : inactive).erase(static_cast<std::uint32_t>(node));
    }
    auto row = held.find(v);
    // A removed entry ends here, its old status already cleared.
    if (row == held.end()) continue;
    const EntryFields e = entry_fields(row->second);
    if (e.node == 0) continue;
    // A presented entry shuts out those that are not, and a last presented entry without an outlet
    // leaves none active.
    bool active = !after.presented_without_outlet && (e.presented || !after.presented);
    if (active) {
      if (after.modal) {
        active = e.modal_group == after.modal_group && e.order == after.modal_order;
      } else {
        const Member* top =
            first_in(index, {tag(2) + stack_of(e), 0, 0}, {tag(2) + stack_of(e) + 1, 0, 0});
        active = top != nullptr && (*top)[1] == e.order;
      }
    }
    // An active entry gets a status member only if it has a modal group or presentation 1.
    if (active && e.modal_group == 0 && e.presentation != 1) continue;
    const std::uint64_t f = active ? 1 : 0;
    index.members.insert({tag(3), v, std::uint64_t{e.node} * 2 + f});
    index.members.insert({tag(4 + f) + e.node, v, 0});
    (active ? modal : inactive).insert(e.node);
  }
}

std::vector<std::uint64_t> entries_naming(const EntryIndex& index, std::uint32_t node) {
  std::vector<std::uint64_t> visits;
  // Naming members carry tag 0, so the bare node number is their first word.
  for (auto it = index.members.lower_bound({node, 0, 0});
       it != index.members.end() && (*it)[0] == node; ++it)
    visits.push_back((*it)[1]);
  return visits;
}

}  // namespace telso
