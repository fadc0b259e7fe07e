// The arithmetic of the safe-area and local-inset pass: how far a node
// reaches into the unsafe band of its inset container on each side, and
// how far each inset row intrudes into it. The walk that finds the
// container and the node's placement feeds these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/core-layout/observations/observation_store.h"
#include "engine/core/core_status.h"
#include "layout/api/calc_table.h"
#include "layout/api/style_length.h"
#include "support/result.h"

namespace telso {

// The node's place in its inset container (1/64 pt); `flags`' high byte
// selects the container's sides (bits 0-3) and its keyboard (0x10).
struct ContainerFrame {
  bool valid = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t insets[4] = {0, 0, 0, 0};  // top, right, bottom, left
  std::optional<InsetRows> rows;          // the environment's, for the viewport
  std::uint16_t flags = 0;
  std::optional<std::int32_t> keyboard;
  bool viewport = false;  // no inset container up the mount parents
};

struct SafeAreaNode {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t flags = 0;                 // bits 0-3 sides, 0x10 keyboard, 0x20 shift mode
  std::int32_t carried[4] = {0, 0, 0, 0};  // the safe-area part its style already carries
  std::optional<std::int32_t> margins[4];  // resolved; none for auto and keywords
  std::int32_t own_bottom = 0;             // its stored bottom amount, read in shift mode
};

// The four amounts (top, right, bottom, left) of a node in a container that
// selects sides; a container selecting none (the viewport) gives zeros.
std::array<std::int32_t, 4> safe_area_amounts(const ContainerFrame& frame,
                                              const SafeAreaNode& node);

// A margin of a safe-area node: none for auto and the keyword forms, points
// times 64, other lengths resolved against `basis`; a margin that is not a
// number is OutOfBounds.
support::Result<std::optional<std::int32_t>, CoreStatus> resolve_safe_area_margin(
    const StyleLength& margin, std::int32_t basis, const CalcTable& calc);

struct LocalInsets {
  InsetRows rows{};
  std::int32_t intrusions[4] = {0, 0, 0, 0};
  std::int32_t keyboard = 0;
  friend bool operator==(const LocalInsets&, const LocalInsets&) = default;
};

// The intrusions of the five inset rows (the container's insets five times
// when it has no rows), of the container's insets, and of the keyboard
// (`keyboard_extent`, the container's or the viewport's) into the node's
// box of `width` by `height`.
LocalInsets local_insets(const ContainerFrame& frame, std::int32_t width, std::int32_t height,
                         std::int32_t keyboard_extent);

// The node's new local inset record, or none when the fresh values equal the
// stored ones; equal rows keep sharing the stored copy.
std::optional<LocalInsetRecord> changed_local_insets(const LocalInsetRecord& stored,
                                                     const LocalInsets& fresh);

}  // namespace telso
