/*
 * Brings a held scene up to date with one revision, or refuses it with a text and leaves the scene
 * as it was. Header tests, decoding into a Work value and the tree, side row and entry checks come
 * first and only read the held scene; the apply steps at the end change it. A revision that merely
 * restates the roots takes a shortcut that moves the header alone. A whole snapshot runs through
 * the same steps against an empty scene, which then replaces the held one. Applying moves rows and
 * roots out of the Work, so checks must stay ahead of it.
 */
#include "engine/api/held_scene_apply.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/api/entry_index_update.h"
#include "engine/api/motion_wire.h"
#include "engine/api/scene_field_checks.h"
#include "engine/api/scene_reading.h"
#include "support/result.h"
#include "support/try.h"
#include "support/unicode.h"

namespace telso {
namespace {

// Copies the bytes out instead of casting the pointer, because a record may sit at any alignment
// in its buffer. The caller must have made sure that sizeof(T) bytes are there.
template <typename T>
T load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::string num(std::uint64_t n) {
  return std::to_string(n);
}

// The rows of one table as whole records; a buffer shorter than its count
// yields only the records it holds.
struct TableView {
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  std::size_t size = 1;
  const std::uint8_t* row(std::size_t i) const { return bytes + i * size; }
};

// The id must be one the scene names, since both lookups are dereferenced. The text table is
// counted by its bytes, not its declared count. Elsewhere the smaller number wins: 5 declared
// records of 16 bytes in a 40-byte buffer give 40 / 16 = 2.
TableView table_view(const Revision& revision, std::uint32_t id) {
  const Revision::Rows& rows = revision.tables[*scene_table_slot(id)];
  const std::size_t size = *scene_record_size(id);
  const std::size_t count = std::min<std::size_t>(id == kTextTable ? rows.bytes.size() : rows.count,
                                                  rows.bytes.size() / size);
  return {rows.bytes.data(), count, size};
}

// The key depends on the table: the node table packs the generation in the high 32 bits above the
// node id, the Entry table uses the visit, and the other side tables use the node id.
struct Removal {
  std::uint64_t key;
  std::uint32_t table;
};

// Where each node the revision lists stands before and after it.
struct Placement {
  std::uint32_t old_place = 2;  // 0 root, 1 child, 2 not known yet
  std::uint32_t old_parent = 0;
  std::uint32_t new_place = 2;  // 0 root, 1 child, 2 not listed, 4 listed more than once
  std::uint32_t new_parent = 0;
};

struct PlacementChange {
  std::uint32_t place;  // 0 root, 1 child
  std::uint32_t parent;
};

// The mark is 0 for a record without children, 1 for one with children, and 2 once an ancestor
// walk has passed it; origin is then the node that walk started from.
struct Listed {
  std::uint32_t mark;
  std::uint32_t origin;
};

struct NewNode {
  std::uint32_t id;
  HeldNode node;
};

// One revision's working values.
struct Work {
  // The scene the revision is checked against: the held one for a change, an empty one for a whole
  // snapshot.
  const HeldScene& base;
  std::vector<std::uint32_t> roots;
  std::vector<NewNode> nodes;
  std::unordered_map<std::uint32_t, Listed> listed;
  std::set<std::uint32_t> removed;
  std::vector<Removal> removals;
  // Bit t is set when a removal names table t, so a table without removals skips the scan of the
  // list.
  std::uint64_t removal_tables = 0;
  SideTables change;

