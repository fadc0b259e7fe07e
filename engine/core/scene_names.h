// SceneNames: between the host's 32-bit node numbers and the core's node
// identities. A node whose generation is 0 is published as index + 1; only
// recycled slots take a number above 65,536 from the shared overlay.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/directory.h"
#include "engine/core/shared_pool.h"
#include "support/result.h"

namespace telso {

inline constexpr std::uint32_t kDirectNumbers = 65536;
inline constexpr std::size_t kSceneNamePageLimit = 256;

struct SceneNameByIndex {
  std::uint32_t key = 0;  // the index
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::uint32_t number = 0;
};
struct SceneNameByNumber {
  std::uint32_t key = 0;  // the number
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
};

// A sorted table in pages shared between overlay copies; every key of a
// page is above every key of the page before.
template <typename E>
struct SceneNamePages {
  std::vector<std::shared_ptr<std::vector<E>>> pages;
};

struct SceneNameOverlay {
  SceneNamePages<SceneNameByIndex> by_index;
  SceneNamePages<SceneNameByNumber> by_number;
};

struct SceneNames {
  std::shared_ptr<const SceneNameOverlay> overlay;
  // Kept by the input code; re-numbering drops the old identity's entry.
  std::map<std::pair<std::uint32_t, std::uint32_t>, double> values;
};

// The published node table: a 16-ary radix tree over node indices, four
// levels deep, whose nodes are pool entries.
struct PublishedRecord {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::uint32_t number = 0;
};
struct PublishedTableNode {
  bool leaf = false;
  std::array<std::optional<PoolHandle<PublishedTableNode>>, 16> children;  // interior
  std::array<std::optional<PublishedRecord>, 16> records;                  // leaf
};
struct PublishedNodeTable {
  PoolRef<PublishedTableNode> pool;
  std::optional<PoolHandle<PublishedTableNode>> root;
};

// The assignments of one publication, in the order they were made.
struct PendingSceneNames {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> by_identity;
  std::vector<std::array<std::uint32_t, 3>> order;  // index, generation, number
};

std::optional<CoreId> scene_name_resolve(const SceneNameOverlay* overlay, std::uint32_t number);
std::optional<std::uint32_t> scene_name_at(const SceneNameOverlay* overlay, std::uint32_t index,
                                           std::uint32_t generation);

struct NumberLookup {
  bool found = false;
  std::uint32_t number = 0;
};
NumberLookup node_number_lookup(const PublishedNodeTable* table, std::uint32_t index,
                                std::uint32_t generation);

// A live identity for a number: direct numbers by arithmetic, the others
// through `numbers`; found only when the node table holds that identity.
std::optional<CoreId> resolve_node_number(const Directory<CoreId>& numbers,
                                          const PublishedNodeTable* table, std::uint32_t number);

support::Result<std::uint32_t, CoreStatus> scene_names_update(SceneNames& holder,
                                                              std::uint32_t index,
                                                              std::uint32_t generation,
                                                              std::uint32_t number);
support::Result<std::uint32_t, CoreStatus> scene_name_check(SceneNames& holder,
                                                            const PublishedNodeTable* table,
                                                            std::uint32_t index,
                                                            std::uint32_t generation);
support::Result<std::uint32_t, CoreStatus> scene_names_insert(const SceneNameOverlay* overlay,
                                                              const PublishedNodeTable* table,
                                                              PendingSceneNames& pending,
                                                              std::uint32_t index,
                                                              std::uint32_t generation);

}  // namespace telso
