// The tags of a declared location parameter's kind.
#pragma once

#include <cstdint>

namespace telso {

enum class ParamKindTag : std::uint8_t {
  Text = 0,
  U64 = 1,               // an unsigned 64-bit decimal integer
  Binary64Unsigned = 2,  // 0 to 2^53 - 1
  Binary64Signed = 3,    // -(2^53 - 1) to 2^53 - 1
  Bool = 4,
  Enum = 5,  // one of the declaration's values
};

}  // namespace telso
