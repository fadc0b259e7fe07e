// CoreHost: the session's host record: plan-level state the turns read and
// write (slots, clocks, queued writes, commands, geometry answers, the data
// book, the list forest). The core state reaches it through its host
// context; it is a record of its own, apart from the session record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-data/facts.h"
#include "engine/core-data/slot_writes.h"
#include "engine/core-plan/geometry_book.h"
#include "engine/core-plan/list_forest.h"
#include "engine/core-plan/live_time.h"
#include "engine/core-plan/split_view.h"
#include "engine/core-plan/timers.h"
#include "engine/core-plan/turn_output.h"
#include "engine/core/borrow_cell.h"
#include "engine/core/core_status.h"
#include "engine/core/core_state.h"
#include "engine/core/type_tag.h"
#include "plan/plan.h"
#include "plan/tables.h"
#include "plan/value.h"
#include "route/router.h"

namespace telso {

// A write the host queued for the next turn; every turn body takes the
// queued writes in with its own input.
struct QueuedSlotWrite {
  std::uint32_t slot = 0;
  Value value;
};

// What an action run through the actions feature hands back.
struct ActionRun {
  bool finished = false;  // anything else fails the turn
  std::vector<QueuedSlotWrite> slot_writes;
  std::vector<std::string> texts;
};

// An optional object of the application that runs some plan actions in
// place of their code, and is told when each turn ends.
class ActionsFeature {
 public:
  virtual ~ActionsFeature() = default;
  virtual bool handles_action(std::uint32_t action) = 0;
  // `slots` is the slot snapshot: the slot values with the queued writes
  // laid over them.
  virtual ActionRun run_action(const Plan& plan, std::uint32_t action, CodeRange code,
                               const std::vector<Value>& slots) = 0;
  virtual void end_of_turn(bool failed) = 0;
};

// Told the new value of each committed slot that native views observe.
class NativeSlotObserver {
 public:
  virtual ~NativeSlotObserver() = default;
  virtual void slot_changed(const Plan& plan, std::uint32_t slot, const Value& value) = 0;
};

// Told, after every settle turn, whether it failed.
class TurnObserver {
 public:
  virtual ~TurnObserver() = default;
  virtual void turn_finished(bool failed) = 0;
};

// Told each committed slot whose plan row asks for persistence.
class SlotPersistenceHook {
 public:
  virtual ~SlotPersistenceHook() = default;
  virtual void slot_committed(const Plan& plan, std::uint32_t slot, const Value& value) = 0;
};

// Where the host's current facts come from; none when it has none to give.
class HostFactsSource {
 public:
  virtual ~HostFactsSource() = default;
  virtual std::optional<HostFacts> current_facts() = 0;
};

// One entry of the derive table: what a derive reads.
struct DeriveEntry {
  enum class Kind : std::int8_t { None = -1, BookMember = 1, SlotAlias = 2 };
  Kind kind = Kind::None;
  std::uint32_t slot = 0;
};

// Slot writes logged while the log is on: slot and a 64-bit word each.
struct WriteLog {
  bool on = false;
  std::uint32_t count = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> writes;
};

struct RouteGuard {
  std::uint32_t route = 0;
  std::vector<std::string> required_keys;
  CodeRange code;
  std::string redirect;
};

struct CoreHost;

// What the plan state settles after every successful turn body, after the
// body's own work (live time texts and their deadlines); the composition
// gives it. A status other than 255 fails the turn.
class PlanSettlement {
 public:
  virtual ~PlanSettlement() = default;
  virtual CoreStatus settle_after_body(CoreCallContext& context, CoreHost& host,
                                       double clock) = 0;
};

struct CoreHost final : Typed {
  TypeTag type_tag() const override { return TypeTag::of<CoreHost>(); }

  // The time plan code reads for the current input; the turn clock; the
  // clock as of the last settled turn.
  std::optional<double> event_clock;
  double current_clock = 0;
  double settled_clock = 0;

  std::vector<Value> slots;
  // Writes the host queued for the next turn, in order.
  std::vector<QueuedSlotWrite> queued_slot_writes;
  // Commands plan code issued, waiting for the session to carry them out.
  std::vector<PlanCommand> pending_commands;

  // Answers to geometry questions, by element key: {x, y, width, height}.
  std::map<std::string, std::array<double, 4>> element_frames;
  std::map<std::string, std::array<double, 4>> element_measures;
  bool geometry_requested = false;

  // Set by router changes; read and cleared when the session opens a window
  // for the new location. The same flag asks for a fence request.
  bool router_changed = false;
  bool user_activation = false;
  bool native_dialogs = false;

  std::unique_ptr<DataBook> data_book;
  // Where the plan's slots hold each resource's value, loading, failed and
  // book flags (and the error slots below the page base); none when the
  // plan places no resource slots, and plan code reads resources through
  // the book alone.
  std::optional<DataSlotLayout> data_slots;
  ListForestCell list_forest;

  // Derives: what each reads, and the values cached by derive index.
  std::vector<DeriveEntry> derive_table;
  std::map<std::uint32_t, Value> derive_cache;
  WriteLog write_log;

  std::optional<RouterState> router;
  std::vector<RouteGuard> guards;

  // Absent when the plan declares no geometry resources.
  std::optional<GeometryBook> geometry_book;
  // Nodes native containers present, by (index, generation).
  std::map<std::pair<std::uint32_t, std::uint32_t>, NativeHostEntry> native_hosts;

  std::vector<TimerSlot> timers;
  LiveTimeEntries live_time;
  LiveTimeEnvironment live_environment;

  std::vector<std::uint32_t> open_dialogs;
  std::vector<std::string> post_messages;
  bool stop_propagation = false;
  bool dialog_tracking = false;
  std::vector<std::uint32_t> updated_resources;
  bool in_handler = false;
  std::uint32_t current_action = 0;
  std::uint32_t read_marks = 0;
  // While off, due mutation work is refused and delivery runs no scheduled
  // work.
  bool scheduled_work = true;

  // The split-view settlement's overrides, frames and presented entries.
  SplitState splits;

  // Optional objects of the application; each is borrowed for a call.
  BorrowCell<std::unique_ptr<ActionsFeature>> actions;
  std::unique_ptr<NativeSlotObserver> native_slot_observer;
  BorrowCell<std::unique_ptr<TurnObserver>> turn_observer;
  std::unique_ptr<SlotPersistenceHook> slot_persistence;
  std::unique_ptr<HostFactsSource> host_facts_source;
  // None: the turn bodies settle nothing after their work.
  std::unique_ptr<PlanSettlement> plan_settlement;
};

inline CoreHost* downcast_core_host(CoreState& core) {
  return downcast<CoreHost>(core.host_context.get());
}

}  // namespace telso
