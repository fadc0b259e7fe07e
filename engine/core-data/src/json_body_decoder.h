// The default body decoder of HTTP answers: the body read as JSON, the part
// the fetch's pointer names taken, and that part converted strictly to the
// answer type.
#pragma once

#include <optional>
#include <string_view>

#include "engine/core-data/http_source_link.h"
#include "engine/core-data/src/host_facts/host_json.h"

namespace telso {

// The value a JSON pointer ("" the whole text, "/items/0", "~0" and "~1"
// escaping "~" and "/") names; none when it names nothing.
std::optional<HostJson> resolve_json_pointer(HostJson root, std::string_view pointer);

HttpSourceLink::BodyDecoder json_body_decoder();

}  // namespace telso
