/*
 * Finds the destination for a path by walking the model's trie, and builds checked location
 * entries from typed parameters. match_destination works on segment texts and tests them with
 * segment_fits; location_for works on values that already have a type and applies the matching
 * limits to them. Both consult the model's static pages, where a destination with a page list
 * takes only the listed values. Nothing is changed in the model, and the pointer match_destination
 * answers refers to the model's own declarations, so it must not outlive them.
 */
#include "location/destination_match.h"

#include <algorithm>
#include <utility>

#include "location/param_text.h"
#include "support/check.h"

namespace telso {
namespace {

// Every whole number below 2^53 has an exact binary64 form of its own, which is why the limit
// itself is excluded.
constexpr std::uint64_t kTwo53 = 1ull << 53;

// Canonical digits: "0", or digits without a leading zero.
std::optional<std::uint64_t> canonical_digits(std::string_view s) {
  // "0" is taken first so that the next test can refuse a leading zero: "0" gives 0, while "007"
  // and the empty text give nothing.
  if (s == "0") return 0;
  if (s.empty() || s.front() == '0') return std::nullopt;
  return decimal_value(s);
}

// Tells whether a raw segment reads as a value of the kind. For the binary64 kinds one number has
// one accepted spelling, so two different texts cannot stand for the same value.
bool segment_fits(std::string_view s, const ParamKind& kind) {
  switch (kind.tag) {
    case ParamKindTag::Text:
      return is_path_value(s);
    case ParamKindTag::U64:
      return decimal_value(s).has_value();
    case ParamKindTag::Binary64Unsigned: {
      const auto v = canonical_digits(s);
      // "9007199254740991" fits and "9007199254740992" does not.
      return v && *v < kTwo53;
    }
    case ParamKindTag::Binary64Signed: {
      if (s == "0") return true;
      // Negative zero would be a second spelling of zero.
      if (s == "-0") return false;
      // The sign is taken off and the same bound applied to the magnitude, so the range is
      // symmetric: "-5" is tested as "5", and "-05" fails on its leading zero.
      const std::string_view digits = !s.empty() && s.front() == '-' ? s.substr(1) : s;
      if (digits == "0") return false;
      const auto v = canonical_digits(digits);
      return v && *v < kTwo53;
    }
    case ParamKindTag::Bool:
      return s == "true" || s == "false";
    case ParamKindTag::Enum:
      return std::find(kind.values.begin(), kind.values.end(), s) != kind.values.end();
  }
  return false;
}

LocationError type_error(const std::string& name, std::string_view fix) {
  return LocationError{name, fix, LocationErrorKind::Type};
}

}  // namespace

bool is_path_value(std::string_view text) {
  return !text.empty() && text != "." && text != ".." &&
         text.find_first_of("/\\") == std::string_view::npos;
}

const DestinationDecl* match_destination(const LocationModel& model,
                                         const std::vector<std::string>& segments) {
  const auto& nodes = model.nodes();
  const auto& decls = model.decls();
  const bool has_static = !model.static_pages().empty();
  std::optional<std::uint32_t> best;
  std::optional<std::uint32_t> failed;
  // Depth-first walk with an explicit stack of node index and number of segments consumed; the
  // root is node 0.
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{0, 0}};
  while (!stack.empty()) {
    const auto [node_index, depth] = stack.back();
    stack.pop_back();
    support::expect(node_index < nodes.size(), "a trie node index lies in the trie");
    const PathTrieNode& node = nodes[node_index];
    if (depth < segments.size()) {
      const std::string& s = segments[depth];
      // An empty segment ends this branch, so not even a parameter can take it.
      if (s.empty()) continue;
      // The parameter child is pushed before the literal one, so the literal child is popped and
      // explored first.
      if (const auto p = node.children.find(":"); p != node.children.end())
        stack.emplace_back(p->second, depth + 1);
      // Parameter children are stored under ":". A segment with that very text would find the same
      // child again as a literal and visit it twice.
      if (s != ":")
        if (const auto l = node.children.find(s); l != node.children.end())
          stack.emplace_back(l->second, depth + 1);
      continue;
    }
    for (const std::uint32_t d : node.destinations) {
      support::expect(d < decls.size(), "a trie destination is declared");
      const DestinationDecl& decl = decls[d];
      const std::vector<std::string_view> pattern = pattern_segments(decl.pattern);
      if (const auto pages = model.static_pages().find(decl.name);
          pages != model.static_pages().end()) {
        bool all_pages = true, unusable = false;
        // Pattern piece k is compared with segment k, so the pattern must not be longer than the
        // path.
        for (std::size_t k = 0; k < pattern.size(); ++k) {
          if (!is_param_segment(pattern[k])) continue;
          if (std::find(pages->second.begin(), pages->second.end(), segments[k]) ==
              pages->second.end())
            all_pages = false;
          if (!is_path_value(segments[k])) unusable = true;
        }
        // An unlisted page is no match at all, and the search goes on. It is remembered as a
        // failure only when a value could not be a path segment, such as "..".
        if (!all_pages) {
          if (unusable && !failed) failed = d;
          continue;
        }
      }
      bool fits = true;
      for (std::size_t k = 0; k < pattern.size() && fits; ++k) {
        if (!is_param_segment(pattern[k])) continue;
        const ParamDecl* p = find_param(decl, pattern[k].substr(1));
        // A parameter segment without a declaration counts as not fitting.
        fits = p && segment_fits(segments[k], p->kind);
      }
      if (!fits) {
        if (!failed) failed = d;
        continue;
      }
      // Without static pages the first fit ends the search, literal before parameter. Once the
      // model has any static page, the walk runs to the end and the lowest declaration index wins:
      // if declarations 5 and 2 both fit, the answer is 2 whichever was reached first.
      if (!has_static) return &decl;
      if (!best || d < *best) best = d;
    }
  }
  if (best) return &decls[*best];
  if (failed) return &decls[*failed];
  return nullptr;
}

