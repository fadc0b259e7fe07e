/*
 * Takes layout inputs into the seam (viewport size, root font, root size, environment) and the
 * driver's results into its layout records. The setters share one order: enter the call, refuse
 * bad input, return early when nothing differs, log the old value, store the new one, then tell
 * whoever depends on it. A failure after the store leaves the new value in place with the old one
 * in the undo log, so logging has to come before each write. Failures found after `enter` go
 * through `settle`. Results come back through `CoreLayoutSink::report`, which logs a record only
 * when it really changes.
 */
#include "engine/core/layout_session/layout_handlers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/journal/undo_log.h"
#include "engine/core/layout_session/environment_checks.h"
#include "engine/core/store/restyle.h"
#include "engine/core/store/store_internal.h"
#include "engine/core/viewport.h"

namespace telso {
namespace {

bool finite_non_negative(float v) {
  return std::isfinite(v) && !(v < 0.0f);
}

// The first float takes the high half: 1.0 and 0.0 give 0x3F80000000000000. Bits are stored, not
// converted numbers, so an undo can bring back the exact value.
std::uint64_t pair_word(float a, float b) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(a)} << 32) | std::bit_cast<std::uint32_t>(b);
}

DeltaLog& log_of(CoreCallContext& ctx) {
  return ctx.core.demand.delta_log;
}

UndoEntry& append_undo(CoreCallContext& ctx, UndoKind kind) {
  UndoEntry& entry = log_of(ctx).undo.emplace_back();
  entry.kind = kind;
  return entry;
}

// May be null; each caller tests it and then works on the seam alone.
LayoutDriver* driver_of(CoreCallContext& ctx) {
  return ctx.core.layout.driver.get();
}

// Restyles each node in turn; the first failure is answered.
CoreStatus restyle_each(CoreCallContext& ctx, std::span<const CoreId> nodes,
                        std::span<const CoreId> except = {}) {
  for (const CoreId node : nodes) {
    // Lets a caller leave out nodes it has already restyled.
    if (std::find(except.begin(), except.end(), node) != except.end()) continue;
    const CoreStatus s = compute_node_styles(store_of(ctx), node, RestyleWalk{&ctx.core.seam});
    if (!is_success(s)) return s;
  }
  return CoreStatus::Success;
}

support::Result<std::vector<CoreId>, CoreStatus> dependants_of(EnvironmentRecord& env,
                                                               std::uint32_t mask) {
  // Without a registry no node counts as a dependant, which is not a failure.
  if (!env.dependants) return std::vector<CoreId>{};
  return env.dependants->dependants(mask);
}

SeamLayoutRecord* live_layout_record(LayoutSeam& seam, CoreId node) {
  SeamLayoutRecord* record = seam.record(node.index);
  // The generation must match too: a slot given to a newer node is live but does not belong to the
  // old id.
  if (!record || !record->live() || record->generation != node.generation) return nullptr;
  return record;
}

bool equal_bits(const void* a, const void* b, std::size_t n) {
  return std::memcmp(a, b, n) == 0;
}

bool same_insets(const MetricsInsets& a, const MetricsInsets& b) {
  if (a.tag != b.tag) return false;
  // Values matter only under tag 1, so equal tags of another kind are enough.
  if (a.tag != 1) return true;
  return std::equal(a.values, a.values + 4, b.values);
}

// Every field but the safe-area insets and the viewport, floats as floats.
bool same_block_rest(const EnvironmentMetrics& a, const EnvironmentMetrics& b) {
  const auto same_floats = [](const float* x, const float* y, std::size_t n) {
    return std::equal(x, x + n, y);
  };
  // The region is compared even when its flag bit is clear, so different numbers there count as a
  // change.
  if (a.region_flag != b.region_flag || !same_floats(a.region, b.region, 20)) return false;
  if (a.fold_posture != b.fold_posture || a.fold_columns != b.fold_columns ||
      a.fold_rows != b.fold_rows || !same_floats(a.fold_hinge, b.fold_hinge, 4) ||
      a.fold_segment_count != b.fold_segment_count) {
    return false;
  }
  // All four segments are compared, whatever the segment count says.
  for (std::size_t s = 0; s < 4; ++s) {
    const MetricsRect& x = a.fold_segments[s];
    const MetricsRect& y = b.fold_segments[s];
    if (x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height) return false;
  }
  if (a.keyboard_height != b.keyboard_height || a.keyboard_gap != b.keyboard_gap) return false;
  // Under a window tag of 2 both inset records are ignored. If just one side has that tag the
  // blocks differ; if both have it, leftover inset values do not matter.
  const bool a_insets = a.window_insets.tag != 2;
  if (a_insets != (b.window_insets.tag != 2)) return false;
  return !a_insets || (same_insets(a.window_insets, b.window_insets) &&
                       same_insets(a.screen_insets, b.screen_insets));
}

