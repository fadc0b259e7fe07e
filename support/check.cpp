/*
 * Prints the fact by explicit length, since a string_view need not be null-terminated, then
 * aborts.
 */
#include "support/check.h"

#include <cstdio>
#include <cstdlib>

namespace support {

void fatal(std::string_view fact) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(fact.size()), fact.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace support
