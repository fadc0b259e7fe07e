// Which declared destination a decoded path belongs to, and the checked
// construction of a location entry from typed parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "location/declared.h"
#include "location/location_records.h"
#include "support/result.h"

namespace telso {

// Non-empty, neither "." nor "..", and without '/' or '\'.
bool is_path_value(std::string_view text);

// The matching destination; else one that matched on shape and failed on a
// value (so the caller's typed decoding reports the error); else none.
const DestinationDecl* match_destination(const LocationModel& model,
                                         const std::vector<std::string>& segments);

// The value's tag is the kind's; an Enum value is one of the kind's values.
bool value_matches_kind(const ParamValue& value, const ParamDecl& decl);

support::Result<LocationEntry, LocationError> location_for(const LocationModel& model,
                                                           std::string_view destination,
                                                           LocationParams params);

}  // namespace telso
