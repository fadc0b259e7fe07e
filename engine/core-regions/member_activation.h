// MemberActivation: whether a component use keeps the frame that ties it to
// a place in the templates; one per component use, in use order, resolved
// once per plan.
#pragma once

#include <cstdint>

namespace telso {

struct MemberActivation {
  std::uint32_t state = 0;  // 0 without a frame, or when the use's definition stays unreached
  std::uint32_t arm = 0;    // the frame's arm
  std::uint8_t framed = 0;  // 1: the use or its definition has a frame
  friend bool operator==(const MemberActivation&, const MemberActivation&) = default;
};

}  // namespace telso
