// Readers for region templates, component uses and handlers: structural
// parents across regions and components, a node's handler for an event, and
// the small text and value services of every turn.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"
#include "support/result.h"

namespace telso {

// The (parent node, arm) pair that node, region and component use rows carry.
struct Site {
  std::optional<uint32_t> parent;
  std::optional<uint32_t> arm;
};
inline Site site_of(const NodeRow& row) {
  return {row.parent, row.arm};
}

// The structural parent node of a site, across region arms and component uses.
std::optional<uint32_t> resolve_component_arm(const Plan& plan, Site site);

// Target keys compare by their first half, then the second.
using TargetKey = std::pair<uint32_t, uint32_t>;

struct HandlerMatch {
  enum class Status : uint8_t { Found = 255, UnknownTarget = 26, NoHandler = 27 };
  Status status = Status::NoHandler;
  uint32_t action = 0;
  uint32_t args_start = 0;
  uint32_t args_count = 0;
  uint8_t event = 0;
  TargetKey target{0, 0};
};

// The node's first handler for `event`; the node is `given_node` when
// `use_given_node` is set, else the target's entry in `targets`.
HandlerMatch node_event_handler(const Plan& plan, TargetKey target, bool use_given_node,
                                uint32_t given_node, uint8_t event,
                                const std::map<TargetKey, uint32_t>& targets);

// Whether a body reads nothing but constants and the row's own item.
bool body_reads_only_item(std::span<const uint8_t> body);

// Why a value cannot be a row key: kind 21 (a non-finite number) or kind 6
// (a type mismatch on operation 0x28), at the previous instruction's source offset.
struct KeyTextError {
  uint8_t kind = 6;
  uint8_t operation = 0x28;
  uint32_t source_offset = 0;
};
// "n:<number>", "b:true"/"b:false" or "s:<text>".
support::Result<std::string, KeyTextError> value_key_text(const Value& value,
                                                          uint32_t previous_source_offset);

// Texts i = next .. end of a source; "d<digits>:<rest>" texts go to `numbered`.
struct TextSource {
  size_t next = 0;
  size_t end = 0;
  std::function<std::string_view(size_t)> text;
};
std::optional<std::string> next_unnumbered_text(
    TextSource& source, std::vector<std::pair<uint64_t, std::string>>& numbered);

// Removes later duplicates, keeping the order of the rest.
void dedup_texts(std::vector<std::string>& texts);

// The record of an input event: four bools from flag bits 0..3, then two numbers.
Value input_detail_record(uint32_t flags, double first, double second);

}  // namespace telso