bool value_matches_kind(const ParamValue& value, const ParamDecl& decl) {
  if (value.tag != decl.kind.tag) return false;
  // Number ranges are not looked at here; location_for tests them itself.
  if (value.tag != ParamKindTag::Enum) return true;
  return std::find(decl.kind.values.begin(), decl.kind.values.end(), value.text) !=
         decl.kind.values.end();
}

// Supplied parameters are checked first, in name order, then missing ones, then static pages; the
// first problem found is the one reported. The parameters are moved into the entry only after the
// last check.
support::Result<LocationEntry, LocationError> location_for(const LocationModel& model,
                                                           std::string_view destination,
                                                           LocationParams params) {
  auto found = find_destination(model, destination);
  if (!found) return support::Err{found.error()};
  const DestinationDecl& d = *found->decl;
  const std::vector<std::string_view> pattern = pattern_segments(d.pattern);
  const auto in_path = [&](std::string_view name) {
    return std::any_of(pattern.begin(), pattern.end(), [&](std::string_view s) {
      return is_param_segment(s) && s.substr(1) == name;
    });
  };
  for (const auto& [name, value] : params) {
    const ParamDecl* p = find_param(d, name);
    if (!p)
      return support::Err{LocationError{name, "declare the parameter on this destination",
                                        LocationErrorKind::UnknownParameter}};
    if (!value_matches_kind(value, *p))
      return support::Err{type_error(name, "supply the declared parameter type")};
    // The segment rule binds only text that goes into the path. Elsewhere a text may be empty or
    // hold slashes.
    if (value.tag == ParamKindTag::Text && in_path(name) && !is_path_value(value.text))
      return support::Err{
          type_error(name, "use a non-empty, non-dot path segment without separators")};
    // The 64-bit field can hold more than the kind allows, so a matching tag is not enough.
    if (value.tag == ParamKindTag::Binary64Unsigned && value.whole >= kTwo53)
      return support::Err{
          type_error(name, "use an exact binary64 unsigned integer (0..=9007199254740991)")};
    if (value.tag == ParamKindTag::Binary64Signed &&
        (value.signed_whole >= static_cast<std::int64_t>(kTwo53) ||
         value.signed_whole <= -static_cast<std::int64_t>(kTwo53)))
      return support::Err{type_error(
          name, "use an exact binary64 signed integer (-9007199254740991..=9007199254740991)")};
  }
  for (const ParamDecl& p : d.params) {
    if (p.required && params.find(p.name) == params.end())
      return support::Err{
          LocationError{p.name, "supply the required typed parameter", LocationErrorKind::Missing}};
  }
  if (const auto pages = model.static_pages().find(d.name); pages != model.static_pages().end()) {
    for (const std::string_view s : pattern) {
      if (!is_param_segment(s)) continue;
      const auto value = params.find(std::string(s.substr(1)));
      // Pages are listed as text, so the value is compared in its text form: a whole value 7
      // matches the page "7".
      if (value == params.end() ||
          std::find(pages->second.begin(), pages->second.end(), param_value_text(value->second)) ==
              pages->second.end())
        return support::Err{
            LocationError{d.name, "use a declared static page", LocationErrorKind::UnknownRoute}};
    }
  }
  return LocationEntry{d.name, std::move(params)};
}

}  // namespace telso
