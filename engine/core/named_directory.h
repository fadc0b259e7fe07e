// NamedDirectory: the names given to scene nodes, by node index and by the
// FNV-1a hash of the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/core_status.h"
#include "engine/core/directory.h"
#include "engine/core/shared_text.h"

namespace telso {

struct NamedEntry {
  std::optional<SharedText> name;
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  std::uint8_t flag = 0;
};

struct NameMember {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
};

// One distinct name of a hash's collision list, with the nodes that carry it.
struct NamedCollision {
  SharedText name;
  Directory<NameMember> members;
};

struct NamedDirectory {
  Directory<NamedEntry> by_index;
  Directory<std::vector<NamedCollision>> by_name;
};

// Sets the flag of node (index, generation), creating its entry; StaleBase
// when the index's entry belongs to another generation.
CoreStatus directory_insert(NamedDirectory& named, std::uint32_t index, std::uint32_t generation,
                            std::uint8_t flag);

// Gives node (index, generation) a name, or removes it (nullopt). The node
// must already have its entry, else StaleBase and nothing changes.
CoreStatus directory_set_name(NamedDirectory& named, std::uint32_t index, std::uint32_t generation,
                              std::optional<std::string_view> name);

// The collision-list entry of a name, or nullptr.
const NamedCollision* directory_find_name(const NamedDirectory& named, std::string_view name);

}  // namespace telso
