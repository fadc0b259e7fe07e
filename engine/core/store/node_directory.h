// A node's directory record: what the plan made the node from, read by the
// rows rebuild, the input handlers and the native property writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/store/core_store.h"

namespace telso {

// The live node's directory record, or none.
const NodeDirectoryRecord* node_directory_record(const CoreStoreParts& store, CoreId node);

// The number the node's directory record holds, when its kind is above 5
// and it carries one.
std::optional<std::uint32_t> node_record_index(const CoreStoreParts& store, CoreId node);

// A native view's kind and number: present only for a directory record of a
// kind above 5 whose native flag is 1.
struct NativeViewIndex {
  bool present = false;
  std::uint32_t view_kind = 0;
  std::uint32_t number = 0;
  friend bool operator==(const NativeViewIndex&, const NativeViewIndex&) = default;
};
NativeViewIndex node_record_index_2(const CoreStoreParts& store, CoreId node);

// Gives a live node its directory record, or removes it (none), journalled
// with the node record. 31 for a node that is not live; sticky status and
// the demand-phase rule as every node write.
CoreStatus set_node_directory_record(CoreCallContext& ctx, CoreId node,
                                     std::optional<NodeDirectoryRecord> record);

// The node's entry in the store's named directory: its text-content flag
// set or cleared, or its name given (none removes it). An entry left by an
// earlier node of the same index is replaced. Journalled with the keyed
// snapshot.
CoreStatus set_node_text_flag(CoreStoreParts& store, CoreId node, bool present);
CoreStatus set_node_name(CoreStoreParts& store, CoreId node, std::optional<std::string_view> name);

}  // namespace telso
