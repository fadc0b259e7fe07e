// The motion wire a KeyframeAnim row carries: a node's enter and exit
// animations as a "TLKA" record of little-endian fields, in base64 text. Its
// writer, its reader and the checks every animation passes either way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace telso {

inline constexpr std::size_t kMotionHeaderBytes = 7;
inline constexpr std::size_t kMaxMotionAnimations = 8;  // of either kind
inline constexpr std::size_t kMaxKeyframeStops = 32;

enum class MotionEasingKind : std::uint8_t {
  Linear = 0,
  Ease = 1,
  EaseIn = 2,
  EaseOut = 3,
  EaseInOut = 4,
  CubicBezier = 5,  // the only kind that carries control values
};

struct MotionEasingSpec {
  MotionEasingKind kind = MotionEasingKind::Linear;
  std::array<float, 4> control = {0, 0, 0, 0};  // x1, y1, x2, y2
  friend bool operator==(const MotionEasingSpec&, const MotionEasingSpec&) = default;
};

struct MotionStopSpec {
  float offset = 0;
  std::optional<MotionEasingSpec> easing;
  std::optional<float> opacity;
  std::optional<std::array<float, 4>> translate;
  std::optional<float> scale;
  std::optional<float> rotate;
  std::optional<std::array<std::uint32_t, 2>> background;  // carried unchanged
  friend bool operator==(const MotionStopSpec&, const MotionStopSpec&) = default;
};

struct MotionAnimation {
  std::string name;  // UTF-8, under 65,536 bytes
  float duration_ms = 0;
  float delay_ms = 0;
  float iterations = 1;  // written as 0 when infinite
  bool infinite = false;
  bool paused = false;
  std::uint8_t direction = 0;  // 0..3
  std::uint8_t fill_mode = 0;  // 0..3
  MotionEasingSpec easing;
  std::vector<MotionStopSpec> stops;  // by ascending offset, at most 32
  friend bool operator==(const MotionAnimation&, const MotionAnimation&) = default;
};

struct MotionWire {
  std::vector<MotionAnimation> enter;
  std::vector<MotionAnimation> exit;
};

// The first check an animation fails, by its fixed message.
support::Status<std::string> check_motion_animation(const MotionAnimation& animation);

// Checks the animation, then appends its bytes; on a message nothing useful
// was appended.
support::Status<std::string> write_motion_animation(std::vector<std::uint8_t>& out,
                                                    const MotionAnimation& animation);

// A read position over wire bytes that never passes their end.
class MotionCursor {
 public:
  MotionCursor(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::size_t left() const { return bytes_.size() - at_; }
  // Copies `size` bytes out and moves past them, or answers the message.
  support::Status<std::string> take(void* out, std::size_t size);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_;
};

// Reads one animation at the cursor and checks it.
support::Result<MotionAnimation, std::string> read_motion_animation(MotionCursor& in);

// The header, then every enter and every exit animation, in base64 with
// padding: the text of a KeyframeAnim row's wire.
support::Result<std::string, std::string> write_motion_wire(std::span<const MotionAnimation> enter,
                                                            std::span<const MotionAnimation> exit);

// The animations of a wire text, or the reader's message.
support::Result<MotionWire, std::string> read_motion_wire(std::string_view text);

}  // namespace telso
