// ListIndexError: the one error of a list's row extent index and of the list
// state's index operations, with its debug text.
#pragma once

#include <cstdint>
#include <string>

namespace telso {

struct ListIndexError {
  enum class Kind : std::uint8_t {
    InvalidHeight = 0,
    InvalidGeometry = 1,
    DuplicateKey = 2,  // with the key
    UnknownKey = 3,    // with the key
    ExtentOverflow = 4,
    CapacityOverflow = 5,
    GenerationExhausted = 6,
  };
  Kind kind = Kind::InvalidHeight;
  std::string key;  // DuplicateKey and UnknownKey only

  friend bool operator==(const ListIndexError&, const ListIndexError&) = default;
};

// The variant name; the keyed variants add the key quoted and escaped in
// parentheses: UnknownKey("a\"b").
std::string list_index_error_debug(const ListIndexError& error);

}  // namespace telso
