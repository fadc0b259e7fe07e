// The URL codec of locations: the strict component decoder and encoder, and
// the canonical text of a checked location tree, with its context in
// "_context" and its outlets in "_outlet.<name>".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "location/declared.h"
#include "location/location_records.h"
#include "support/result.h"

namespace telso {

// At most this many destinations (contexts included) and levels in a tree.
inline constexpr std::size_t kMaxTreeDestinations = 64;
inline constexpr std::size_t kMaxTreeLevel = 7;

// Refuses bytes outside 0x21..0x7E, a '%' without two hex digits and
// escaped bytes that are not UTF-8; '+' stays '+'.
support::Result<std::string, LocationError> decode_url_component(std::string_view text);

// Unlike encode_uri_component, also escapes ! ' ( ) *: only letters, digits
// and - . _ ~ stay as they are.
std::string encode_url_component(std::string_view text);

using QueryMap = std::map<std::string, std::string>;
struct ParsedLocationUrl {
  std::string path;  // raw
  QueryMap query;    // decoded
};
support::Result<ParsedLocationUrl, LocationError> parse_location_url(std::string_view text);
// The decoded segments of a checked origin-relative path.
support::Result<std::vector<std::string>, LocationError> check_location_path(std::string_view path);

support::Result<LocationEntry, LocationError> decode_destination(const LocationModel& model,
                                                                 std::string_view path,
                                                                 QueryMap query);

struct EncodedParts {
  std::string path;
  QueryMap query;  // the parameters not in the path, as texts
};
support::Result<EncodedParts, LocationError> encode_destination_parts(const LocationModel& model,
                                                                      const LocationEntry& entry);
std::string compose_location_url(std::string_view path, const QueryMap& query);

support::Result<Location, LocationError> decode_location_url(const LocationModel& model,
                                                             std::string_view text);
support::Result<Location, LocationError> decode_location_url_with_fragment(
    const LocationModel& model, std::string_view text);
support::Result<std::string, LocationError> encode_location_url(const LocationModel& model,
                                                                const Location& location);
support::Result<std::string, LocationError> encode_location_url_with_fragment(
    const LocationModel& model, const Location& location);

support::Result<Location, LocationError> decode_location_text(bool fragments,
                                                              const LocationModel& model,
                                                              std::string_view text);
support::Result<std::string, LocationError> encode_location_text(bool fragments,
                                                                 const LocationModel& model,
                                                                 const Location& location);

}  // namespace telso
