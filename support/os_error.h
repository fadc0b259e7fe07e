// The text of a system error number, the form in which I/O failures are
// reported: "No such file or directory (os error 2)".
#pragma once

#include <string>

namespace support {

std::string os_error_text(int code);

}  // namespace support
