// What changed between a node's old and new computed style: the inherited
// groups its children must be restyled for, and whether layout reads any of it.
#pragma once

#include <cstdint>

#include "engine/core/computed_style.h"

namespace telso {

// One bit per inherited group (the `InheritBit`s of style_writer.h) whose
// values differ between `old_style` and `new_style`.
std::uint16_t style_change_mask(const ComputedStyle& old_style, const ComputedStyle& new_style);

// True when the two styles agree on every value layout reads.
bool styles_layout_equal(const ComputedStyle& a, const ComputedStyle& b);

}  // namespace telso
