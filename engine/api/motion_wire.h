// Reading the motion wire a KeyframeAnim row carries: base64 text of a
// "TLKA" record listing a node's enter and exit animations, each checked as
// it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace telso {

struct MotionWireCounts {
  std::uint32_t enter = 0;
  std::uint32_t exit = 0;
};

// The numbers of enter and exit animations of a valid wire, else the
// reader's message.
support::Result<MotionWireCounts, std::string> read_motion_wire(std::string_view text);

}  // namespace telso
