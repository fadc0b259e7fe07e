/*
 * Turns URL text into a typed Location tree and back. Decoding splits the text, takes the context
 * and the nested outlets out of the query, matches the path against the model's destinations and
 * gives each parameter its declared type. Outlets are whole URLs inside query values, so both
 * directions recurse, and a shared count and a level bound the decoding. The public entry points
 * run the same tree check, after decoding and before encoding. Errors are returned as results,
 * each with a subject and a hint for mending the input.
 */
#include "location/codec.h"

#include <vector>

#include "location/destination_match.h"
#include "location/location_tree.h"
#include "location/param_text.h"
#include "route/url_text.h"
#include "support/hex_digit.h"
#include "support/unicode.h"

namespace telso {
namespace {

// These query names are reserved for the tree's structure. Their values are complete URLs, and
// they are taken out before the destination's own parameters are decoded.
constexpr std::string_view kContextName = "_context";
constexpr std::string_view kOutletPrefix = "_outlet.";

LocationError error(LocationErrorKind kind, std::string subject, std::string_view fix) {
  return LocationError{std::move(subject), fix, kind};
}

LocationError limit_error() {
  return error(LocationErrorKind::Limit, "location tree",
               "reduce nesting below 8 levels and size to 64 destinations");
}

// Accepts one spelling for each number: "0" passes, while an empty text and "007" do not. Other
// texts are left to decimal_value.
std::optional<std::uint64_t> canonical_digits(std::string_view s) {
  if (s == "0") return 0;
  if (s.empty() || s.front() == '0') return std::nullopt;
  return decimal_value(s);
}

support::Result<ParamValue, LocationError> decode_typed_param(const std::string& name,
                                                              const std::string& text,
                                                              const DestinationDecl& decl) {
  const ParamDecl* p = find_param(decl, name);
  // Each name in the query must be declared, so a misspelt parameter is an error and is not
  // ignored.
  if (!p)
    return support::Err{error(LocationErrorKind::UnknownParameter, name,
                              "use a parameter declared on this destination")};
  const auto type = [&](std::string_view fix) {
    return support::Err{error(LocationErrorKind::Type, name, fix)};
  };
  // This is 9007199254740991. Up to here a binary64 number holds each integer exactly and apart
  // from its neighbours; from 2 to the power 53 on, two integers can share one value.
  constexpr std::uint64_t kLast = (1ull << 53) - 1;
  switch (p->kind.tag) {
    case ParamKindTag::Text:
      return ParamValue::of_text(text);
    case ParamKindTag::U64:
      if (const auto v = decimal_value(text)) return ParamValue::of_u64(*v);
      return type("use an unsigned 64-bit decimal integer");
    case ParamKindTag::Binary64Unsigned:
      if (const auto v = canonical_digits(text); v && *v <= kLast)
        return ParamValue::of_unsigned(*v);
      return type("use an exact binary64 unsigned integer (0..=9007199254740991)");
    case ParamKindTag::Binary64Signed: {
      // The sign is split off and the rest follows the unsigned rules: "-5" gives 5 and then -5,
      // and a lone "-" leaves no digits and is refused.
      const bool negative = !text.empty() && text.front() == '-';
      const std::string_view digits = negative ? std::string_view(text).substr(1) : text;
      const auto v = canonical_digits(digits);
      // "-0" is refused so that zero has a single text. The range test also ensures that the cast
      // to a signed integer fits.
      if (v && *v <= kLast && !(negative && *v == 0))
        return ParamValue::of_signed(negative ? -static_cast<std::int64_t>(*v)
                                              : static_cast<std::int64_t>(*v));
      return type("use an exact binary64 signed integer (-9007199254740991..=9007199254740991)");
    }
    case ParamKindTag::Bool:
      if (text == "true" || text == "false") return ParamValue::of_bool(text == "true");
      return type("use true or false");
    case ParamKindTag::Enum:
      for (const std::string& v : p->kind.values)
        if (v == text) return ParamValue::of_enum(text);
      return type("use one of the declared enum values");
  }
  // Reached only by a tag outside the cases above, since each of them returns.
  return type("supply the declared parameter type");
}

// Decodes one URL and, through its outlets, the URLs nested in it. The count is shared by the
// whole tree, while the level grows by one for each nesting.
support::Result<Location, LocationError> location_codec(const LocationModel& model,
                                                        std::string_view text, std::size_t level,
                                                        std::size_t& count) {
  // Tested before the text is parsed, so a tree that is too deep or too large stops without more
  // work on its inner URLs.
  if (++count > kMaxTreeDestinations || level > kMaxTreeLevel) return support::Err{limit_error()};
  auto parsed = parse_location_url(text);
  if (!parsed) return support::Err{parsed.error()};
  QueryMap& query = parsed->query;
  std::optional<std::string> context_url;
  if (const auto it = query.find(std::string(kContextName)); it != query.end()) {
    context_url = std::move(it->second);
    // Removed after the value has been moved out, because decode_destination would take the
    // reserved name for a parameter.
    query.erase(it);
  }
  std::map<std::string, std::string> outlets;
  for (auto it = query.begin(); it != query.end();) {
    // A name shorter than the prefix just compares unequal. For "_outlet.side" the outlet's name
    // is "side".
    if (it->first.compare(0, kOutletPrefix.size(), kOutletPrefix) != 0) {
      ++it;
      continue;
    }
    const std::string name = it->first.substr(kOutletPrefix.size());
    if (!is_plain_segment(name))
      return support::Err{
          error(LocationErrorKind::Syntax, it->first, "use a declared outlet name")};
    outlets.emplace(name, std::move(it->second));
    it = query.erase(it);
  }
  auto entry = decode_destination(model, parsed->path, std::move(query));
  if (!entry) return support::Err{entry.error()};
  Location location{
      std::move(entry->destination), std::move(entry->params), std::nullopt, std::nullopt, {}};
  if (context_url) {
    // The context counts towards the same limit as the outlets decoded after it.
    ++count;
    auto context_parsed = parse_location_url(*context_url);
    if (!context_parsed) return support::Err{context_parsed.error()};
    // The context is a single destination and not a tree. Reserved names in its query are not
    // taken out, so they are treated as ordinary parameters of that destination.
    auto context =
        decode_destination(model, context_parsed->path, std::move(context_parsed->query));
    if (!context) return support::Err{context.error()};
    // The destination was decoded against this model just above, so the lookup is used without a
    // test.
    const DestinationDecl& decl = *find_destination(model, location.destination)->decl;
    const bool implied = decl.implied_context && *decl.implied_context == context->destination &&
                         context->params.empty();
    // A context that the destination implies anyway is left out, so a URL that spells it out and
    // one that omits it give the same Location.
    if (!implied) location.context = std::move(*context);
  }
  for (auto& [name, url] : outlets) {
    auto nested = location_codec(model, url, level + 1, count);
    if (!nested) return support::Err{nested.error()};
    location.outlets.emplace(name, std::move(*nested));
  }
  return location;
}

// Writes inner URLs first and stores them as query values, which compose_location_url then
// escapes. Each level escapes again: a "?" becomes %3F in the URL around it and %253F in the next
// one out.
support::Result<std::string, LocationError> encode_tree(const LocationModel& model,
                                                        const Location& location) {
  auto parts =
      encode_destination_parts(model, LocationEntry{location.destination, location.params});
  if (!parts) return support::Err{parts.error()};
  if (location.context) {
    auto context = encode_destination_parts(model, *location.context);
    if (!context) return support::Err{context.error()};
    parts->query[std::string(kContextName)] = compose_location_url(context->path, context->query);
  }
  for (const auto& [name, nested] : location.outlets) {
    auto url = encode_tree(model, nested);
    if (!url) return support::Err{url.error()};
    parts->query[std::string(kOutletPrefix) + name] = std::move(*url);
  }
  return compose_location_url(parts->path, parts->query);
}

}  // namespace

support::Result<std::string, LocationError> decode_url_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Only visible ASCII may stand unescaped. The whole text is tested before any of it is decoded,
  // so a raw space is reported even if a bad escape comes earlier.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x21 || b > 0x7E)
      return support::Err{error(LocationErrorKind::Syntax, "raw URL byte",
                                "percent-encode spaces, controls and non-ASCII text")};
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Other characters stand for themselves. A plus sign stays a plus sign and does not become a
    // space.
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape cut off by the end of the text gives -1, so "%4" fails in the same way as "%zz".
    // For "%2F" the digits are 2 and 15, and 2 * 16 + 15 is 47, the slash.
    const int hi = i + 1 < text.size() ? support::hex_digit_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? support::hex_digit_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return support::Err{error(LocationErrorKind::Escape, "percent escape",
                                "write two hexadecimal digits after every percent sign")};
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Tested on the finished bytes, because one character can take several escapes, such as %C3%A9.
  if (!support::is_valid_utf8(out))
    return support::Err{error(LocationErrorKind::Utf8, "escaped bytes", "encode valid UTF-8 text")};
  return out;
}

