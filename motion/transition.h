// Parsed transitions and the transition part of a style record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telso {

enum class EasingKind : uint8_t {
  Linear = 0,
  Ease = 1,
  EaseIn = 2,
  EaseOut = 3,
  EaseInOut = 4,
  CubicBezier = 5,
  Steps = 6,
  LinearStops = 7,
  Spring = 255,
};

enum class StepPosition : uint8_t { Start = 0, End = 1, None = 2, Both = 3 };

struct LinearStop {
  double position;
  double output;
  friend bool operator==(LinearStop, LinearStop) = default;
};

struct Easing {
  EasingKind kind = EasingKind::Ease;
  std::array<double, 4> params{};  // x1 y1 x2 y2, or stiffness damping mass
  uint16_t step_count = 0;
  StepPosition step_position = StepPosition::End;
  std::vector<LinearStop> stops;
};

// Property identifiers a transition names.
inline constexpr uint8_t kPropertyTranslate = 0;
inline constexpr uint8_t kPropertyScale = 1;
inline constexpr uint8_t kPropertyRotate = 2;
inline constexpr uint8_t kPropertyOpacity = 3;
inline constexpr uint8_t kPropertyHeight = 4;
inline constexpr uint8_t kPropertyBackgroundColor = 8;
inline constexpr uint8_t kPropertyLayout = 27;
inline constexpr uint8_t kPropertyAll = 29;

struct Transition {
  Easing easing;
  double duration = 0;  // seconds
  double delay = 0;     // seconds
  uint8_t property = kPropertyAll;
};

struct TransitionSlot {
  uint32_t kind = 0;  // 0-4 keyword easings, 5 spring, 6 cubic-bezier
  float duration = 0;
  float delay = 0;
  float stiffness = 0;
  float damping = 0;
  float mass = 0;
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  friend bool operator==(const TransitionSlot&, const TransitionSlot&) = default;
};

enum class TransitionSlotName : uint8_t {
  Scale,
  Opacity,
  Translate,
  Height,
  Layout,
  BackgroundColor,
  Rotate,
};

inline constexpr uint32_t kLayoutTransitionBit = 16;

// The transitions of a style record: seven slots and one presence bit per slot.
struct TransitionPart {
  std::array<TransitionSlot, 7> slots{};
  uint32_t mask = 0;
  TransitionSlot& slot(TransitionSlotName name) { return slots[static_cast<size_t>(name)]; }
  const TransitionSlot& slot(TransitionSlotName name) const {
    return slots[static_cast<size_t>(name)];
  }
};

// The presence bit of each slot.
constexpr uint32_t transition_slot_bit(TransitionSlotName name) {
  constexpr uint32_t kBits[] = {1, 2, 4, 8, 16, 64, 128};
  return kBits[static_cast<size_t>(name)];
}

}  // namespace telso