bool same_side_record(const NodeLayoutRecord& kept, const NodeLayoutRecord& next) {
  // Tag 2 ignores the side words, tag 1 compares their first 16 bytes, and any other tag compares
  // them all.
  if (kept.side_tag == 2) return next.side_tag == 2;
  if (kept.side_tag != next.side_tag) return false;
  if (kept.side_tag == 1) return equal_bits(kept.side_words, next.side_words, 4 * 4);
  return equal_bits(kept.side_words, next.side_words, sizeof kept.side_words);
}

float report_points(std::int32_t report_value) {
  // A report value of 96 gives 1.5.
  return static_cast<float>(report_value) / 64.0f;
}

}  // namespace

void journal_layout_record(DeltaLog& log, std::uint32_t index, const SeamLayoutRecord& record) {
  save_layout_record_change(log, index, record);
}

CoreStatus core_set_viewport_size(CoreCallContext& ctx, float width, float height) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  LayoutSeam& seam = ctx.core.seam;
  // Comes before the range check, so a session that keeps no viewport size answers success even
  // for NaN.
  if (!seam.environment || seam.environment->tracks_viewport == 0) return CoreStatus::Success;
  EnvironmentRecord& env = *seam.environment;
  if (!finite_non_negative(width) || !finite_non_negative(height)) {
    return settle(ctx, CoreStatus::OutOfBounds);
  }
  // Compared as floats: -0.0 against a stored 0.0 is no change and leaves no undo entry.
  if (env.viewport[0] == width && env.viewport[1] == height) return CoreStatus::Success;
  append_undo(ctx, UndoKind::EnvironmentViewport).payload[0] =
      pair_word(env.viewport[0], env.viewport[1]);
  env.viewport = {width, height};
  auto nodes = dependants_of(env, environment_change::kViewport);
  if (!nodes.ok()) return settle(ctx, nodes.error());
  return settle(ctx, restyle_each(ctx, nodes.value()));
}

CoreStatus core_set_root_font(CoreCallContext& ctx, std::span<const CoreId> nodes,
                              std::uint32_t font_a, std::uint32_t font_b) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  LayoutSeam& seam = ctx.core.seam;
  // The seam starts with both words 0, so setting 0 and 0 on a new one does nothing.
  if (seam.root_font[0] == font_a && seam.root_font[1] == font_b) return CoreStatus::Success;
  UndoEntry& undo = append_undo(ctx, UndoKind::RootFont);
  undo.payload[0] = seam.root_font[0];
  undo.payload[1] = seam.root_font[1];
  seam.root_font = {font_a, font_b};
  if (LayoutDriver* driver = driver_of(ctx)) {
    const StepAnswer answer = driver->set_root_font(font_a, font_b);
    // The driver's answer carries no status of its own.
    if (answer.failed) return settle(ctx, CoreStatus::InvalidPlan);
    seam.dirty = true;
  }
  // Clears the marks of all nodes, not just the ones passed in, and does so before any restyle.
  seam.clear_marks();
  if (const CoreStatus s = restyle_each(ctx, nodes); !is_success(s)) return settle(ctx, s);
  if (seam.environment) {
    auto listed = dependants_of(*seam.environment, environment_change::kRootFont);
    if (!listed.ok()) return settle(ctx, listed.error());
    // With A and B passed in and B and C listed, B is left out here and so is not restyled by both
    // calls.
    if (const CoreStatus s = restyle_each(ctx, listed.value(), nodes); !is_success(s)) {
      return settle(ctx, s);
    }
  }
  // Reached only when every restyle succeeded, so the hook does not hear of a font whose restyle
  // failed.
  if (seam.font_hook) seam.font_hook->root_font_changed(font_a, font_b);
  return CoreStatus::Success;
}

CoreStatus core_set_root_size(CoreCallContext& ctx, CoreId node, std::uint32_t width,
                              std::uint32_t height) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  // Keeps the casts to `int32_t` below from turning negative; the largest size allowed is
  // 2147483647.
  constexpr std::uint32_t kLimit = 1u << 31;
  if (width >= kLimit || height >= kLimit) return settle(ctx, CoreStatus::OutOfBounds);
  LayoutSeam& seam = ctx.core.seam;
  SeamLayoutRecord* record = live_layout_record(seam, node);
  if (!record) return settle(ctx, CoreStatus::StaleSlot);
  // Only a root has a size of its own, so a node with a parent is refused.
  if (record->parent) return settle(ctx, CoreStatus::TypeMismatch);
  if (record->root_width == width && record->root_height == height) return CoreStatus::Success;
  // Saves the record while it still holds the old size.
  journal_layout_record(log_of(ctx), node.index, *record);
  record->root_width = width;
  record->root_height = height;
  if (LayoutDriver* driver = driver_of(ctx)) {
    const CoreStatus s = driver->make_root(node, static_cast<std::int32_t>(width),
                                           static_cast<std::int32_t>(height));
    if (!is_success(s)) return settle(ctx, s);
  }
  seam.dirty = true;
  return CoreStatus::Success;
}

