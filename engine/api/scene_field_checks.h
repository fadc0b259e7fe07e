// The checked fields of the side tables' records, in the order a row's checks
// run, and the check of one record against them.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"

namespace telso {

// Succeeds when every checked field of the record lies in its range, else
// fails with the first failing field's message. `record` holds the table's
// record size.
support::Status<std::string> check_record_fields(std::uint32_t table, const std::uint8_t* record);

}  // namespace telso
