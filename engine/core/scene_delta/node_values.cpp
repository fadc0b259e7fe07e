#include "engine/core/scene_delta/node_values.h"

#include <cmath>
#include <limits>

namespace telso {
namespace {

using Kind = PropertyLiteral::Kind;

support::Err<CoreStatus> mismatch() {
  return support::Err{CoreStatus::TypeMismatch};
}

}  // namespace

support::Result<NodeValue, CoreStatus> decode_node_value(std::uint8_t type,
                                                         const PropertyLiteral& literal,
                                                         const NodeTextConverter& converter) {
  switch (type) {
    case 0: {
      if (literal.kind != Kind::Text && literal.kind != Kind::Number) return mismatch();
      if (!converter) return mismatch();
      auto text = converter(literal);
      if (!text.ok()) return support::Err{text.error()};
      return NodeValue(std::move(text).value());
    }
    case 1:
      if (literal.kind != Kind::Flag) return mismatch();
      return NodeValue(literal.flag != 0);
    case 2: {
      if (literal.kind == Kind::Small) return NodeValue(literal.small);
      if (literal.kind != Kind::Number) return mismatch();
      const double n = literal.number;
      // 2^63 is the first double past the range.
      if (!std::isfinite(n) || std::trunc(n) != n || n < -9223372036854775808.0 ||
          n >= 9223372036854775808.0) {
        return mismatch();
      }
      return NodeValue(static_cast<std::int64_t>(n));
    }
    case 3:
      if (literal.kind != Kind::Number) return mismatch();
      return NodeValue(std::isnan(literal.number) ? std::numeric_limits<double>::quiet_NaN()
                                                  : literal.number);
    default:
      return mismatch();
  }
}

ImageSourceClass classify_image_source(const std::optional<std::string>& source,
                                       const SymbolNameMapper& mapper,
                                       std::optional<std::array<std::uint32_t, 2>> tint) {
  ImageSourceClass out;
  if (!source) return out;
  const std::string_view text = *source;
  if (text.starts_with("https://") || text.starts_with("http://")) {
    out.kind = 0;
  } else if (text.starts_with("symbol:")) {
    out.kind = 2;
    if (mapper) out.symbol = mapper(text.substr(7));
    out.tint = tint;
  } else {
    out.kind = 1;
  }
  return out;
}

}  // namespace telso
