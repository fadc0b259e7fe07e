/*
 * Brings each live entry's text, layout reservation and deadline up to date with the session
 * clock, and applies attribute changes to the entries. A pass turns the clock into wall time,
 * formats the text, rebuilds the reservation only when its key differs, then writes the text only
 * when it differs from the last one written. The entry carries this memory between passes.
 * update_live_entry only edits kind and time; the new text appears at the next eval_live_time.
 */
#include "engine/core-plan/live/live_time_eval.h"

#include <bit>
#include <cmath>

#include "engine/core-plan/live/live_text.h"

namespace telso {
namespace {

void key_part(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key += part;
}

// The bit pattern keeps numbers exact, where decimal formatting could make two close values share
// a key.
void key_part(std::string& key, double number) {
  key += std::to_string(std::bit_cast<std::uint64_t>(number));
  key += ';';
}

// Every part length-prefixed or terminated, so that one base key is never a
// prefix of another's.
std::string base_key(const LiveTextRecord& record, const LiveTimeEnvironment& environment) {
  std::string key;
  key_part(key, record.time);
  key_part(key, record.kind);
  key_part(key, environment.locale);
  key_part(key, environment.time_zone);
  key_part(key, environment.zone_offset);
  key_part(key, environment.wall_clock_offset);
  key += '#';
  return key;
}

}  // namespace

// Entries run in map order, and the first failing status ends the pass, leaving later entries as
// they were.
CoreStatus eval_live_time(LiveTimeEntries& entries, const LiveTimeEnvironment& environment,
                          LiveTimeNodes& nodes, double clock) {
  for (auto& [node, entry] : entries) {
    // The node keeps its last written text; only the deadline goes, so no further change is
    // announced.
    if (!entry.time || !live_time_in_range(*entry.time)) {
      entry.deadline.reset();
      continue;
    }
    const double wall = clock + environment.wall_clock_offset;
    LiveTextRecord record;
    // The views in the record point into the entry and the environment, so neither string may
    // change while the record is in use.
    record.kind = entry.kind ? std::string_view(*entry.kind) : kDefaultLiveKind;
    record.locale = environment.locale;
    record.zone = environment.time_zone;
    record.time = *entry.time;
    record.zone_offset = environment.zone_offset;
    // Relative texts use the minute grid of their time, the same now that live_deadline compares
    // with.
    record.now = record.kind == "relative" ? relative_grid_now(record.time, wall) : wall;
    const auto text = format_live_text(record);
    if (!text) {
      entry.deadline.reset();
      continue;
    }

    const std::string base = base_key(record, environment);
    const std::uint32_t hours = live_hour_digits(record.kind, record.time, wall);
    // A new base key restarts the hour digits from the present distance. Under the same base they
    // only grow, and only for timers, so a timer's reservation does not narrow while it runs.
    if (!entry.key.starts_with(base)) entry.hour_digits = hours;
    if (record.kind == "timer" && hours > entry.hour_digits) entry.hour_digits = hours;
    const std::string key = base + std::to_string(entry.hour_digits);
    if (key != entry.key) {
      entry.reservation = live_reservation(record, *text, entry.hour_digits);
      entry.key = key;
      if (nodes.measures_content(node)) {
        const CoreStatus status = nodes.set_content(node, entry.reservation);
        if (!is_success(status)) return status;
        nodes.mark_layout_dirty();
      }
    }

    entry.deadline = live_deadline(record, clock, wall);

    // last_text is stored after the write succeeds, so a failed write is tried again in the next
    // pass.
    if (*text != entry.last_text) {
      const CoreStatus status = nodes.write_node_text(node, *text);
      if (!is_success(status)) return status;
      nodes.note_changed_node(node);
      entry.last_text = *text;
    }
  }
  return CoreStatus::Success;
}

bool update_live_entry(LiveTimeEntries& entries, LiveNode node, const LiveAttribute& change) {
  if (std::holds_alternative<LiveRemoval>(change)) return entries.erase(node) > 0;
  // A new entry counts as a change even when the attribute it receives is absent, which is why
  // both comparisons below also test created.
  const auto [at, created] = entries.try_emplace(node);
  LiveTimeEntry& entry = at->second;
  if (const auto* kind = std::get_if<LiveKindChange>(&change)) {
    if (!created && entry.kind == kind->kind) return false;
    entry.kind = kind->kind;
    return true;
  }
  const auto& time = std::get<LiveTimeChange>(change).time;
  // Bit equality, so that a NaN that stays NaN is no change.
  const bool same =
      entry.time.has_value() == time.has_value() &&
      (!time || std::bit_cast<std::uint64_t>(*entry.time) == std::bit_cast<std::uint64_t>(*time));
  if (!created && same) return false;
  entry.time = time;
  return true;
}

}  // namespace telso
