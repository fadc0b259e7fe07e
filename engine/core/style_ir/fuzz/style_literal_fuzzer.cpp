// Style literal texts and numbers of every key, theme font-family texts and
// length texts: never a crash, never a read past the text, and only the kinds
// each key admits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "engine/core/style_declarations.h"
#include "engine/core/style_ir/style_literal.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "plan/node_facts.h"
#include "plan/testing/font_stack_plan.h"
#include "plan/theme.h"

namespace {

using telso::StyleKey;
using telso::StyleValue;

bool one_of(std::uint8_t kind, std::initializer_list<std::uint8_t> kinds) {
  for (std::uint8_t k : kinds) {
    if (k == kind) return true;
  }
  return false;
}

// Both ends are included, so in(key, 76, 79) covers exactly four keys.
bool in(StyleKey key, StyleKey low, StyleKey high) {
  return key >= low && key <= high;
}

// The kinds a key's literals may parse to.
bool admitted(StyleKey key, const StyleValue& v) {
  // Kind 255 passes for every key, even for one that ends in the default case, so a result of that
  // kind never aborts the run.
  if (v.kind == 255) return true;
  // A kind 23 value must also satisfy compare_literal_kind. Keys 76 to 79 are checked there as key
  // 28 and keys 80 to 83 as key 49, so key 81 asks about 49 while key 9 asks about itself.
  if (v.kind == 23 && !telso::compare_literal_kind(in(key, 76, 79)   ? 28
                                                   : in(key, 80, 83) ? 49
                                                                     : key,
                                                   v)) {
    return false;
  }
  if (key == 1 || key == 2 || key == 48) return one_of(v.kind, {0, 3, 4, 13, 23, 28});
  if (in(key, 32, 35) || in(key, 19, 22) || in(key, 49, 52) || in(key, 80, 83)) {
    return one_of(v.kind, {0, 3, 4, 23, 28});
  }
  if (key == 9 || in(key, 28, 31) || in(key, 76, 79)) return one_of(v.kind, {0, 3, 23, 28});
  if (key == 10 || key == 11 || key == 24 || key == 25) return one_of(v.kind, {0, 23, 28});
  if (key == 4) return one_of(v.kind, {0, 14, 15, 23, 28});
  if (key == 53) return v.kind == 28;
  if (in(key, 36, 39)) return one_of(v.kind, {14, 18, 28});
  if (in(key, 40, 43)) return v.kind == 13 && v.payload < 6;
  switch (key) {
    case 3:
      return one_of(v.kind, {5, 7});
    case 5:
      return v.kind == 11 && v.small < 2;
    case 6:
      return v.kind == 8 && v.small < 4;
    case 7:
      return v.kind == 9 && v.small < 4;
    case 8:
      return v.kind == 10 && v.small < 7;
    case 16:
      // Kind 13 is held to a payload of 1 to 1000, whereas kind 17 is accepted with no check of
      // its contents.
      return (v.kind == 13 && v.payload >= 1 && v.payload <= 1000) || v.kind == 17;
    case 13:
    case 47:
    case 64:
      // The kind alone is not enough: a NaN or an infinity under these keys counts as a failure.
      return v.kind == 14 && std::isfinite(telso::first_float(v));
    case 59:
      return v.kind == 20 && v.first <= 0x7FFFFFFF;
    case 67:
      return one_of(v.kind, {4, 24, 25});
    case 12:
    case 14:
    case 15:
    case 17:
    case 18:
    case 23:
    case 26:
    case 27:
    case 44:
    case 45:
    case 46:
    case 56:
    case 60:
    case 61:
    case 62:
    case 65:
    case 66:
    case 68:
    case 69:
    case 70:
    case 71:
    case 75:
    case 84:
    case 85:
    case 86:
    case 87:
      return v.kind == 13;
    default:
      // Keys without a rule, such as 0, 54 or 88, may yield nothing but kind 255.
      return false;
  }
}

struct Tokens final : telso::TokenResolver {
  std::optional<std::uint16_t> resolve_token(std::string_view name) const override {
    // Whether a name resolves depends on its length alone, so inputs can easily reach both
    // outcomes: "ab" gives 2, while "abc" and the empty name give nothing.
    if (name.size() > 1 && name.size() % 2 == 0) return static_cast<std::uint16_t>(name.size());
    return std::nullopt;
  }
};

const telso::Plan& theme_plan() {
  // Built on the first call and shared by all later inputs, so the reference stays valid between
  // runs.
  static const telso::Plan plan = telso::testing::font_stack_plan();
  return plan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Low byte first: bytes 0x2D and 0x01 give key 301.
  const auto key = static_cast<StyleKey>(data[0] | data[1] << 8);
  const std::uint8_t form = data[2] % 3;
  data += 3;
  size -= 3;
  // An exact copy, so a read past the text is caught.
  const std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  const std::string_view text(bytes.get(), size);

  // Form 2 keeps this text literal; forms 0 and 1 replace it below.
  telso::StyleLiteral literal = telso::StyleLiteral::of_text(text);
  if (form == 0) literal = telso::StyleLiteral::of_flag(size ? data[0] : 0);
  if (form == 1) {
    double x = 0;
    // An input shorter than a double leaves the remaining bytes zero, and arbitrary bytes let NaN
    // and infinity through as numbers.
    std::memcpy(&x, data, size < sizeof x ? size : sizeof x);
    literal = telso::StyleLiteral::of_number(x);
  }
  const Tokens tokens;
  // The raw key tests any 16-bit value; the remainder folds it into 0 to 89, where the known keys
  // lie, so 301 is also tried as 31.
  for (StyleKey k : {key, static_cast<StyleKey>(key % 90)}) {
    // The parser must keep to the admitted kinds both with a resolver and with none.
    for (const telso::TokenResolver* r : {static_cast<const telso::TokenResolver*>(&tokens),
                                          static_cast<const telso::TokenResolver*>(nullptr)}) {
      const StyleValue v = telso::parse_style_keyword(k, literal, r);
      if (!admitted(k, v)) std::abort();
    }
  }

  // The theme and length parsers receive the raw text whatever the form was.
  const auto stack = telso::parse_theme_value(theme_plan(), text);
  if (stack.found && stack.index >= theme_plan().stacks.size()) std::abort();
  if (const auto length = telso::parse_length_suffix(text)) {
    if (!std::isfinite(*length)) std::abort();
  }
  return 0;
}
