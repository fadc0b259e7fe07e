// The item step of a list region: evaluates the list and its keys and tells
// the region code which items it shows already (one kept run, found from
// the items it shows) and which are new, each with a key text unique among
// the keys in use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/core-eval/code_runner.h"
#include "engine/core-regions/list_items.h"

namespace telso {

// One region row, linked: its list body and, for a list region, its key.
struct RegionEntry {
  LinkedCode first;
  std::optional<LinkedCode> key;
  std::span<const std::uint8_t> key_code;  // the key's plan bytecode, in the plan's code pool
  bool unwrap_options = false;             // flag bit 0: the list may come wrapped in optionals
};

// Running totals of measured sizes and key costs stop past this many bytes.
inline constexpr std::uint64_t kListItemsBudget = 64ull * 1024 * 1024;

// Whether a key body reads nothing but its item and constants, through
// instructions and builtins that answer the same for the same item.
bool key_body_is_pure(std::span<const std::uint8_t> key_code);

// Errors are the region's: a Reader of the Region `region`, unless already a
// Reader or a SlotValue.
support::Result<ListItemsUpdate, EvalError> region_list_items(const RegionEntry& entry,
                                                              const Plan& plan,
                                                              std::uint32_t region, EvalHost& state,
                                                              ListItemsHost& host,
                                                              CodeRunner& runner);

}  // namespace telso