std::string encode_url_component(std::string_view text) {
  // Letters, digits and these four marks are the characters that URLs never need to escape. All
  // else is escaped, also "/", "?", "&" and "=", so a whole URL fits into one query value.
  return percent_encode_unless(text, [](unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
           b == '.' || b == '_' || b == '~';
  });
}

// Splits at the separators first and decodes the pieces afterwards, so an escaped "&" or "=" stays
// part of its name or value.
support::Result<ParsedLocationUrl, LocationError> parse_location_url(std::string_view text) {
  if (text.find('#') != std::string_view::npos)
    return support::Err{error(LocationErrorKind::Syntax, "fragment",
                              "this trial accepts path and typed query only")};
  ParsedLocationUrl parsed;
  const std::size_t question = text.find('?');
  parsed.path = std::string(text.substr(0, question));
  // A question mark with nothing after it counts as no query.
  if (question == std::string_view::npos || question + 1 == text.size()) return parsed;
  std::string_view rest = text.substr(question + 1);
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Only the first "=" divides, so "a=b=c" gives the value "b=c". "a=" gives an empty value,
    // while "a" alone is an error, and so is the empty piece after a trailing "&".
    const std::size_t eq = piece.find('=');
    auto name = decode_url_component(piece.substr(0, eq));
    if (!name) return support::Err{name.error()};
    if (eq == std::string_view::npos)
      return support::Err{error(LocationErrorKind::Syntax, std::string(piece),
                                "write each query parameter as name=value")};
    auto value = decode_url_component(piece.substr(eq + 1));
    if (!value) return support::Err{value.error()};
    // Names are compared in decoded form, so "a=1&%61=2" repeats a parameter.
    if (!parsed.query.emplace(*name, std::move(*value)).second)
      return support::Err{
          error(LocationErrorKind::Duplicate, *name, "supply each parameter exactly once")};
    if (amp == std::string_view::npos) return parsed;
    rest.remove_prefix(amp + 1);
  }
}