  // A record in the revision outweighs a removal, so a node removed and published again under a
  // newer generation counts as existing.
  bool node_exists(std::uint32_t n) const {
    if (listed.count(n) != 0) return true;
    return base.nodes.count(n) != 0 && removed.count(n) == 0;
  }
};

constexpr const char* kOutsideArena =
    "a record points outside its revision's arena; republish whole";

support::Status<std::string> id_range(const TableView& ids, std::uint32_t offset,
                                      std::uint32_t count, std::vector<std::uint32_t>& out) {
  // The sum is taken in 64 bits so that it cannot wrap: 0xFFFFFFFF + 2 would be 1 in 32 bits and
  // pass the test.
  if (std::uint64_t{offset} + count > ids.count) return support::Err{std::string(kOutsideArena)};
  out.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = load<std::uint32_t>(ids.row(offset + i));
  return support::Unit{};
}

// The wire must read, and the row's flags say whether it holds enter (bit 0)
// and exit (bit 1) animations.
support::Status<std::string> check_keyframe_wire(const std::uint8_t* record,
                                                 const std::string& wire) {
  auto counts = read_motion_wire(wire);
  if (!counts)
    return support::Err{"KeyframeAnim.wire invalid: " + counts.error() +
                        "; publish a valid TLKA payload"};
  // Each flag must say whether its count is above zero: flags 1 with two enters and no exits
  // passes, flags 3 with the same counts is refused.
  const auto flags = load<std::uint32_t>(record + 4);
  if (((flags & 1) != 0) != (counts->enter > 0) || ((flags & 2) != 0) != (counts->exit > 0))
    return support::Err{std::string(
        "KeyframeAnim.flags disagree with TLKA enter/exit counts; publish consistent flags")};
  return support::Unit{};
}

// Every side row keyed and its text copied out of the arena; the last
// failing row's text is the answer.
support::Status<std::string> decode_side_tables(const Revision& revision, SideTables& out) {
  const TableView arena = table_view(revision, kTextTable);
  std::optional<std::string> error;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    const TableView rows = table_view(revision, t);
    const auto text_at = scene_text_field(t);
    auto& table = out.table(t);
    for (std::size_t i = 0; i < rows.count; ++i) {
      const std::uint8_t* record = rows.row(i);
      if (auto checked = check_record_fields(t, record); !checked.ok()) {
        error = std::move(checked).error();
        continue;
      }
      SideRow row;
      if (text_at) {
        const auto offset = load<std::uint32_t>(record + *text_at);
        const auto count = load<std::uint32_t>(record + *text_at + 4);
        if (std::uint64_t{offset} + count > arena.count) {
          error = kOutsideArena;
          continue;
        }
        row.text.assign(reinterpret_cast<const char*>(arena.bytes) + offset, count);
        if (!support::is_valid_utf8(row.text)) {
          error = "a string is not UTF-8";
          continue;
        }
      }
      if (t == side::kKeyframeAnim) {
        if (auto checked = check_keyframe_wire(record, row.text); !checked.ok()) {
          error = std::move(checked).error();
          continue;
        }
      }
      row.record.assign(record, record + rows.size);
      // An Entry row is keyed by the 64-bit visit in its first eight bytes, the other side rows by
      // the 32-bit node id in their first four.
      const std::uint64_t key = t == kEntryTable ? load<std::uint64_t>(record)
                                                 : std::uint64_t{load<std::uint32_t>(record)};
      auto [at, fresh] = table.insert_or_assign(key, std::move(row));
      (void)at;
      // The second row has already replaced the first by now, which does not matter because an
      // error empties the whole output below.
      if (!fresh) error = std::string(scene_table_name(t)) + " " + num(key) + " has two rows";
    }
  }
  if (error) out = SideTables{};
  if (error) return support::Err{std::move(*error)};
  return support::Unit{};
}

constexpr const char* kListedNoRecord = "is listed but has no record; publish it or its parent";
constexpr const char* kNoParent = "has no parent and is not a root; publish every moved node";
constexpr const char* kMovedNoRecord =
    "moved to another parent without its record; publish every moved node";
constexpr const char* kListedTwice =
    "is listed more than once; publish its old parent and list it once";

// Whether the listed roots and children, with what the revision leaves of the
// held tree, form one forest. The quick mode looks only at the changed middle
// of each restated children list; the full mode at every entry.
using PlacementChanges = std::unordered_map<std::uint32_t, PlacementChange>;
enum class TreeMode { Quick, Full };

// Notes for each affected node where it stood and where it will stand, turns the differences into
// the returned parent changes, then walks upwards from the moved nodes to find cycles. It leaves
// the held scene alone but rewrites the marks in `w.listed`.
support::Result<PlacementChanges, std::string> check_scene_tree(Work& w, TreeMode mode) {
  const HeldScene& held = w.base;
  const bool quick = mode == TreeMode::Quick;
  // With no removals, the same roots and the held children under every record, no node can have
  // moved, so the placement work is skipped. A record for a node not held yet rules this out.
  if (quick && w.removed.empty() && w.roots == held.roots) {
    bool unchanged = true;
    for (const NewNode& nn : w.nodes) {
      auto h = held.nodes.find(nn.id);
      if (h == held.nodes.end() || h->second.children != nn.node.children) {
        unchanged = false;
        break;
      }
    }
    if (unchanged) return PlacementChanges{};
  }
  std::unordered_map<std::uint32_t, Placement> places;
  places.reserve(w.nodes.size() + w.removed.size());
  for (std::uint32_t r : held.roots) places[r].old_place = 0;
  for (std::uint32_t r : w.roots) {
    Placement& p = places[r];
    // The first listing turns 2 into 0 for a root or 1 for a child; a further one finds something
    // other than 2 and makes it 4.
    p.new_place = p.new_place == 2 ? 0 : 4;
  }
  for (std::uint32_t n : w.removed) {
    // Creates an entry even if nothing else mentions the node, so that the loops below notice a
    // parent that still lists it.
    places[n];
    // A node that is also published again has its old children compared with its new ones in the
    // next loop.
    if (w.listed.count(n) != 0) continue;
    for (std::uint32_t c : held.nodes.at(n).children) {
      Placement& p = places[c];
      p.old_place = 1;
      p.old_parent = n;
    }
  }
  static const std::vector<std::uint32_t> kNone;
  for (const NewNode& nn : w.nodes) {
    places[nn.id];
    auto h = held.nodes.find(nn.id);
    const std::vector<std::uint32_t>& old_list = h == held.nodes.end() ? kNone : h->second.children;
    const std::vector<std::uint32_t>& new_list = nn.node.children;
    std::size_t from = 0, old_end = old_list.size(), new_end = new_list.size();
    // Children in the common head and tail keep their parent and need no entry. Old 1 2 3 4
    // against new 1 5 3 4 leaves only 2 and 5 to look at.
    if (quick) {
      while (from < old_end && from < new_end && old_list[from] == new_list[from]) ++from;
      while (old_end > from && new_end > from && old_list[old_end - 1] == new_list[new_end - 1]) {
        --old_end;
        --new_end;
      }
    }
    for (std::size_t i = from; i < old_end; ++i) {
      Placement& p = places[old_list[i]];
      p.old_place = 1;
      p.old_parent = nn.id;
    }
    for (std::size_t i = from; i < new_end; ++i) {
      Placement& p = places[new_list[i]];
      p.new_place = p.new_place == 2 ? 1 : 4;
      p.new_parent = nn.id;
    }
  }
  // A node whose old place is still 2 here was not in a changed part of its old parent's list. If
  // the held scene gives it a parent, that parent still lists it: the node stays there when
  // nothing else lists it, and is listed twice when something does.
  for (auto& [n, p] : places) {
    if (quick && p.old_place != 2) continue;
    if (auto link = held.parents.find(n); link != held.parents.end()) {
      if (p.old_place == 2) {
        if (p.new_place == 2) {
          p.new_place = 1;
          p.new_parent = link->second;
        } else {
          p.new_place = 4;
        }
      }
      p.old_place = 1;
      p.old_parent = link->second;
    } else {
      p.old_place = 0;
    }
  }
  std::optional<std::pair<std::uint32_t, const char*>> failure;
  // Keeps the failure with the lowest node id, so the text does not depend on the order of the
  // hash map.
  auto fail = [&](std::uint32_t n, const char* statement) {
    if (!failure || n < failure->first) failure = {n, statement};
  };
  PlacementChanges changes;
  std::vector<std::uint32_t> cycle_list;
  bool parent_changed = false;
  bool root_recorded = false;
  for (const auto& [n, p] : places) {
    const auto listed = w.listed.find(n);
    const bool record = listed != w.listed.end();
    if (!w.node_exists(n)) {
      if (p.new_place != 2) fail(n, kListedNoRecord);
      continue;
    }
    if (p.new_place == 4) {
      fail(n, kListedTwice);
      continue;
    }
    if (p.new_place == 2) {
      fail(n, kNoParent);
      continue;
    }
    // The parents are compared for children only, as a root has none.
    const bool same =
        p.old_place == p.new_place && (p.old_place == 0 || p.old_parent == p.new_parent);
    if (!record && !same) {
      fail(n, kMovedNoRecord);
      continue;
    }
    if (quick && same) continue;
    changes[n] = {p.new_place, p.new_parent};
    if (p.old_place == 1 && p.new_place == 1) parent_changed = true;
    // An old place of 0 also covers nodes the scene did not hold, so the lookup singles out true
    // held roots.
    if (p.old_place == 0) root_recorded = root_recorded || held.nodes.count(n) != 0;
    // Only a node with children can be an ancestor, so a quick pass starts no walk from a moved
    // leaf.
    if (!quick || (p.new_place == 1 && record && listed->second.mark == 1)) cycle_list.push_back(n);
  }
  if (failure) return support::Err{"node " + num(failure->first) + " " + failure->second};
  // If no held node changed parent and no held root moved, the held links above a new node still
  // lead to a root and cannot close a cycle, so the walk may stop on reaching them.
  const bool follow_held = !quick || parent_changed || root_recorded;
  if (!quick) {
    std::sort(cycle_list.begin(), cycle_list.end());
    // The quick pass may have left marks of 2 behind, which would end these walks too early.
    for (auto& [n, l] : w.listed) l.mark = 1;
  }
  // A walk longer than every node there is has gone round a cycle that no
  // listed node closes; the held tree never has one, so this only guards.
  const std::size_t longest = held.nodes.size() + w.listed.size() + 1;
  for (std::uint32_t x : cycle_list) {
    std::uint32_t y = x;
    for (std::size_t step = 0;; ++step) {
      if (step > longest)
        return support::Err{"node " + num(x) + " is its own ancestor; publish one tree"};
      // Meeting a mark of this same walk means a cycle: with 5 under 7 and 7 under 5, the walk
      // from 5 marks 5, then 7, and comes back to 5 with origin 5. A mark from another origin
      // belongs to a walk that ended without a cycle, so the rest of the path is known to be good.
      if (auto l = w.listed.find(y); l != w.listed.end()) {
        if (l->second.mark == 2) {
          if (l->second.origin == x)
            return support::Err{"node " + num(x) + " is its own ancestor; publish one tree"};
          break;
        }
        l->second = {2, x};
      }
      // New placements are asked first because the held links still describe the tree before the
      // revision.
      if (auto c = changes.find(y); c != changes.end()) {
        if (c->second.place == 0) break;
        y = c->second.parent;
      } else if (auto link = held.parents.find(y); follow_held && link != held.parents.end()) {
        y = link->second;
      } else {
        break;
      }
    }
  }
  return changes;
}

enum class PassMode { Check, Apply };

// Runs twice over the same data: Check only reads and reports, Apply changes the tables and must
// follow a successful Check. When several tables fail, the text of the last one is returned.
support::Status<std::string> side_row_pass(SideTables& held, Work& w, PassMode mode) {
  std::optional<std::string> error;
  for (std::uint32_t t = kFirstSideTable; t <= kLastSideTable; ++t) {
    auto& held_table = held.table(t);
    auto& change_table = w.change.table(t);
    const std::string_view name = scene_table_name(t);
    bool failed = false;
    if ((w.removal_tables >> t) & 1) {
      for (const Removal& r : w.removals) {
        if (r.table != t) continue;
        if (mode == PassMode::Apply) {
          held_table.erase(r.key);
          continue;
        }
        const bool held_row = held_table.count(r.key) != 0;
        // The rows of a removed node go with the node, so naming one of them as well counts as
        // removing a row not held. Entry keys are visits, not node ids, and are exempt.
        const bool node_removed =
            t != kEntryTable && w.removed.count(static_cast<std::uint32_t>(r.key)) != 0;
        if (!held_row || node_removed) {
          error = "removes " + std::string(name) + " " + num(r.key) + ", not held; republish whole";
          failed = true;
          break;
        }
      }
    }
    if (mode == PassMode::Check) {
      // Entry rows are left to check_entries, because the nodes they name are in the record and
      // not in the key.
      if (failed || t == kEntryTable) continue;
      for (const auto& [key, row] : change_table) {
        if (!w.node_exists(static_cast<std::uint32_t>(key))) {
          error = std::string(name) + " row of " + num(key) + " has no node; publish it";
          break;
        }
      }
      continue;
    }
    if (change_table.empty()) continue;
    // An empty table takes over the whole map instead of inserting row by row. Removals have been
    // done by this point, so a row both removed and published ends up as the published one.
    if (held_table.empty()) {
      held_table = std::move(change_table);
    } else {
      for (auto& [key, row] : change_table) held_table.insert_or_assign(key, std::move(row));
    }
    change_table.clear();
  }
  if (error) return support::Err{std::move(*error)};
  return support::Unit{};
}

// Every node an entry names must exist after the revision, and an entry that
// names a removed node must go or be published again with it.
support::Status<std::string> check_entries(const Work& w) {
  // The lowest offending visit is reported, whatever order the rows are visited in.
  std::optional<std::uint64_t> worst;
  auto offend = [&](std::uint64_t visit) {
    if (!worst || visit < *worst) worst = visit;
  };
  auto names = [](const SideRow& row, std::uint32_t n) {
    return load<std::uint32_t>(row.record.data() + 8) == n ||
           load<std::uint32_t>(row.record.data() + 12) == n;
  };
  for (const auto& [visit, row] : w.change.table(kEntryTable)) {
    // The two node ids of an entry lie at bytes 8 and 12 of its record; 0 names no node.
    for (std::size_t at : {8, 12}) {
      const auto n = load<std::uint32_t>(row.record.data() + at);
      if (n != 0 && !w.node_exists(n)) offend(visit);
    }
  }
  const auto& held_entries = w.base.side_tables.table(kEntryTable);
  if (!held_entries.empty() && !w.removed.empty()) {
    std::set<std::uint64_t> removed_visits;
    for (const Removal& r : w.removals)
      if (r.table == kEntryTable) removed_visits.insert(r.key);
    auto keeps = [&](std::uint64_t visit) {
      // A held entry is excused if the revision removes it or publishes it again; a new version
      // has had its nodes checked above.
      if (removed_visits.count(visit) == 0 && w.change.table(kEntryTable).count(visit) == 0)
        offend(visit);
    };
    for (std::uint32_t n : w.removed) {
      if (w.listed.count(n) != 0 || n == 0) continue;
      // With an index, only the members starting with this node are visited; without one, every
      // held entry is scanned for each removed node.
      if (const EntryIndex* index = w.base.entry_index.get()) {
        // The index's first members name each entry's nodes.
        for (auto it = index->members.lower_bound({n, 0, 0});
             it != index->members.end() && (*it)[0] == n; ++it)
          keeps((*it)[1]);
        continue;
      }
      for (const auto& [visit, row] : held_entries)
        if (names(row, n)) keeps(visit);
    }
  }
  if (worst)
    return support::Err{"entry " + num(*worst) + " names a node with no record; publish it"};
  return support::Unit{};
}

// Counts whole records only, so stray bytes after the last one add nothing.
std::size_t table_bytes(const Revision& revision, std::uint32_t id) {
  return table_view(revision, id).count * *scene_record_size(id);
}

bool inert_flag(const TelsoSceneNode& record) {
  return (record.flags & node_flag::kInert) != 0;
}

}  // namespace

