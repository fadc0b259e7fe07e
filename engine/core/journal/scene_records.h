// The records the commit of a turn publishes: a node's record and presence
// in the scene delta's columns, its placement and child order in the
// scene's tries, and the typed objects that change records and handle pairs
// hold.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core-layout/environment_metrics.h"
#include "engine/core/core_id.h"
#include "engine/core/journal/text_run_style.h"
#include "engine/core/scene_delta/scene_delta_styles.h"
#include "engine/core/splices/child_rope.h"
#include "engine/core/type_tag.h"

namespace telso {

// A node's style extras as its handle pair holds them.
struct NodeExtras final : Typed {
  ExtrasHandle handle;
  explicit NodeExtras(ExtrasHandle h) : handle(std::move(h)) {}
  TypeTag type_tag() const override { return TypeTag::of<NodeExtras>(); }
};

// The presentation change a change record of kinds 0-7 and 10 carries.
struct StyleChangeRecord final : Typed {
  StyleChange change;
  explicit StyleChangeRecord(StyleChange c) : change(std::move(c)) {}
  TypeTag type_tag() const override { return TypeTag::of<StyleChangeRecord>(); }
};

// Two extras objects name the same record when both are absent or their
// handles name one pool entry.
inline bool same_extras(const std::shared_ptr<const Typed>& a,
                        const std::shared_ptr<const Typed>& b) {
  if (a == b) return true;
  const auto* x = downcast<NodeExtras>(a.get());
  const auto* y = downcast<NodeExtras>(b.get());
  if (x == nullptr || y == nullptr) return false;
  return x->handle.pool() == y->handle.pool() && x->handle.index() == y->handle.index();
}

// The published record of one node: its identity, its two handles and its
// text-run attributes (none for a node without a computed style or a live
// layout record).
struct SceneNodeRecord {
  CoreId id;
  std::shared_ptr<const Typed> primary;
  std::shared_ptr<const Typed> extras;
  std::optional<TextRunStyle> run;
  friend bool operator==(const SceneNodeRecord& a, const SceneNodeRecord& b) {
    return a.id == b.id && a.primary == b.primary && same_extras(a.extras, b.extras) &&
           a.run == b.run;
  }
};

// The node of this index is present, with this generation.
struct ScenePresence {
  CoreId id;
  friend bool operator==(const ScenePresence&, const ScenePresence&) = default;
};

// A node's entry in a keyed child list and the number of rows it stands for.
struct KeyedEntryRecord {
  CoreId id;
  std::uint32_t count = 0;
  friend bool operator==(const KeyedEntryRecord&, const KeyedEntryRecord&) = default;
};

// A node's placement as the layout last reported it.
struct ScenePlacement final : Typed {
  CoreId id;
  NodeLayoutRecord layout;
  TypeTag type_tag() const override { return TypeTag::of<ScenePlacement>(); }
};

// A node's child order: the id rope of its children.
struct SceneChildOrder final : Typed {
  Rope ids;
  explicit SceneChildOrder(Rope r) : ids(std::move(r)) {}
  TypeTag type_tag() const override { return TypeTag::of<SceneChildOrder>(); }
};

// Placement fields compared as publication reads them.
bool placements_equal(const NodeLayoutRecord& a, const NodeLayoutRecord& b);

}  // namespace telso
