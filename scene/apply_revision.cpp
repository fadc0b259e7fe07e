/*
 * Applies a revision to a held scene in two phases: a chain of checks that fill a Work value, then
 * a merge that consumes it. A change is checked against the held scene and merged into it, while a
 * whole snapshot is built in a fresh scene that replaces the held one at the end. The checks build
 * on each other: node removals need the removal rows, and the generation, tree and entry checks
 * need the removed set. New checks belong before the merge, since it has no way to refuse.
 */
#include "scene/apply_revision.h"

#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "scene/entry_index.h"
#include "scene/revision_io.h"
#include "scene/revision_nodes.h"
#include "scene/scene_reading.h"
#include "scene/scene_tree_check.h"
#include "scene/side_row_pass.h"
#include "scene/side_table_decode.h"

namespace telso {
namespace {

using support::Err;
using Refusal = support::Status<std::string>;

std::string num(std::uint64_t n) {
  return std::to_string(n);
}

// Steps that read the header alone: schema, whole first, identity, order.
Refusal check_header(const RevisionHeader& held, const RevisionHeader& h) {
  const bool whole = h.whole != 0;
  if (h.schema != kSceneSchema)
    return Err{"schema " + num(h.schema) + " is not " + num(kSceneSchema) +
               "; rebuild the host's readers"};
  if (!whole && held.revision == 0)
    return Err{std::string("a change before any whole snapshot; publish whole first")};
  if (held.revision != 0 && (h.session != held.session || h.generation != held.generation))
    return Err{std::string("another session or generation's revision; restart this consumer")};
  const bool follows = h.revision > held.revision && (whole || h.base == held.revision);
  if (!follows)
    return Err{"revision " + num(h.revision) + " on base " + num(h.base) +
               " does not follow the held " + num(held.revision) +
               "; publish against the last acknowledged"};
  return support::Unit{};
}

// The revision's working values, built for one call.
struct Work {
  std::vector<scene_row::Removal> removals;
  std::uint64_t removal_tables = 0;
  std::vector<std::uint32_t> roots;
  std::vector<NewNode> nodes;
  SideTables change;
  std::set<std::uint32_t> removed;
  ListedNodes listed;
};

Refusal read_removals(const Revision& revision, Work& w) {
  const TableRows rows = revision_rows(revision, kRemovalTable);
  if (revision.is_whole() && rows.count != 0)
    return Err{std::string("a whole snapshot removes nothing; send removals in a change")};
  w.removals.reserve(rows.count);
  for (std::size_t i = 0; i < rows.count; ++i) {
    scene_row::Removal r;
    std::memcpy(&r, rows.row(i), sizeof r);
    // The limit keeps the shift below within the 64 bits of the mask.
    if (r.table >= 64)
      return Err{"removes " + num(r.key) + " from table " + num(r.table) +
                 ", which the scene does not name; rebuild the host's readers"};
    w.removal_tables |= std::uint64_t{1} << r.table;
    w.removals.push_back(r);
  }
  return support::Unit{};
}

// A change that restates the held roots and carries nothing else.
bool restates_roots_only(const HeldScene& held, const Revision& revision) {
  const TableRows ids = revision_rows(revision, kIdTable);
  if (revision.is_whole() || revision.header.roots != held.roots.size() ||
      ids.count != held.roots.size() || !carries_only_id_list(revision))
    return false;
  for (std::size_t i = 0; i < ids.count; ++i)
    if (load_field<std::uint32_t>(ids.row(i)) != held.roots[i]) return false;
  return true;
}

Refusal read_tree(const Revision& revision, Work& w) {
  const TableRows ids = revision_rows(revision, kIdTable);
  // The id table starts with the roots, and each node record then points at its own run of child
  // ids.
  auto roots = read_id_run(ids, 0, revision.header.roots);
  if (!roots) return Err{std::move(roots).error()};
  w.roots = std::move(*roots);
  const TableRows records = revision_rows(revision, kNodeTable);
  w.nodes.reserve(records.count);
  for (std::size_t i = 0; i < records.count; ++i) {
    NewNode n;
    std::memcpy(&n.node.record, records.row(i), sizeof n.node.record);
    auto children = read_id_run(ids, n.node.record.children_offset, n.node.record.children_count);
    if (!children) return Err{std::move(children).error()};
    n.node.children = std::move(*children);
    // The offset and count refer to this revision's id table and mean nothing once it is gone. The
    // copied vector is the list from here on.
    n.node.record.children_offset = 0;
    n.node.record.children_count = 0;
    n.id = n.node.record.node;
    w.nodes.push_back(std::move(n));
  }
  return support::Unit{};
}

Refusal read_node_removals(const HeldScene& held, Work& w) {
  for (const scene_row::Removal& r : w.removals) {
    if (r.table != kNodeTable) continue;
    // The key packs the generation in the high 32 bits and the node id in the low 32, so
    // 0x300000007 is node 7 of generation 3.
    const auto n = static_cast<std::uint32_t>(r.key);
    const auto generation = static_cast<std::uint32_t>(r.key >> 32);
    // The insert comes last in the condition, so an id is recorded only when it is held with that
    // generation. It also catches a second removal of the same node.
    auto at = held.nodes.find(n);
    if (at == held.nodes.end() || at->second.record.generation != generation ||
        !w.removed.insert(n).second)
      return Err{"removes node " + num(n) + " generation " + num(generation) +
                 ", which is not held; republish whole"};
  }
  return support::Unit{};
}

// Each new node against the held one of its id, as held before the revision
// (also for a whole snapshot).
Refusal check_generations(const HeldScene& held, const Work& w, bool whole) {
  // With generation 3 held, a record of generation 2 is refused, and one of 3 updates the node
  // unless the revision also removes it. One of 4 needs that removal, except in a whole snapshot,
  // which cannot carry removals.
  for (const NewNode& n : w.nodes) {
    auto at = held.nodes.find(n.id);
    if (at == held.nodes.end()) continue;
    const std::uint32_t g = n.node.record.generation;
    const std::uint32_t h = at->second.record.generation;
    const bool removed = w.removed.count(n.id) != 0;
    if (g < h || (g == h && removed))
      return Err{"node " + num(n.id) + " generation " + num(g) + " is stale against the held " +
                 num(h) + "; publish from the settled kernel"};
    if (g > h && !removed && !whole)
      return Err{"node " + num(n.id) + " generation " + num(g) + " replaces the held " + num(h) +
                 " without removing it; remove the old node in the same change"};
  }
  return support::Unit{};
}

Refusal list_nodes(Work& w) {
  w.listed.reserve(w.nodes.size());
  for (const NewNode& n : w.nodes) {
    // The first field only says whether the node has children, not how many.
    const ListedNode l{n.node.children.empty() ? 0u : 1u, 0};
    if (!w.listed.emplace(n.id, l).second)
      return Err{"node " + num(n.id) + " has two records in one revision"};
  }
  return support::Unit{};
}

// Every node an entry of the revision names must exist after it, and a held
// entry that names a removed node without a record must be removed or
// republished by the revision. The smallest offending visit is reported.
Refusal check_entries(const HeldScene& held, const Work& w, const NodeExists& exists) {
  std::optional<std::uint64_t> worst;
  auto offend = [&](std::uint64_t visit) {
    if (!worst || visit < *worst) worst = visit;
  };
  const auto& new_entries = w.change.table(kEntryTable);
  for (const auto& [visit, row] : new_entries) {
    const EntryFields e = entry_fields(row);
    // A node or outlet of 0 names nothing and is not looked up.
    if ((e.node != 0 && !exists(e.node)) || (e.outlet != 0 && !exists(e.outlet))) offend(visit);
  }
  // Only a change gets past this test, as a whole snapshot has no removed nodes and is checked
  // against a fresh scene.
  if (!held.side_tables.table(kEntryTable).empty() && !w.removed.empty()) {
    support::expect(held.entry_index.has_value(), "a held scene with entries has an entry index");
    std::set<std::uint64_t> removed_visits;
    for (const scene_row::Removal& r : w.removals)
      if (r.table == kEntryTable) removed_visits.insert(r.key);
    for (std::uint32_t n : w.removed) {
      // A removed node with a new record still exists afterwards, so the entries that name it may
      // stay.
      if (w.listed.count(n) != 0) continue;
      for (std::uint64_t visit : entries_naming(*held.entry_index, n))
        if (removed_visits.count(visit) == 0 && new_entries.count(visit) == 0) offend(visit);
    }
  }
  if (worst) return Err{"entry " + num(*worst) + " names a node with no record; publish it"};
  return support::Unit{};
}

bool carries_flag17(const TelsoSceneNode& record) {
  return (record.flags & node_flag::kInert) != 0;
}

// Every check has passed: nothing here can fail.
void merge(HeldScene& target, Work& w, const PlacementChanges& placements,
           const RevisionHeader& header, const NodeExists& exists) {
  // The entry changes are worked out while the target still has its old rows; after the passes
  // below there would be nothing to compare with.
  std::vector<EntryChange> entry_list =
      entry_changes(target.side_tables.table(kEntryTable), w.change.table(kEntryTable), w.removals,
                    w.removal_tables);
  // The old rows of removed nodes go before the new ones are applied. The other way round, a node
  // replaced in this revision would lose the rows it just received.
  remove_node_rows(target.side_tables, w.removed);
  const Refusal applied =
      side_row_pass(target.side_tables, {w.change, w.removals, w.removal_tables, w.removed}, exists,
                    SideRowMode::Apply);
  support::expect(applied.ok(), "the side-row pass applies what it checked");
  if (!entry_list.empty()) {
    const auto& entries = target.side_tables.table(kEntryTable);
    // The index and both entry lists are dropped with the last entry. While entries exist the
    // index must exist too, as check_entries expects it.
    if (entries.empty()) {
      target.entry_index.reset();
      target.inactive_entries.clear();
      target.modal_entries.clear();
    } else {
      if (!target.entry_index) target.entry_index.emplace();
      update_entry_index(*target.entry_index, entry_list, entries, target.inactive_entries,
                         target.modal_entries);
    }
  }
  for (std::uint32_t n : w.removed) {
    // The lookup needs no test for a miss, because read_node_removals accepted only held nodes,
    // each once.
    auto at = target.nodes.find(n);
    if (carries_flag17(at->second.record)) --target.flag17_count;
    target.nodes.erase(at);
    // A node with a new record keeps its parent here; the placements below change it where needed.
    if (w.listed.count(n) == 0) target.parents.erase(n);
  }
  for (NewNode& n : w.nodes) {
    if (carries_flag17(n.node.record)) ++target.flag17_count;
    auto [at, inserted] = target.nodes.try_emplace(n.id);
    // The record about to be overwritten is taken out of the count first. A flagged node updated
    // by a flagged record thus adds one and subtracts one.
    if (!inserted && carries_flag17(at->second.record)) --target.flag17_count;
    at->second = std::move(n.node);
  }
  // A placement of 0 leaves the node without an entry in `parents`; any other value stores its
  // parent.
  for (const auto& [n, change] : placements) {
    if (change.placement == 0)
      target.parents.erase(n);
    else
      target.parents[n] = change.parent;
  }
  target.roots = std::move(w.roots);
  target.header = header;
}

}  // namespace

support::Status<std::string> apply_revision(HeldScene& held, const Revision& revision) {
  const RevisionHeader& h = revision.header;
  const bool whole = revision.is_whole();
  if (auto r = check_header(held.header, h); !r) return r;
  Work w;
  if (auto r = read_removals(revision, w); !r) return r;
  if (restates_roots_only(held, revision)) {
    // The header must still advance, since the next change has to name this revision as its base.
    held.header = h;
    return support::Unit{};
  }
  if (auto r = read_tree(revision, w); !r) return r;
  auto decoded = decode_side_tables(revision);
  if (!decoded) return Err{std::move(decoded).error()};
  w.change = std::move(*decoded);
  if (auto r = read_node_removals(held, w); !r) return r;
  // This runs against the held scene before the target is chosen, so a whole snapshot cannot bring
  // back an older generation of a held node either.
  if (auto r = check_generations(held, w, whole); !r) return r;

  // From here a whole snapshot is checked as a complete tree on its own,
  // against a fresh scene that replaces the held one only when all passes.
  std::optional<HeldScene> fresh;
  if (whole) fresh.emplace(held_scene_new());
  HeldScene& target = whole ? *fresh : held;

  if (auto r = list_nodes(w); !r) return r;
  const TreeChange tree{w.roots, w.nodes, w.listed, w.removed};
  auto placements = check_scene_tree(target, tree, TreeMode::Quick);
  if (!placements) {
    // The full mode words the refusal when it finds a fault of its own.
    auto full = check_scene_tree(target, tree, TreeMode::Full);
    // If the full mode finds nothing, the quick mode's refusal still stands and is returned below.
    if (!full) return Err{std::move(full).error()};
    return Err{std::move(placements).error()};
  }
  const NodeExists exists{target, w.listed, w.removed};
  if (auto r =
          side_row_pass(target.side_tables, {w.change, w.removals, w.removal_tables, w.removed},
                        exists, SideRowMode::Check);
      !r)
    return r;
  if (auto r = check_entries(target, w, exists); !r) return r;

  // The placements come from the tree check above, so the merge relies on the target being
  // unchanged since then.
  merge(target, w, *placements, h, exists);
  if (whole) held = std::move(*fresh);
  return support::Unit{};
}

}  // namespace telso