support::Result<std::vector<std::string>, LocationError> check_location_path(
    std::string_view path) {
  // By URL rules a path that starts with "//" names a host, and browsers read a backslash as a
  // slash, so neither may pass as a path within the app.
  if (path.empty() || path.front() != '/' || path.substr(0, 2) == "//" ||
      path.find_first_of("?#\\") != std::string_view::npos)
    return support::Err{error(LocationErrorKind::Syntax, "path",
                              "use an origin-relative path without a fragment or backslash")};
  std::vector<std::string> segments;
  // The root path has no segments, which differs from one empty segment.
  if (path == "/") return segments;
  std::string_view rest = path.substr(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    // Splitting comes before decoding, so %2F puts a slash inside a segment and does not start a
    // new one. "/a/" gives "a" and an empty segment.
    auto segment = decode_url_component(rest.substr(0, slash));
    if (!segment) return support::Err{segment.error()};
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) return segments;
    rest.remove_prefix(slash + 1);
  }
}

// Puts the parameters found in the path into the query map, so that one loop checks and converts
// them all by their declarations.
support::Result<LocationEntry, LocationError> decode_destination(const LocationModel& model,
                                                                 std::string_view path,
                                                                 QueryMap query) {
  auto segments = check_location_path(path);
  if (!segments) return support::Err{segments.error()};
  const DestinationDecl* decl = match_destination(model, *segments);
  if (!decl)
    return support::Err{
        error(LocationErrorKind::UnknownRoute, std::string(path), "open a URL the app declares")};
  const std::vector<std::string_view> pattern = pattern_segments(decl->pattern);
  for (std::size_t k = 0; k < pattern.size() && k < segments->size(); ++k) {
    if (!is_param_segment(pattern[k])) continue;
    // The first character marks the pattern segment as a parameter, and the name follows it.
    const std::string name(pattern[k].substr(1));
    // emplace leaves an existing entry alone, so a name given in both path and query is reported
    // and neither value wins.
    if (!query.emplace(name, (*segments)[k]).second)
      return support::Err{
          error(LocationErrorKind::Duplicate, name, "put a path parameter only in the path")};
  }
  LocationParams params;
  for (const auto& [name, text] : query) {
    auto value = decode_typed_param(name, text, *decl);
    if (!value) return support::Err{value.error()};
    params.emplace(name, std::move(*value));
  }
  return location_for(model, decl->name, std::move(params));
}