// On any refusal `held` is unchanged, header included, so the caller can go on using it and wait
// for a better revision.
support::Status<std::string> apply_revision(HeldScene& held, const Revision& revision) {
  const RevisionHeader& h = revision.header;
  const std::uint64_t held_revision = held.header.revision;
  const bool whole = h.whole != 0;
  if (h.schema != kSceneSchema)
    return support::Err{"schema " + num(h.schema) + " is not " + num(kSceneSchema) +
                        "; rebuild the host's readers"};
  // A held revision of 0 means that no snapshot has been applied yet.
  if (!whole && held_revision == 0)
    return support::Err{std::string("a change before any whole snapshot; publish whole first")};
  if (held_revision != 0 &&
      (h.session != held.header.session || h.generation != held.header.generation))
    return support::Err{
        std::string("another session or generation's revision; restart this consumer")};
  // A whole snapshot only has to be newer, while a change must also build on exactly what is held.
  // With 7 held, a change to 9 on base 7 follows and one on base 6 does not; a whole 9 follows
  // whatever its base.
  const bool follows =
      whole ? h.revision > held_revision : h.base == held_revision && h.revision > held_revision;
  if (!follows)
    return support::Err{"revision " + num(h.revision) + " on base " + num(h.base) +
                        " does not follow the held " + num(held_revision) +
                        "; publish against the last acknowledged"};

  const TableView removal_rows = table_view(revision, kRemovalTable);
  if (whole && removal_rows.count != 0)
    return support::Err{std::string("a whole snapshot removes nothing; send removals in a change")};

  // A whole snapshot is checked as a tree on its own, against a fresh scene
  // that replaces the held one only when everything passes.
  HeldScene fresh;
  Work w{whole ? fresh : held, {}, {}, {}, {}, {}, 0, {}};
  w.removals.reserve(removal_rows.count);
  for (std::size_t i = 0; i < removal_rows.count; ++i) {
    const Removal r{load<std::uint64_t>(removal_rows.row(i)),
                    load<std::uint32_t>(removal_rows.row(i) + 8)};
    // The table number becomes a bit position in a 64-bit mask, and a shift by 64 or more is
    // undefined.
    if (r.table >= 64)
      return support::Err{"removes " + num(r.key) + " from table " + num(r.table) +
                          ", which the scene does not name; rebuild the host's readers"};
    w.removal_tables |= std::uint64_t{1} << r.table;
    w.removals.push_back(r);
  }

  const TableView ids = table_view(revision, kIdTable);
  // When the byte totals show that the id table is all the revision carries and it repeats the
  // held roots in order, only the header needs to move on.
  if (!whole && h.roots == held.roots.size() && ids.count == h.roots) {
    std::size_t total = 0;
    for (std::uint32_t t = 0; t <= 66; ++t) total += table_bytes(revision, t);
    total += table_bytes(revision, kPairTable);
    bool same = total == table_bytes(revision, kIdTable);
    for (std::size_t i = 0; same && i < ids.count; ++i)
      same = load<std::uint32_t>(ids.row(i)) == held.roots[i];
    if (same) {
      held.header = h;
      return support::Unit{};
    }
  }

  // The roots are the first ids of the table; each node's children are a range of the same table.
  SUPPORT_TRY_STATUS(id_range(ids, 0, h.roots, w.roots));
  const TableView node_rows = table_view(revision, kNodeTable);
  w.nodes.reserve(node_rows.count);
  for (std::size_t i = 0; i < node_rows.count; ++i) {
    NewNode nn;
    std::memcpy(&nn.node.record, node_rows.row(i), sizeof nn.node.record);
    SUPPORT_TRY_STATUS(id_range(ids, nn.node.record.children_offset, nn.node.record.children_count,
                                nn.node.children));
    // The offset and count refer to this revision's id table, which the held scene does not keep;
    // the children now live in the node's own list.
    nn.node.record.children_offset = 0;
    nn.node.record.children_count = 0;
    nn.id = nn.node.record.node;
    w.nodes.push_back(std::move(nn));
  }
  SUPPORT_TRY_STATUS(decode_side_tables(revision, w.change));

  for (const Removal& r : w.removals) {
    if (r.table != kNodeTable) continue;
    // A key of 0x0000000300000007 removes node 7 of generation 3. The generation must be the held
    // one, and a second removal of the same node fails at the insert.
    const auto n = static_cast<std::uint32_t>(r.key);
    const auto generation = static_cast<std::uint32_t>(r.key >> 32);
    auto at = held.nodes.find(n);
    if (at == held.nodes.end() || at->second.record.generation != generation ||
        !w.removed.insert(n).second)
      return support::Err{"removes node " + num(n) + " generation " + num(generation) +
                          ", which is not held; republish whole"};
  }
  // With generation 4 held, a record of 3 is stale, and 4 updates the node unless the revision
  // also removes it. A record of 5 is a new node under the old id, so a change must remove the old
  // one; a whole snapshot need not. The comparison uses `held` even for a whole snapshot.
  for (const NewNode& nn : w.nodes) {
    auto at = held.nodes.find(nn.id);
    if (at == held.nodes.end()) continue;
    const std::uint32_t g = nn.node.record.generation;
    const std::uint32_t old = at->second.record.generation;
    const bool removed = w.removed.count(nn.id) != 0;
    if (g < old || (g == old && removed))
      return support::Err{"node " + num(nn.id) + " generation " + num(g) +
                          " is stale against the held " + num(old) +
                          "; publish from the settled kernel"};
    if (g > old && !removed && !whole)
      return support::Err{"node " + num(nn.id) + " generation " + num(g) + " replaces the held " +
                          num(old) +
                          " without removing it; remove the old node in the same change"};
  }

  w.listed.reserve(w.nodes.size());
  for (const NewNode& nn : w.nodes) {
    const Listed l{nn.node.children.empty() ? 0u : 1u, 0};
    if (!w.listed.emplace(nn.id, l).second)
      return support::Err{"node " + num(nn.id) + " has two records in one revision"};
  }
  // The quick check decides. The full one runs only after a failure and only for its text, so its
  // success still ends in a refusal with the quick check's error.
  auto changes = check_scene_tree(w, TreeMode::Quick);
  if (!changes) {
    // The full check words the refusal when it finds a fault of its own.
    auto full = check_scene_tree(w, TreeMode::Full);
    if (!full) return support::Err{full.error()};
    return support::Err{changes.error()};
  }
  HeldScene& target = whole ? fresh : held;
  SUPPORT_TRY_STATUS(side_row_pass(target.side_tables, w, PassMode::Check));
  SUPPORT_TRY_STATUS(check_entries(w));

  // Every check passed: nothing below can fail.
  std::vector<std::uint64_t> removed_visits;
  for (const Removal& r : w.removals)
    if (r.table == kEntryTable) removed_visits.push_back(r.key);
  // Must come before the tables change: it compares held rows with published ones, and the apply
  // pass overwrites the former and moves the latter away.
  const std::vector<EntryChange> entry_list = entry_changes(
      target.side_tables.table(kEntryTable), w.change.table(kEntryTable), removed_visits);
  // Goes ahead of the apply pass so that a node removed and published again keeps the side rows
  // that pass brings in.
  remove_node_rows(target.side_tables, w.removed);
  (void)side_row_pass(target.side_tables, w, PassMode::Apply);
  if (!entry_list.empty()) {
    const auto& entries = target.side_tables.table(kEntryTable);
    // Without entries there is nothing to index, so the index and both node sets are dropped
    // together rather than updated.
    if (entries.empty()) {
      target.entry_index.reset();
      target.inactive_entries.clear();
      target.modal_entries.clear();
    } else {
      if (!target.entry_index) target.entry_index = std::make_shared<EntryIndex>();
      update_entry_index(*target.entry_index, entry_list, entries, target.inactive_entries,
                         target.modal_entries);
    }
  }
  // Removals precede the new records, so a node published again starts afresh and its old inert
  // flag is counted out once. Each id was found in the held scene earlier, which makes the lookup
  // certain to succeed.
  for (std::uint32_t n : w.removed) {
    auto at = target.nodes.find(n);
    if (inert_flag(at->second.record)) --target.flag17_count;
    target.nodes.erase(at);
    // A node published again under the same parent yields no placement change, so its link has to
    // survive here.
    if (w.listed.count(n) == 0) target.parents.erase(n);
  }
  for (NewNode& nn : w.nodes) {
    if (inert_flag(nn.node.record)) ++target.flag17_count;
    // `flag17_count` is the number of held inert nodes. The old record's flag is taken off before
    // the new record overwrites it, so replacing one inert record with another gives +1 - 1 = 0.
    auto [at, fresh_node] = target.nodes.try_emplace(nn.id);
    if (!fresh_node && inert_flag(at->second.record)) --target.flag17_count;
    at->second = std::move(nn.node);
  }
  // Roots have no entry in `parents`, so becoming a root means erasing the link.
  for (const auto& [n, change] : *changes) {
    if (change.place == 0)
      target.parents.erase(n);
    else
      target.parents[n] = change.parent;
  }
  target.roots = std::move(w.roots);
  target.header = h;
  // The new scene takes the held one's place only now that it is complete.
  if (whole) held = std::move(fresh);
  return support::Unit{};
}

}  // namespace telso
