// A value written as JSON text, as failure messages and the host read it.
#pragma once

#include <string>
#include <string_view>

#include "plan/value.h"

namespace telso {

// Appends the JSON text of `value`: present Options unwrapped, Records as
// arrays of their fields, non-finite numbers as null.
void value_to_json(const Value& value, std::string& out);
// A double-quoted JSON string of `text`.
void write_json_string(std::string_view text, std::string& out);

}  // namespace telso
