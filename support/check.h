// The one way a broken internal invariant stops the program.
#pragma once

#include <string_view>

namespace support {

// Writes `fact` (the fact that was expected, such as "validated row id") to
// stderr and aborts. Death tests match on that text.
[[noreturn]] void fatal(std::string_view fact);

// Stops the program with `fact` unless `condition` holds.
inline void expect(bool condition, std::string_view fact) {
  if (!condition) fatal(fact);
}

}  // namespace support
