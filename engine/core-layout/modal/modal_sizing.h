// Modal content (mount kinds 13 and 22) fitted into the modal's size.
#pragma once

#include <cstdint>

#include "layout/api/calc_table.h"
#include "layout/api/layout_style.h"

namespace telso {

// `width` and `height` are the modal's size in 1/64 pt. Kind 22 is placed
// absolutely with free horizontal insets and a maximum width of at most the
// modal's; kind 13 is at least relatively positioned. Both get free
// vertical insets and a maximum height that fits the modal (for kind 13
// with content-box sizing, less its vertical paddings and borders).
void fit_modal_style(std::uint32_t kind, LayoutStyle& style, std::int32_t width,
                     std::int32_t height, const CalcTable& calc);

}  // namespace telso
