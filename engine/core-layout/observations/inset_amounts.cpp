/*
 * Measures how far a container's insets reach into a node's box, given where that box lies in the
 * container. Side arrays run top, right, bottom, left throughout. The functions keep no state of
 * their own and leave applying the results to the caller; a fresh LocalInsets is meant to go
 * through changed_local_insets, which tells whether the stored record must be replaced.
 */
#include "engine/core-layout/observations/inset_amounts.h"

#include <algorithm>
#include <cmath>

#include "layout/tree/length.h"

namespace telso {

namespace {

// The operands are widened to 64 bits, so the difference of two 32-bit values cannot overflow
// before it is clamped.
std::int32_t sub_sat(std::int64_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(a - b, INT32_MIN, INT32_MAX));
}

}  // namespace

std::array<std::int32_t, 4> safe_area_amounts(const ContainerFrame& frame,
                                              const SafeAreaNode& node) {
  std::array<std::int32_t, 4> amounts = {0, 0, 0, 0};
  const std::uint8_t container = static_cast<std::uint8_t>(frame.flags >> 8);
  if (!frame.valid || container == 0) return amounts;
  const bool shift = (node.flags & 0x20) != 0;
  const std::int32_t distances[4] = {
      shift ? sub_sat(frame.y, node.own_bottom) : frame.y,
      sub_sat(sub_sat(frame.width, frame.x), node.width),
      sub_sat(sub_sat(frame.height, frame.y), node.height),
      frame.x,
  };
  for (int i = 0; i < 4; ++i) {
    const bool horizontal_side = i == 0 || i == 2;
    const std::int32_t extent = horizontal_side ? frame.width : frame.height;
    const std::int32_t n1 = horizontal_side ? distances[3] : distances[0];
    const std::int32_t n2 = horizontal_side ? distances[1] : distances[2];
    // The box must overlap the container along the other axis. For top and bottom, a left distance
    // of at least the width puts the box past the right edge, and a right distance of at least the
    // width puts it past the left edge.
    if (!(n1 < extent && n2 < extent)) continue;
    std::int64_t h = static_cast<std::int64_t>(distances[i]) + node.carried[i];
    if (node.margins[i]) h -= *node.margins[i];
    if (h <= 0) continue;
    const std::int64_t o = (container & (1u << i)) ? frame.insets[i] : 0;
    const std::int64_t k = (i == 2 && (container & 0x10) && frame.keyboard) ? *frame.keyboard : 0;
    // h is the gap between the container's edge and the box after carried amounts and margin. An
    // inset that ends short of the box gives nothing, while one that just touches it counts.
    if (std::max(o, k) < h) continue;
    if (shift && i != 2) continue;
    // Flag bits on the node drop the side inset or the keyboard from what it must keep clear of.
    // With h 640 and a side inset of 1280, a node without the side's bit gets 0, since 640 - 1280
    // is clamped; with the bit and no keyboard it gets the full 640.
    const std::int64_t v = (node.flags & (1u << i)) ? 0 : o;
    const std::int64_t w = (node.flags & 0x10) ? 0 : k;
    amounts[i] =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(h - std::max(v, w), 0, INT32_MAX));
  }
  return amounts;
}

// An empty optional means there is no margin to subtract, as for auto, keywords and lengths
// without a definite basis. NaN points and invalid lengths are errors instead.
support::Result<std::optional<std::int32_t>, CoreStatus> resolve_safe_area_margin(
    const StyleLength& margin, std::int32_t basis, const CalcTable& calc) {
  using Tag = StyleLength::Tag;
  if (margin.tag == Tag::Auto || margin.tag == Tag::Keyword) return std::optional<std::int32_t>();
  if (margin.tag == Tag::Points) {
    const float points = margin.value();
    if (std::isnan(points)) return support::Err{CoreStatus::OutOfBounds};
    return std::optional<std::int32_t>(trunc_sat(points));
  }
  const LengthResolution r = resolve_length(margin, true, basis, calc);
  if (r.kind == LengthResolution::Kind::Invalid) return support::Err{CoreStatus::OutOfBounds};
  if (r.kind == LengthResolution::Kind::Indefinite) return std::optional<std::int32_t>();
  return std::optional<std::int32_t>(r.value);
}

LocalInsets local_insets(const ContainerFrame& frame, std::int32_t width, std::int32_t height,
                         std::int32_t keyboard_extent) {
  // Gaps are held at 0 so that a box reaching outside the container does not enlarge an inset: a
  // top inset of 3008 becomes 2008 at y 1000, but stays 3008 at y -500.
  const std::int32_t box[4] = {
      std::max(frame.y, 0),
      std::max(sub_sat(sub_sat(frame.width, frame.x), width), 0),
      std::max(sub_sat(sub_sat(frame.height, frame.y), height), 0),
      std::max(frame.x, 0),
  };
  LocalInsets out;
  for (int row = 0; row < 5; ++row)
    for (int side = 0; side < 4; ++side) {
      // Without a row table, all five rows repeat the frame's plain side insets.
      const std::int32_t inset = frame.rows ? (*frame.rows)[row * 4 + side] : frame.insets[side];
      out.rows[row * 4 + side] = std::max(sub_sat(inset, box[side]), 0);
    }
  for (int side = 0; side < 4; ++side)
    out.intrusions[side] = std::max(sub_sat(frame.insets[side], box[side]), 0);
  out.keyboard = std::max(sub_sat(keyboard_extent, box[2]), 0);
  return out;
}

std::optional<LocalInsetRecord> changed_local_insets(const LocalInsetRecord& stored,
                                                     const LocalInsets& fresh) {
  static const InsetRows kZero{};
  // Missing rows compare as all zeros, so a record that never had rows does not count as changed
  // when the fresh ones are zero.
  const InsetRows& old_rows = stored.rows ? *stored.rows : kZero;
  const bool rows_equal = old_rows == fresh.rows;
  const bool rest_equal = std::equal(stored.intrusions, stored.intrusions + 4, fresh.intrusions) &&
                          stored.keyboard == fresh.keyboard;
  if (rows_equal && rest_equal) return std::nullopt;
  LocalInsetRecord out;
  // Equal rows keep the stored pointer, null included, so a new table is allocated only when the
  // values differ.
  out.rows = rows_equal ? stored.rows : std::make_shared<const InsetRows>(fresh.rows);
  std::copy(fresh.intrusions, fresh.intrusions + 4, out.intrusions);
  out.keyboard = fresh.keyboard;
  return out;
}

}  // namespace telso
