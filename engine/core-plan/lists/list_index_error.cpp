/*
 * Turns a ListIndexError into debug text by using its kind as an index into a name table, whose
 * order must therefore match the enum's.
 */
#include "engine/core-plan/lists/list_index_error.h"

#include <iterator>

#include "support/debug_text.h"

namespace telso {

std::string list_index_error_debug(const ListIndexError& error) {
  static constexpr const char* kNames[] = {
      "InvalidHeight",  "InvalidGeometry",  "DuplicateKey",        "UnknownKey",
      "ExtentOverflow", "CapacityOverflow", "GenerationExhausted",
  };
  const auto i = static_cast<std::size_t>(error.kind);
  // A kind past the table's end gets the type's name instead.
  std::string out = i < std::size(kNames) ? kNames[i] : "ListIndexError";
  if (error.kind == ListIndexError::Kind::DuplicateKey ||
      error.kind == ListIndexError::Kind::UnknownKey) {
    out += '(';
    support::append_quoted_debug_text(out, error.key);
    out += ')';
  }
  return out;
}

}  // namespace telso
