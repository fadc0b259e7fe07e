/*
 * Wraps a number or text input in a StyleLiteral and hands it to parse_style_keyword, with the
 * untyped context cast back to the resolver.
 */
#include "engine/core/style_ir/plan_style_parser.h"

#include "engine/core/style_ir/style_literal.h"

namespace telso {

StyleKeywordParser plan_style_keyword_parser() {
  return [](uint16_t slot, const StyleInput& input, const void* context) {
    const StyleLiteral literal =
        input.is_number ? StyleLiteral::of_number(input.number) : StyleLiteral::of_text(input.text);
    return parse_style_keyword(slot, literal, static_cast<const TokenResolver*>(context));
  };
}

}  // namespace telso
