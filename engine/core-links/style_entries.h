// The style and paint entries of the links, filled from the style code, and
// the capability hooks the region template checks ask about computed paint
// bindings.
#pragma once

#include "engine/core-eval/contract_links.h"
#include "engine/core-regions/template_check.h"

namespace telso {

// Fills every style entry but `attach_typography` (the layout driver's).
void link_style_entries(StyleLinks& links);

// Mode 1 accepts a computed style binding whose values the paint code can
// carry (paint collection finds its variants); mode 0 is absent.
TemplateHookRecord paint_capability_hooks();

}  // namespace telso