CoreStatus core_set_environment(CoreCallContext& ctx, const EnvironmentMetrics& record) {
  if (const CoreStatus s = enter(ctx); !is_success(s)) return s;
  // This check and the conversion below come before any write, so a record they refuse leaves the
  // seam and the undo log as they were.
  if (validate_environment(record)) return settle(ctx, CoreStatus::OutOfBounds);
  const std::array<float, 4> insets = {record.safe_area[0], record.safe_area[1],
                                       record.safe_area[2], record.safe_area[3]};
  const auto converted = scaled_length_64(insets);
  if (!converted) return settle(ctx, CoreStatus::OutOfBounds);
  LayoutSeam& seam = ctx.core.seam;
  if (!seam.environment) return settle(ctx, CoreStatus::InvalidPlan);
  EnvironmentRecord& env = *seam.environment;

  bool viewport_changed = false;
  if (env.tracks_viewport != 0) {
    const float w = record.viewport_width, h = record.viewport_height;
    if (!finite_non_negative(w) || !finite_non_negative(h)) {
      return settle(ctx, CoreStatus::OutOfBounds);
    }
    if (env.viewport[0] != w || env.viewport[1] != h) {
      append_undo(ctx, UndoKind::EnvironmentViewport).payload[0] =
          pair_word(env.viewport[0], env.viewport[1]);
      env.viewport = {w, h};
      viewport_changed = true;
    }
  }
  // The stored insets were accepted, so they convert.
  const auto stored = scaled_length_64(env.safe_area);
  std::uint32_t mask = viewport_changed ? environment_change::kViewport : 0;
  for (std::size_t k = 0; k < 4; ++k) {
    // Compares converted lengths, not floats, so insets that convert alike are no change. If only
    // inset 2 differs the mask is 4; with a viewport change as well it is 4 + 16 = 20.
    if (!stored || (*stored)[k] != (*converted)[k])
      mask |= environment_change::kSafeAreaInset0 << k;
  }
  const bool insets_changed = (mask & 0xF) != 0;
  // The first record has no block to compare with and always goes on. Later, a record that differs
  // only in the viewport still goes on, so that the block and the driver get the new size.
  if (!insets_changed && env.block && same_block_rest(*env.block, record)) {
    if (!viewport_changed) return CoreStatus::Success;
    mask = environment_change::kViewport;
  }
  std::vector<CoreId> listed;
  if (mask != 0) {
    auto answer = dependants_of(env, mask);
    // Stopping here leaves insets and block untouched; a viewport change is already stored, with
    // its undo entry.
    if (!answer.ok()) return settle(ctx, answer.error());
    listed = std::move(answer).value();
  }
  // When the converted insets are equal the old floats stay, so `safe_area` can differ slightly
  // from the copy inside the block.
  if (insets_changed) {
    UndoEntry& undo = append_undo(ctx, UndoKind::SafeAreaInsets);
    undo.payload[0] = pair_word(env.safe_area[0], env.safe_area[1]);
    undo.payload[1] = pair_word(env.safe_area[2], env.safe_area[3]);
    env.safe_area = insets;
  }
  UndoEntry& undo = append_undo(ctx, UndoKind::EnvironmentBlock);
  // Left null when there was no block, which sets that case apart from an old block to restore.
  if (env.block) undo.metrics = std::make_shared<const EnvironmentMetrics>(*env.block);
  env.block = record;
  if (LayoutDriver* driver = driver_of(ctx)) {
    const CoreStatus s = driver->set_environment(record);
    if (!is_success(s)) return settle(ctx, s);
  }
  seam.dirty = true;
  // A change in keyboard height alone leaves the mask 0 and the list empty: the driver gets the
  // record and layout turns dirty, but no node is restyled.
  return settle(ctx, restyle_each(ctx, listed));
}

CoreStatus CoreLayoutSink::report(const NodeLayoutRecord& result) {
  SeamLayoutRecord* record = live_layout_record(seam_, CoreId{result.index, result.generation});
  // A result for a node that is gone is dropped without failing the layout run.
  if (!record) return CoreStatus::Success;
  const NodeLayoutRecord& kept = record->last_result;
  const float points = report_points(result.report_value);
  const bool unchanged = kept.x == result.x && kept.y == result.y && kept.width == result.width &&
                         kept.height == result.height &&
                         kept.first_baseline == result.first_baseline &&
                         kept.placed == result.placed && same_side_record(kept, result) &&
                         std::bit_cast<std::uint32_t>(report_points(kept.report_value)) ==
                             std::bit_cast<std::uint32_t>(points);
  if (unchanged) return CoreStatus::Success;
  // Must come before the assignment, which also overwrites what `kept` refers to.
  journal_layout_record(log_, result.index, *record);
  record->last_result = result;
  return CoreStatus::Success;
}

std::array<float, 4> node_placement_rect(const NodeLayoutRecord& placement) {
  // Stored numbers are 1/64 units: an `x` of 160 gives 2.5.
  return {static_cast<float>(placement.x) / 64.0f, static_cast<float>(placement.y) / 64.0f,
          static_cast<float>(placement.width) / 64.0f,
          static_cast<float>(placement.height) / 64.0f};
}

}  // namespace telso
