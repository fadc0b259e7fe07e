// The answer of a list region's item step (which items the region code shows
// already, as one kept run, and which are new, each with a key text unique
// among the keys in use) and ListItemsHost, the questions the step asks the
// region code about the items it shows now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/value.h"

namespace telso {

struct NewListItem {
  std::uint64_t position = 0;  // in the new list
  std::string key_text;
  Value key;
  Value item;
  std::uint64_t cost = 0;  // the key's text length plus 24
  std::uint8_t fresh = 0;  // 1: the key's evaluation looked at nothing but its own item
};

struct KeptItemRun {
  std::uint64_t old_start = 0;  // the host's position of the first kept item
  std::uint64_t new_start = 0;
  std::uint64_t count = 0;
  friend bool operator==(const KeptItemRun&, const KeptItemRun&) = default;
};

struct ListItemsUpdate {
  std::vector<NewListItem> new_items;  // in list order
  // One run when the update was found from the host's items; none after a
  // full pass.
  std::optional<std::vector<KeptItemRun>> kept_runs;
  std::uint64_t item_count = 0;
};

// Implemented by the region code for the items one list region shows.
class ListItemsHost {
 public:
  enum class Op : std::uint8_t {
    KeyForItem = 0,
    MeasureItem,
    KeyTextAt,
    KnownCount,
    KnowsKey,
  };
  static constexpr int kOperationCount = 5;

  virtual ~ListItemsHost() = default;
  // The key text the host gives the item at `position` with this key.
  virtual std::optional<std::string> key_for_item(std::uint64_t position, const Value& key) = 0;
  // The item's size, answered only when the host's item at that position is this item.
  virtual std::optional<std::uint64_t> measure_item(std::uint64_t host_position,
                                                    const Value& item) = 0;
  virtual std::string key_text_at(std::uint64_t host_position) = 0;
  // How many items the host shows for the region.
  virtual std::optional<std::uint64_t> known_count(const Value& list) = 0;
  virtual bool knows_key(std::string_view key_text) = 0;
};
static_assert(static_cast<int>(ListItemsHost::Op::KnowsKey) + 1 == ListItemsHost::kOperationCount);

}  // namespace telso