support::Result<EncodedParts, LocationError> encode_destination_parts(const LocationModel& model,
                                                                      const LocationEntry& entry) {
  auto found = find_destination(model, entry.destination);
  if (!found) return support::Err{found.error()};
  EncodedParts parts;
  // All parameters start out in the query, and the loop below moves those the pattern names into
  // the path. With id=7 and tab=x and a pattern that takes id, the path ends in /7 and tab stays
  // in the query.
  for (const auto& [name, value] : entry.params) parts.query.emplace(name, param_value_text(value));
  const std::vector<std::string_view> pattern = pattern_segments(found->decl->pattern);
  for (const std::string_view s : pattern) {
    parts.path.push_back('/');
    if (!is_param_segment(s)) {
      parts.path.append(s);
      continue;
    }
    const auto value = parts.query.find(std::string(s.substr(1)));
    if (value == parts.query.end())
      return support::Err{
          error(LocationErrorKind::Missing, std::string(s.substr(1)), "supply the path parameter")};
    parts.path += encode_url_component(value->second);
    parts.query.erase(value);
  }
  // A pattern without segments is the root, and check_location_path refuses an empty path.
  if (pattern.empty()) parts.path.push_back('/');
  return parts;
}

std::string compose_location_url(std::string_view path, const QueryMap& query) {
  std::string out(path);
  bool first = true;
  for (const auto& [name, value] : query) {
    out.push_back(first ? '?' : '&');
    first = false;
    out += encode_url_component(name);
    out.push_back('=');
    out += encode_url_component(value);
  }
  return out;
}

support::Result<Location, LocationError> decode_location_url(const LocationModel& model,
                                                             std::string_view text) {
  std::size_t count = 0;
  auto location = location_codec(model, text, 0, count);
  // The limits were applied while decoding. The check that follows looks at the finished tree, as
  // encode_location_url does before it writes one.
  if (!location) return location;
  if (auto checked = location_tree_check(model, *location); !checked)
    return support::Err{checked.error()};
  return location;
}

support::Result<Location, LocationError> decode_location_url_with_fragment(
    const LocationModel& model, std::string_view text) {
  // The fragment has to be cut off first, because parse_location_url refuses any "#". Only the
  // first one divides, so a later one belongs to the fragment's text.
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return decode_location_url(model, text);
  auto location = decode_location_url(model, text.substr(0, hash));
  if (!location) return location;
  std::string fragment = escape_fragment_text(text.substr(hash + 1));
  // An empty fragment stays unset, so "/a#" and "/a" give the same Location.
  if (!fragment.empty()) location->fragment = std::move(fragment);
  return location;
}

support::Result<std::string, LocationError> encode_location_url(const LocationModel& model,
                                                                const Location& location) {
  // Checked once for the whole tree, so the recursion in encode_tree doesn't need limits of its
  // own.
  if (auto checked = location_tree_check(model, location); !checked)
    return support::Err{checked.error()};
  return encode_tree(model, location);
}

support::Result<std::string, LocationError> encode_location_url_with_fragment(
    const LocationModel& model, const Location& location) {
  auto url = encode_location_url(model, location);
  if (!url) return url;
  if (location.fragment) {
    url->push_back('#');
    // Appended as it stands, so a fragment must be stored in escaped form, as
    // decode_location_url_with_fragment does.
    url->append(*location.fragment);
  }
  return url;
}

support::Result<Location, LocationError> decode_location_text(bool fragments,
                                                              const LocationModel& model,
                                                              std::string_view text) {
  // With fragments off, a "#" in the text is a syntax error and is not dropped.
  return fragments ? decode_location_url_with_fragment(model, text)
                   : decode_location_url(model, text);
}

support::Result<std::string, LocationError> encode_location_text(bool fragments,
                                                                 const LocationModel& model,
                                                                 const Location& location) {
  return fragments ? encode_location_url_with_fragment(model, location)
                   : encode_location_url(model, location);
}

}  // namespace telso
