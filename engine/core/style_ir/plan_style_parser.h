// The style literal parser in the form the plan's value readers take it.
#pragma once

#include "plan/keyword_maps.h"

namespace telso {

// Numbers and texts of a layout slot through parse_style_keyword; the
// readers' parse context, when given, is the session's TokenResolver.
StyleKeywordParser plan_style_keyword_parser();

}  // namespace telso
