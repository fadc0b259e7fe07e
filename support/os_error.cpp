/*
 * Joins the generic category's message for the number with the number itself in parentheses.
 */
#include "support/os_error.h"

#include <system_error>

namespace support {

std::string os_error_text(int code) {
  return std::error_code(code, std::generic_category()).message() + " (os error " +
         std::to_string(code) + ")";
}

}  // namespace support
