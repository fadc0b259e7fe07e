// The URL text helpers shared by routes, locations and the builtins:
// normalisation of origin-relative URLs, the fragment and one query
// parameter, percent-decoding and the component encoder. None of them fails.
#pragma once

#include <string>
#include <string_view>

#include "location/location_path.h"
#include "support/percent_encode.h"

namespace telso {

// A leading '/' is supplied (tested before trimming), then the text is
// trimmed and its path normalised; the fragment is dropped.
std::string normalize_url(std::string_view text);

// True when a normalised URL would read as a network-path reference
// ("//host/..."), which must never leave the router as a location.
constexpr bool is_network_path(std::string_view normalised) {
  return normalised.size() >= 2 && normalised[0] == '/' && normalised[1] == '/';
}

// The text after the first '#' of the trimmed URL, escaped with the fragment
// set; empty when there is no '#'.
std::string url_fragment(std::string_view url);

// The decoded value of the first query parameter called `name` ('+' read as
// a space in names and values); empty when absent.
std::string query_param_value(std::string_view url, std::string_view name);

enum class PlusSign : unsigned char { Kept, AsSpace };

// "%XY" (either case) becomes its byte; a '%' without two hex digits stays.
// Invalid UTF-8 in the result becomes U+FFFD, one per ill-formed sequence.
std::string percent_decode(std::string_view text, PlusSign plus);

// The component encoders live with the other percent-encoders.
using support::encode_uri_component;
using support::percent_encode_unless;

// Trailing controls and spaces and every TAB, LF and CR removed, then the
// fragment set escaped.
std::string escape_fragment_text(std::string_view text);

}  // namespace telso
