/*
 * Keeps a host-side scene up to date from revisions and answers queries about it through C
 * handles. An apply first refuses what this host cannot show, then changes the scene, then marks
 * the document-order and key-view lists stale and refreshes the caches that are kept current. The
 * stale lists are rebuilt by the first reader that asks, which is why those readers take a handle
 * that is not const. Readers hand out pointers into the snapshot's own storage, so nothing is
 * copied for the host and the next change can move it.
 */
#include "engine/api/telso_snapshot.h"

#include <cstring>
#include <string>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/snapshot.h"
#include "scene/apply_revision.h"
#include "scene/scene_reading.h"
#include "scene/snapshot_queries.h"
#include "support/check.h"

namespace telso {
namespace {

// The handle is the Snapshot's own address under an opaque type, so the casts here must mirror the
// one in telso_snapshot_create.
Snapshot& snapshot_of(TelsoSnapshot* handle) {
  support::expect(handle != nullptr, "a snapshot");
  return *reinterpret_cast<Snapshot*>(handle);
}
// The overload for read-only calls; it keeps them from touching the lazily built lists.
const Snapshot& snapshot_of(const TelsoSnapshot* handle) {
  support::expect(handle != nullptr, "a snapshot");
  return *reinterpret_cast<const Snapshot*>(handle);
}

// This host's index among the hosts the scene's tables name ("appkit").
constexpr std::uint32_t kHostIndex = 2;
// The node kinds this host presents, one bit per kind.
constexpr std::uint32_t kPresentedKinds = 0xEDB7FF;
// Scanned in full by presents_role, so the order does not matter to the result.
constexpr std::uint32_t kPresentedRoles[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  15, 18,
                                             24, 37, 39, 40, 41, 47, 49, 50, 51, 55, 57,
                                             58, 59, 60, 69, 70, 72, 77, 78, 80, 81};

bool presents_role(std::uint32_t r) {
  for (std::uint32_t p : kPresentedRoles)
    if (p == r) return true;
  return false;
}

// Copies the bytes instead of casting the pointer, because a row in a byte buffer need not be
// aligned for T. The caller guarantees that sizeof(T) bytes are there.
template <typename T>
T load(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Fails naming the first node kind, then the first role, this host cannot
// show.
support::Status<std::string> refuse_unpresented(const Revision& revision) {
  const Revision::Rows& nodes = revision.tables[kNodeTable];
  // Takes the smaller of the declared count and the whole 40-byte rows present, so a wrong count
  // cannot lead past the buffer: 5 declared rows in 130 bytes give 3.
  const std::size_t node_count = std::min<std::size_t>(nodes.count, nodes.bytes.size() / 40);
  for (std::size_t i = 0; i < node_count; ++i) {
    const std::uint8_t* row = nodes.bytes.data() + i * 40;
    const auto k = load<std::uint32_t>(row + 8);
    // The range test comes first, so an unknown kind does not reach the shift. In the mask bit 10
    // is set and bit 11 is clear, so a row of kind 11 is refused.
    if (k < kSceneNodeKindCount && ((kPresentedKinds >> k) & 1) != 0) continue;
    // The first word of the row is the node's id. A kind outside the known range has no name, so
    // the text is built with nullopt in its place.
    return support::Err{presentation_refusal_text(
        kHostIndex, load<std::uint32_t>(row),
        k < kSceneNodeKindCount ? std::optional(scene_node_kind_name(k)) : std::nullopt)};
  }
  const Revision::Rows& authored = revision.tables[side::kAuthored];
  // The same bound as for nodes, with 16-byte rows that hold the node at +0 and the role at +4.
  const std::size_t authored_count =
      std::min<std::size_t>(authored.count, authored.bytes.size() / 16);
  for (std::size_t i = 0; i < authored_count; ++i) {
    const std::uint8_t* row = authored.bytes.data() + i * 16;
    const auto r = load<std::uint32_t>(row + 4);
    if (r < kSceneRoleCount && presents_role(r)) continue;
    return support::Err{presentation_refusal_text(
        kHostIndex, load<std::uint32_t>(row),
        r < kSceneRoleCount ? std::optional(scene_role_name(r)) : std::nullopt)};
  }
  return support::Unit{};
}

// Decides one node's membership afresh from the scene as it now stands, so it can be called
// repeatedly and in any order. The node stays in the set only while it exists and its authored row
// carries the alert dialog role.
void refresh_alert_dialog(Snapshot& s, std::uint32_t node) {
  const SideRow* authored = side_row(s.scene, side::kAuthored, node);
  std::uint32_t r = 0;
  if (authored != nullptr) std::memcpy(&r, authored->record.data() + 4, sizeof r);
  if (authored != nullptr && r == role::kAlertDialog && s.scene.nodes.count(node) != 0)
    s.alert_dialogs.insert(node);
  else
    s.alert_dialogs.erase(node);
}

// The per-node caches follow the nodes the revision touched: all of them
// for a whole snapshot.
void refresh_node_caches(Snapshot& s, const Revision& revision) {
  if (revision.is_whole()) {
    // A whole snapshot does not list what vanished, so the set is emptied and refilled. Walking
    // the authored rows is enough, since a node without one cannot belong to it.
    s.alert_dialogs.clear();
    for (const auto& [key, row] : s.scene.side_tables.table(side::kAuthored))
      refresh_alert_dialog(s, static_cast<std::uint32_t>(key));
    return;
  }
  const Revision::Rows& authored = revision.tables[side::kAuthored];
  for (std::size_t i = 0; i < std::min<std::size_t>(authored.count, authored.bytes.size() / 16);
       ++i)
    refresh_alert_dialog(s, load<std::uint32_t>(authored.bytes.data() + i * 16));
  // Each removal row has a 64-bit key at +0 and the table it concerns at +8. Losing either the
  // node or its authored row can end membership.
  const Revision::Rows& removals = revision.tables[kRemovalTable];
  for (std::size_t i = 0; i < std::min<std::size_t>(removals.count, removals.bytes.size() / 16);
       ++i) {
    const std::uint8_t* row = removals.bytes.data() + i * 16;
    const auto table = load<std::uint32_t>(row + 8);
    // The cast keeps the low 32 bits of the key, which hold the node; a node removal may carry a
    // generation above them, so 0x100000007 refreshes node 7.
    if (table == kNodeTable || table == side::kAuthored)
      refresh_alert_dialog(s, static_cast<std::uint32_t>(load<std::uint64_t>(row)));
  }
}

// Builds the document-order list and the index lookup together on first use after an apply. One
// flag covers both, so they must be filled from the same scene.
const std::vector<std::uint32_t>& all_of(Snapshot& s) {
  if (!s.all_nodes_ready) {
    s.all_nodes = all_nodes(s.scene);
    s.places.clear();
    s.places.reserve(s.all_nodes.size());
    for (std::size_t i = 0; i < s.all_nodes.size(); ++i)
      s.places.emplace(s.all_nodes[i], static_cast<std::int64_t>(i));
    s.all_nodes_ready = true;
  }
  return s.all_nodes;
}

// Returns a pointer into the string itself, so callers pass strings stored in the snapshot, not
// temporaries.
const uint8_t* text_out(const std::string& text, size_t* length) {
  *length = text.size();
  return reinterpret_cast<const uint8_t*>(text.data());
}

// What an empty listing or text points at: never null.
constexpr std::uint32_t kNoIds[1] = {0};
constexpr std::uint8_t kNoBytes[1] = {0};

// A missing row and an empty text look the same to the caller: length 0 and a pointer that is not
// null.
const uint8_t* row_text(const Snapshot& s, std::uint32_t table, std::uint64_t key, size_t* length) {
  const SideRow* row = side_row(s.scene, table, key);
  *length = 0;
  if (row == nullptr || row->text.empty()) return kNoBytes;
  *length = row->text.size();
  return reinterpret_cast<const uint8_t*>(row->text.data());
}

}  // namespace
}  // namespace telso

using telso::Snapshot;

extern "C" {

TelsoSnapshot* telso_snapshot_create(void) {
  return reinterpret_cast<TelsoSnapshot*>(new Snapshot());
}

// The order of steps matters: the presentability check runs before the scene is touched, and the
// caches are refreshed after it has changed because they read the new state.
int telso_snapshot_apply(TelsoSnapshot* handle, const TelsoRevision* revision_handle) {
  Snapshot& s = telso::snapshot_of(handle);
  support::expect(revision_handle != nullptr, "a revision to apply");
  const telso::Revision& revision = *telso::from_handle(revision_handle);
  if (auto presented = telso::refuse_unpresented(revision); !presented.ok()) {
    s.last_error = std::move(presented).error();
    return 0;
  }
  if (auto applied = telso::apply_revision(s.scene, revision); !applied.ok()) {
    // The reason is extended with the way to recover, as a revision that does not fit needs a
    // whole snapshot in its place.
    s.last_error = applied.error() + "; request a whole snapshot with Engine::refuse";
    return 0;
  }
  s.last_roots = s.scene.roots;
  // Without these two resets the readers would go on serving lists built from the previous scene.
  s.all_nodes_ready = false;
  s.key_view_order_ready = false;
  telso::refresh_node_caches(s, revision);
  // Built at once and not on demand, because telso_snapshot_entries takes a const handle and
  // cannot fill it in later.
  s.entries = telso::snapshot_entries(s.scene);
  return 1;
}

const uint8_t* telso_snapshot_error(const TelsoSnapshot* handle, size_t* length) {
  return telso::text_out(telso::snapshot_of(handle).last_error, length);
}

void telso_snapshot_free(TelsoSnapshot* handle) {
  // The cast back to Snapshot is needed for the destructor to run, and deleting null does nothing.
  delete reinterpret_cast<Snapshot*>(handle);
}

const TelsoRevisionHeader* telso_snapshot_header(const TelsoSnapshot* handle) {
  // Handed out without a copy, which relies on the scene's header having the same layout as the C
  // struct.
  return reinterpret_cast<const TelsoRevisionHeader*>(&telso::snapshot_of(handle).scene.header);
}

const uint32_t* telso_snapshot_all(TelsoSnapshot* handle, size_t* count) {
  const auto& all = telso::all_of(telso::snapshot_of(handle));
  *count = all.size();
  // An empty vector's data may be null, so the placeholder stands in for it.
  return all.empty() ? telso::kNoIds : all.data();
}

int64_t telso_snapshot_place(TelsoSnapshot* handle, uint32_t node) {
  Snapshot& s = telso::snapshot_of(handle);
  // Called for its effect: it fills the index lookup that the next line reads.
  telso::all_of(s);
  auto at = s.places.find(node);
  return at == s.places.end() ? -1 : at->second;
}

const TelsoSceneEntry* telso_snapshot_entries(const TelsoSnapshot* handle, size_t* count) {
  const Snapshot& s = telso::snapshot_of(handle);
  *count = s.entries.size();
  // No placeholder is used here, so the pointer may be null when the count is 0.
  return s.entries.data();
}

const uint32_t* telso_snapshot_children(const TelsoSnapshot* handle, uint32_t node, size_t* count) {
  const Snapshot& s = telso::snapshot_of(handle);
  auto at = s.scene.nodes.find(node);
  if (at == s.scene.nodes.end() || at->second.children.empty()) {
    *count = 0;
    return telso::kNoIds;
  }
  *count = at->second.children.size();
  return at->second.children.data();
}

const TelsoSceneNode* telso_snapshot_node(const TelsoSnapshot* handle, uint32_t node) {
  const Snapshot& s = telso::snapshot_of(handle);
  auto at = s.scene.nodes.find(node);
  return at == s.scene.nodes.end() ? nullptr : &at->second.record;
}

uint64_t telso_snapshot_parent(const TelsoSnapshot* handle, uint32_t node) {
  const auto parent = telso::snapshot_parent(telso::snapshot_of(handle).scene, node);
  // The answer is 64 bits wide so that all ones cannot be mistaken for a 32-bit node id, not even
  // 0xFFFFFFFF.
  return parent ? uint64_t{*parent} : ~uint64_t{0};
}

const uint32_t* telso_snapshot_order(TelsoSnapshot* handle, size_t* count) {
  Snapshot& s = telso::snapshot_of(handle);
  // Kept under its own flag, so asking for the key-view order does not build the document-order
  // list, nor the reverse.
  if (!s.key_view_order_ready) {
    s.key_view_order = telso::key_view_order(s.scene);
    s.key_view_order_ready = true;
  }
  *count = s.key_view_order.size();
  return s.key_view_order.empty() ? telso::kNoIds : s.key_view_order.data();
}

uint32_t telso_snapshot_role(const TelsoSnapshot* handle, uint32_t node) {
  // A node without a role reads as 0, the same as a node whose role is 0.
  return telso::node_role(telso::snapshot_of(handle).scene, node).value_or(0);
}

const uint8_t* telso_snapshot_name(TelsoSnapshot* handle, uint32_t node, size_t* length) {
  Snapshot& s = telso::snapshot_of(handle);
  // Stored in the snapshot so that the returned bytes outlive this call; the next name call
  // overwrites them.
  s.last_accessible_name = telso::accessible_name(s.scene, node);
  if (!s.last_accessible_name) {
    *length = 0;
    return nullptr;
  }
  return telso::text_out(*s.last_accessible_name, length);
}

const uint8_t* telso_snapshot_title(TelsoSnapshot* handle, size_t* length) {
  Snapshot& s = telso::snapshot_of(handle);
  const auto node = telso::window_title_node(s.scene, telso::all_of(s));
  const telso::SideRow* row =
      node ? telso::side_row(s.scene, telso::side::kDocumentTitle, *node) : nullptr;
  if (row == nullptr) {
    *length = 0;
    return nullptr;
  }
  *length = row->text.size();
  // A title that exists but is empty gives a pointer that is not null with length 0, which keeps
  // it apart from no title at all.
  return row->text.empty() ? telso::kNoBytes : reinterpret_cast<const uint8_t*>(row->text.data());
}

const uint8_t* telso_snapshot_text(const TelsoSnapshot* handle, uint32_t node, size_t* length) {
  return telso::row_text(telso::snapshot_of(handle), telso::side::kText, node, length);
}

const uint8_t* telso_snapshot_side_text(const TelsoSnapshot* handle, uint32_t table, uint32_t node,
                                        size_t* length) {
  // The text, label and title rows have readers of their own.
  const bool listed = telso::scene_text_field(table) && table != telso::side::kText &&
                      table != telso::side::kLabel && table != telso::side::kDocumentTitle;
  if (!listed) {
    *length = 0;
    return telso::kNoBytes;
  }
  return telso::row_text(telso::snapshot_of(handle), table, node, length);
}

const uint8_t* telso_snapshot_row(const TelsoSnapshot* handle, uint32_t table, uint32_t node) {
  // Entry rows are keyed by visit and not by node, so a node id cannot pick one out.
  if (table == telso::side::kEntry) return nullptr;
  const telso::SideRow* row = telso::side_row(telso::snapshot_of(handle).scene, table, node);
  return row == nullptr ? nullptr : row->record.data();
}

const uint8_t* telso_snapshot_font(const TelsoSnapshot* handle, uint32_t node) {
  return telso_snapshot_row(handle, telso::side::kFont, node);
}

float telso_snapshot_scroll_extent(const TelsoSnapshot* handle, uint32_t node, float* width,
                                   float* height) {
  const telso::ScrollExtent e = telso::scroll_extent(telso::snapshot_of(handle).scene, node);
  // Either output may be null when the host does not want it.
  if (width != nullptr) *width = e.width;
  if (height != nullptr) *height = e.height;
  return e.answer;
}

int telso_snapshot_accepts_target(const TelsoSnapshot* handle, uint32_t node, uint32_t generation) {
  const Snapshot& s = telso::snapshot_of(handle);
  // The snapshot's own revision is passed along, so the host supplies just the node and the
  // generation.
  return telso::snapshot_accepts_target(s.scene, s.scene.header.revision, node, generation) ? 1 : 0;
}

int telso_snapshot_inert(const TelsoSnapshot* handle, uint32_t node) {
  return telso::snapshot_inert(telso::snapshot_of(handle).scene, node) ? 1 : 0;
}

}  // extern "C"
