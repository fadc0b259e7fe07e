/*
 * Decodes a fold from bytes or copies it out of a metrics record, and checks folds and whole
 * records against fixed rules. Decoding tests only the length, so a decoded fold still has to pass
 * `validate_viewport_fold`. The record check runs its own rules first and ends with that same fold
 * check, so both sources meet the same fold rules. Nothing here keeps state.
 */
#include "engine/core/layout_session/environment_checks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telso {
namespace {

// Negative zero is not negative.
bool finite_non_negative(float v) {
  // NaN would pass the second test, since it compares false with everything; `isfinite` is what
  // refuses it.
  return std::isfinite(v) && !(v < 0.0f);
}

template <std::size_t N>
bool all_finite_non_negative(const float (&values)[N]) {
  return std::all_of(values, values + N, finite_non_negative);
}

// Insets of the window or the screen: present values at most 2^25 points.
bool inset_record_valid(const MetricsInsets& insets) {
  // With any tag but 1 the values are not looked at, so they may hold any bits.
  if (insets.tag != 1) return true;
  return std::all_of(insets.values, insets.values + 4,
                     [](float v) { return finite_non_negative(v) && v <= 33554432.0f; });
}

float read_f32(std::span<const std::uint8_t> bytes, std::size_t at) {
  float v;
  // Copied because `at` need not be aligned for a float. The caller must have checked that four
  // bytes are there; they are read in the machine's own byte order.
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

std::optional<ViewportFold> viewport_fold_from_bytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kHeader = 24;
  constexpr std::size_t kSegment = 16;
  if (bytes.size() < kHeader) return std::nullopt;
  ViewportFold fold;
  fold.posture = bytes[0];
  fold.columns = bytes[1];
  fold.rows = bytes[2];
  for (std::size_t i = 0; i < 4; ++i) fold.hinge[i] = read_f32(bytes, 4 + 4 * i);
  fold.segment_count = bytes[20];
  // Caps only what is read. A count of 200 reads four segments but stays 200 in the fold, and
  // validation then refuses it because no allowed grid has 200 cells.
  const std::size_t segments = std::min<std::size_t>(fold.segment_count, 4);
  // A count of 2 needs 24 + 2 * 16 = 56 bytes; longer input is accepted and the rest ignored.
  if (bytes.size() < kHeader + segments * kSegment) return std::nullopt;
  for (std::size_t s = 0; s < segments; ++s) {
    const std::size_t at = kHeader + s * kSegment;
    fold.segments[s] = {read_f32(bytes, at), read_f32(bytes, at + 4), read_f32(bytes, at + 8),
                        read_f32(bytes, at + 12)};
  }
  return fold;
}

ViewportFold viewport_fold_of(const EnvironmentMetrics& m) {
  ViewportFold fold;
  fold.posture = m.fold_posture;
  fold.columns = m.fold_columns;
  fold.rows = m.fold_rows;
  std::copy(m.fold_hinge, m.fold_hinge + 4, fold.hinge.begin());
  fold.segment_count = m.fold_segment_count;
  std::copy(m.fold_segments, m.fold_segments + 4, fold.segments.begin());
  return fold;
}

std::optional<std::string_view> validate_viewport_fold(const ViewportFold& fold) {
  if (fold.posture > 1) return "viewport fold posture must be 0 (continuous) or 1 (folded)";
  if (fold.columns < 1 || fold.rows < 1) {
    return "viewport fold cols and rows must each be at least 1";
  }
  // Multiplied as unsigned, so 255 x 255 gives 65025 and cannot wrap to a small count. Both
  // factors are at least 1 by now, so `cells` is never 0.
  const unsigned cells = unsigned{fold.columns} * fold.rows;
  if (cells > 4) return "viewport fold grid exceeds maximum 4 segments";
  if (cells == 1 && fold.segment_count != 0) return "1x1 viewport fold must carry 0 segments";
  if (cells != 1 && fold.segment_count != cells) {
    return "viewport fold segment_count must equal cols * rows";
  }
  // Numbers 0 and 2 of the hinge may be negative; numbers 1 and 3 may not.
  if (!std::isfinite(fold.hinge[0]) || !std::isfinite(fold.hinge[2]) ||
      !finite_non_negative(fold.hinge[1]) || !finite_non_negative(fold.hinge[3])) {
    return "viewport fold hinge coordinates must be finite and non-negative";
  }
  // A 1 x 1 grid carries no segments.
  const unsigned used = cells == 1 ? 0 : cells;
  // `used` is at most 4 after the grid check, which keeps the index inside the array. Segments
  // past it are not checked.
  for (unsigned s = 0; s < used; ++s) {
    const MetricsRect& r = fold.segments[s];
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !finite_non_negative(r.width) ||
        !finite_non_negative(r.height)) {
      return "viewport fold segment rect must have finite non-negative dimensions";
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> validate_environment(const EnvironmentMetrics& m) {
  if (!all_finite_non_negative(m.safe_area))
    return "safe_area inset must be finite and non-negative";
  if (!finite_non_negative(m.viewport_width) || !finite_non_negative(m.viewport_height)) {
    return "viewport dimension must be finite and non-negative";
  }
  if (!finite_non_negative(m.keyboard_gap)) return "keyboard_gap must be finite and non-negative";
  if (!finite_non_negative(m.keyboard_height)) {
    return "keyboard_height must be finite and non-negative";
  }
  // A window tag of 2: neither inset record is present.
  const bool insets_present = m.window_insets.tag != 2;
  if (insets_present &&
      (!inset_record_valid(m.window_insets) || !inset_record_valid(m.screen_insets))) {
    return "window and screen insets must be finite non-negative lengths";
  }
  // The region's numbers count only when the low bit of the flag is set, and they may be negative.
  if ((m.region_flag & 1) != 0 &&
      !std::all_of(m.region, m.region + 20, [](float v) { return std::isfinite(v); })) {
    return "layout region inset must be finite";
  }
  return validate_viewport_fold(viewport_fold_of(m));
}

}  // namespace telso
