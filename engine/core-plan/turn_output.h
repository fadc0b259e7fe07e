// TurnOutput: what a committed turn hands back to its caller, who applies it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core-data/prepared_work.h"
#include "engine/core-plan/turn_error.h"
#include "plan/value.h"

namespace telso {

struct RegionChange {
  enum class Tag : std::int64_t { None = -1, OuterReplaced = 0, KeptChanged = 1 };
  Tag tag = Tag::None;
  // The new outer region state or the kept region's update; its layout
  // belongs to the region code.
  std::shared_ptr<const void> payload;
};

struct PlanCommand {
  std::string name;
  std::vector<Value> arguments;
};

struct TimerRearm {
  std::uint32_t timer = 0;
  double due = 0;
};

struct TurnTail {
  std::vector<PlanCommand> commands;  // in issue order
  std::vector<TimerRearm> timer_rearms;
  std::optional<double> live_time;
  bool empty() const { return commands.empty() && timer_rearms.empty() && !live_time; }
};

struct TurnOutput {
  RegionChange region;
  std::vector<std::string> emitted_texts;  // first occurrence kept
  std::map<std::uint32_t, Value> slot_writes;
  std::map<std::uint32_t, std::set<std::uint32_t>> binding_read_sets;
  std::map<std::uint32_t, std::shared_ptr<const std::set<std::uint32_t>>> slot_dependents;
  // Two references the turn took from its closure; the caller puts them back.
  std::shared_ptr<void> shared_first;
  std::shared_ptr<void> shared_second;
  std::uint64_t settled_bindings = 0;
  std::unique_ptr<PreparedWork> prepared_work;
  std::uint64_t prepared_companion = 0;
  std::unique_ptr<TurnTail> tail;            // none when every part is empty
  std::vector<std::uint32_t> changed_slots;  // ascending
  // A refusal the turn's work met and reported while the turn itself
  // committed; a delivery grades it into its status.
  std::optional<TurnError> reported_refusal;
};

}  // namespace telso
