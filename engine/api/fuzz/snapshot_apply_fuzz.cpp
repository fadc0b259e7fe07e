// Revisions read from arbitrary bytes and applied in turn to one snapshot:
// every apply either refuses with a text and leaves the held scene exactly
// as it was, or leaves a scene that keeps its invariants (one forest, rows of
// held nodes only, an entry index that follows from the Entry rows) and whose
// readers agree with each other (children pointing back at their parents,
// every listed node held).
//
// Input: revisions back to back, each a 48-byte header, a table count byte,
// then per table its id byte, a 16-bit little-endian record count and the
// records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include "engine/api/telso.h"
#include "engine/api/telso_engine.h"
#include "engine/core-engine/snapshot.h"
#include "scene/scene_reading.h"
#include "scene/testing/held_scene_audit.h"
#include "support/check.h"

namespace {

struct Reader {
  const uint8_t* at;
  size_t left;
  bool take(void* out, size_t n) {
    if (n > left) return false;
    std::memcpy(out, at, n);
    at += n;
    left -= n;
    return true;
  }
};

bool read_revision(Reader& in, telso::Revision& r) {
  uint8_t tables = 0;
  if (!in.take(&r.header, sizeof r.header) || !in.take(&tables, 1)) return false;
  for (uint8_t i = 0; i < tables; ++i) {
    uint8_t id = 0;
    uint16_t count = 0;
    if (!in.take(&id, 1) || !in.take(&count, 2)) return false;
    const auto slot = telso::scene_table_slot(id);
    const auto size = telso::scene_record_size(id);
    if (!slot || !size || *size * count > in.left) return false;
    telso::Revision::Rows& rows = r.tables[*slot];
    rows.bytes.assign(in.at, in.at + *size * count);
    rows.count = count;
    in.at += *size * count;
    in.left -= *size * count;
  }
  return true;
}

void check_readers(TelsoSnapshot* s) {
  size_t count = 0;
  const uint32_t* all = telso_snapshot_all(s, &count);
  std::set<uint32_t> seen(all, all + count);
  support::expect(seen.size() == count, "each node listed once");
  // Each node's questions walk its subtree or the list: a few hundred nodes
  // keep an input's time bounded.
  for (size_t i = 0; i < count && i < 256; ++i) {
    const uint32_t n = all[i];
    support::expect(telso_snapshot_node(s, n) != nullptr, "listed nodes are held");
    support::expect(telso_snapshot_place(s, n) == static_cast<int64_t>(i), "place matches list");
    size_t children = 0;
    const uint32_t* c = telso_snapshot_children(s, n, &children);
    support::expect(c != nullptr, "children never null");
    for (size_t k = 0; k < children; ++k)
      support::expect(telso_snapshot_parent(s, c[k]) == n, "children point back at parent");
    size_t length = 0;
    telso_snapshot_name(s, n, &length);
    telso_snapshot_text(s, n, &length);
    telso_snapshot_role(s, n);
    telso_snapshot_inert(s, n);
    telso_snapshot_accepts_target(s, n, telso_snapshot_node(s, n)->generation);
    float w = 0, h = 0;
    telso_snapshot_scroll_extent(s, n, &w, &h);
  }
  size_t length = 0;
  telso_snapshot_order(s, &count);
  telso_snapshot_title(s, &length);
  telso_snapshot_entries(s, &count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TelsoSnapshot* s = telso_snapshot_create();
  Reader in{data, size};
  for (int applied = 0; applied < 4; ++applied) {
    telso::Revision r;
    if (!read_revision(in, r)) break;
    TelsoRevision* handle = telso::to_handle(std::move(r));
    const telso::HeldScene& scene = reinterpret_cast<telso::Snapshot*>(s)->scene;
    const telso::HeldScene before = scene;
    if (telso_snapshot_apply(s, handle) == 0) {
      size_t length = 0;
      telso_snapshot_error(s, &length);
      support::expect(length > 0, "a refusal names its reason");
      support::expect(telso::held_scenes_equal(scene, before), "a refusal changes nothing");
    } else {
      const auto audit = telso::audit_held_scene(scene);
      support::expect(audit.ok(), "an accepted revision leaves a consistent held scene");
    }
    telso_revision_release(handle);
    check_readers(s);
  }
  telso_snapshot_free(s);
  return 0;
}
