// The checked fields of the side tables' records, in the order a row's checks
// run, and the check of one record against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace telso {

// None when every checked field of the record lies in its range, else the
// first failing field's message. `record` holds the table's record size.
std::optional<std::string> check_record_fields(std::uint32_t table, const std::uint8_t* record);

}  // namespace telso
