/*
 * Turns a list of destination declarations into a checked model that can be searched by name and
 * by path segments. The build indexes names first, then checks declarations one at a time, then
 * static pages, then overlap between patterns, and fills the trie last, so a refused table never
 * yields a model. The first failure stops the build and comes back as an error value naming a
 * destination. Another entry point derives such declarations from a route table, linking parents
 * and contexts by name. The model borrows the declaration vector and shares its indexes between
 * copies.
 */
#include "location/declared.h"

#include <algorithm>
#include <set>

#include "location/destination_match.h"
#include "location/param_text.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr std::string_view kTableFix =
    "declare unique, disjoint routes with valid typed parents and placements";

// The subject is the name of the refused declaration, so the reader learns which entry to mend.
// Lookups of undeclared names report UnknownRoute through find_destination instead.
LocationError table_error(std::string_view subject) {
  return LocationError{std::string(subject), kTableFix, LocationErrorKind::Table};
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// A '-' is accepted only directly before a letter: "user-list" passes, while "user-2", "a--b" and
// "a-" fail.
bool destination_name_ok(std::string_view name) {
  if (name.empty() || !(ascii_letter(name[0]) || name[0] == '_')) return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (ascii_letter(c) || ascii_digit(c) || c == '_') continue;
    if (c == '-' && i + 1 < name.size() && ascii_letter(name[i + 1])) continue;
    return false;
  }
  return true;
}

// Differs from destination names in allowing '$' and refusing '-'.
bool param_segment_name_ok(std::string_view name) {
  if (name.empty() || !(ascii_letter(name[0]) || name[0] == '_' || name[0] == '$')) return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '$';
  });
}

// Compares the tag alone, so for Outlet it would match whatever the outlet's name.
bool has_placement(const DestinationDecl& d, DestinationPlacement::Tag tag) {
  return std::any_of(d.placements.begin(), d.placements.end(),
                     [&](const DestinationPlacement& p) { return p.tag == tag; });
}

// The checks of one declaration, in order; the first failure is answered.
support::Status<LocationError> check_declaration(const LocationModel& model, std::uint32_t i) {
  const DestinationDecl& d = model.decls()[i];
  // The name index keeps the first position of a repeated name, so a second declaration of that
  // name gets an index other than its own and is refused here.
  if (!destination_name_ok(d.name) || model.index_of(d.name) != i || d.pattern.empty() ||
      d.pattern.front() != '/')
    return support::Err{table_error(d.name)};
  std::set<std::string_view> names;
  for (const ParamDecl& p : d.params)
    if (p.name.empty() || !names.insert(p.name).second) return support::Err{table_error(d.name)};
  // Collects the parameters that the pattern uses; the check on leading underscores below needs
  // the complete set.
  std::set<std::string_view> path_names;
  for (const std::string_view segment : pattern_segments(d.pattern)) {
    if (is_param_segment(segment)) {
      const std::string_view name = segment.substr(1);
      const ParamDecl* p = find_param(d, name);
      // A path parameter must be declared, be required and occur once in the pattern, since a path
      // cannot be written with a value absent.
      if (!param_segment_name_ok(name) || !path_names.insert(name).second || !p || !p->required)
        return support::Err{table_error(d.name)};
    } else {
      // One leading '_' is allowed on a literal segment and dropped before the test. "_" alone, a
      // doubled slash and a trailing slash all leave an empty piece, which is not plain, so they
      // are refused.
      const std::string_view rest =
          !segment.empty() && segment.front() == '_' ? segment.substr(1) : segment;
      if (!is_plain_segment(rest)) return support::Err{table_error(d.name)};
    }
  }
  for (const ParamDecl& p : d.params) {
    if (p.kind.tag == ParamKindTag::Enum) {
      std::set<std::string_view> values;
      if (p.kind.values.empty()) return support::Err{table_error(d.name)};
      for (const std::string& v : p.kind.values)
        if (v.empty() || !values.insert(v).second) return support::Err{table_error(d.name)};
    }
    // A name starting with '_' is accepted only in the path. In the query it could clash with the
    // codec's own "_context" and "_outlet." keys.
    if (!p.name.empty() && p.name.front() == '_' && path_names.count(p.name) == 0)
      return support::Err{table_error(d.name)};
  }
  if (d.placements.empty()) return support::Err{table_error(d.name)};
  for (std::size_t k = 0; k < d.placements.size(); ++k) {
    const DestinationPlacement& p = d.placements[k];
    // Searches only the entries before k; a result other than the end of that prefix means a
    // duplicate. Equality covers tag and name, so two outlets with different names may stand
    // together, but two Stack entries may not.
    if (std::find(d.placements.begin(), d.placements.begin() + static_cast<std::ptrdiff_t>(k), p) !=
            d.placements.begin() + static_cast<std::ptrdiff_t>(k) ||
        (p.tag == DestinationPlacement::Tag::Outlet && !is_plain_segment(p.name)))
      return support::Err{table_error(d.name)};
  }
  for (std::size_t k = 0; k < d.outlets.size(); ++k) {
    if (!is_plain_segment(d.outlets[k]) ||
        std::find(d.outlets.begin(), d.outlets.begin() + static_cast<std::ptrdiff_t>(k),
                  d.outlets[k]) != d.outlets.begin() + static_cast<std::ptrdiff_t>(k))
      return support::Err{table_error(d.name)};
  }
  // An undeclared context passes on the UnknownRoute error, while a declared one without a Context
  // placement is a Table error.
  for (const std::string& context : d.contexts) {
    auto found = find_destination(model, context);
    if (!found) return support::Err{found.error()};
    if (!has_placement(*found->decl, DestinationPlacement::Tag::Context))
      return support::Err{table_error(d.name)};
  }
  // The implied context must be one of the listed contexts and must give a location from no
  // parameters at all, because nothing supplies values for it.
  if (d.implied_context) {
    if (std::find(d.contexts.begin(), d.contexts.end(), *d.implied_context) == d.contexts.end() ||
        !location_for(model, *d.implied_context, {}).ok())
      return support::Err{table_error(d.name)};
  }
  // Walks up the parents. Starting the set with the destination's own name catches a self-parent
  // as well as longer cycles, so the loop must end.
  std::set<std::string> visited{d.name};
  const DestinationDecl* at = &d;
  while (at->parent) {
    auto parent = find_destination(model, *at->parent);
    if (!parent) return support::Err{parent.error()};
    const DestinationDecl& p = *parent->decl;
    if (!visited.insert(p.name).second || !has_placement(p, DestinationPlacement::Tag::Stack))
      return support::Err{table_error(d.name)};
    // Ancestors are compared with d itself, not with the level just below them. If a grandparent
    // requires "id" as U64, d must also declare a required "id" of that kind, whatever the parent
    // in between declares.
    for (const ParamDecl& needed : p.params) {
      if (!needed.required) continue;
      const ParamDecl* own = find_param(d, needed.name);
      if (!own || !(own->kind == needed.kind) || !own->required)
        return support::Err{table_error(d.name)};
    }
    at = &p;
  }
  return support::Unit{};
}

// Compares the concrete paths that static pages and parameterless patterns stand for. A pattern of
// "docs" plus one parameter with page "intro" gives the segments docs, intro, and so collides with
// a literal "/docs/intro". Parameterized destinations without static pages are passed over here.
support::Status<LocationError> check_static_pages(const LocationModel& model) {
  std::set<std::vector<std::string>> concrete;
  for (const DestinationDecl& d : model.decls()) {
    const std::vector<std::string_view> segments = pattern_segments(d.pattern);
    const auto params = std::count_if(segments.begin(), segments.end(), is_param_segment);
    const auto pages = model.static_pages().find(d.name);
    if (pages != model.static_pages().end()) {
      if (params != 1) return support::Err{table_error(d.name)};
      for (const std::string& page : pages->second) {
        std::vector<std::string> path;
        for (const std::string_view s : segments) path.emplace_back(is_param_segment(s) ? page : s);
        if (!concrete.insert(std::move(path)).second) return support::Err{table_error(d.name)};
      }
    } else if (params == 0) {
      if (!concrete.insert(std::vector<std::string>(segments.begin(), segments.end())).second)
        return support::Err{table_error(d.name)};
    }
  }
  return support::Unit{};
}

// Expects a parameter segment and drops its marker character. The fallback is static so that the
// returned reference stays valid; after check_declaration has passed, path parameters are declared
// and it is not reached.
const ParamKind& declared_kind(const DestinationDecl& d, std::string_view segment) {
  static const ParamKind kText;
  const ParamDecl* p = find_param(d, segment.substr(1));
  return p ? p->kind : kText;
}

// One position where no text can satisfy both patterns is enough to prove them apart. "items/new"
// and "items" plus a U64 parameter are disjoint if "new" does not read as a number; with a Text
// parameter they overlap.
bool patterns_overlap(const DestinationDecl& earlier, const std::vector<std::string_view>& a,
                      const DestinationDecl& later, const std::vector<std::string_view>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const bool pa = is_param_segment(a[k]), pb = is_param_segment(b[k]);
    if (!pa && !pb) {
      if (a[k] != b[k]) return false;
    } else if (pa != pb) {
      const std::string_view literal = pa ? b[k] : a[k];
      const ParamKind& kind = pa ? declared_kind(earlier, a[k]) : declared_kind(later, b[k]);
      if (!literal_fits_kind(literal, kind)) return false;
    } else {
      const ParamKind& ka = declared_kind(earlier, a[k]);
      const ParamKind& kb = declared_kind(later, b[k]);
      // Two parameters count as apart only when both are enums without a common value. Other
      // pairs, such as U64 against Bool, are treated as overlapping.
      if (ka.tag == ParamKindTag::Enum && kb.tag == ParamKindTag::Enum &&
          std::none_of(kb.values.begin(), kb.values.end(), [&](const std::string& v) {
            return std::find(ka.values.begin(), ka.values.end(), v) != ka.values.end();
          }))
        return false;
    }
  }
  return true;
}

// Earlier non-static destinations are grouped by segment count, so a new
// pattern is compared only with patterns of its own length.
support::Status<LocationError> check_disjoint(const LocationModel& model) {
  std::map<std::size_t, std::vector<std::uint32_t>> by_length;
  const auto& decls = model.decls();
  for (std::uint32_t i = 0; i < decls.size(); ++i) {
    // Static destinations match a fixed list of pages rather than a whole kind, so their pages are
    // compared in check_static_pages instead.
    if (model.is_static(decls[i].name)) continue;
    const std::vector<std::string_view> mine = pattern_segments(decls[i].pattern);
    std::vector<std::uint32_t>& group = by_length[mine.size()];
    for (const std::uint32_t e : group) {
      if (patterns_overlap(decls[e], pattern_segments(decls[e].pattern), decls[i], mine))
        return support::Err{table_error(decls[i].name)};
    }
    group.push_back(i);
  }
  return support::Unit{};
}

// The number kinds all read digits through this one function, so they differ only in range and
// sign.
std::optional<std::uint64_t> digits_value(std::string_view text) {
  return decimal_value(text);
}

}  // namespace

std::optional<std::uint32_t> LocationModel::index_of(std::string_view name) const {
  const auto it = inner_->names.find(name);
  if (it == inner_->names.end()) return std::nullopt;
  return it->second;
}

// The returned views point into the pattern's storage, so the pattern must outlive them. "/a/b"
// gives a, b, and "/a/" gives a and an empty piece.
std::vector<std::string_view> pattern_segments(std::string_view pattern) {
  std::vector<std::string_view> out;
  if (pattern == "/" || pattern.empty()) return out;
  pattern.remove_prefix(1);
  while (true) {
    const std::size_t slash = pattern.find('/');
    out.push_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    pattern.remove_prefix(slash + 1);
  }
}

// Hyphens may stand anywhere, even first or last, unlike in destination names.
bool is_plain_segment(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-';
  });
}

bool literal_fits_kind(std::string_view text, const ParamKind& kind) {
  switch (kind.tag) {
    case ParamKindTag::Text:
      return true;
    case ParamKindTag::U64:
      return digits_value(text).has_value();
    case ParamKindTag::Binary64Unsigned: {
      const auto v = digits_value(text);
      // Binary64 holds every integer below 2^53 exactly: 9007199254740991 passes and
      // 9007199254740992 does not.
      return v && *v < (1ull << 53);
    }
    case ParamKindTag::Binary64Signed: {
      const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
      const auto v = digits_value(digits);
      // The text as a signed 64-bit integer: its magnitude fits when below 2^53.
      return v && *v < (1ull << 53);
    }
    case ParamKindTag::Bool:
      return text == "true" || text == "false";
    case ParamKindTag::Enum:
      return std::find(kind.values.begin(), kind.values.end(), text) != kind.values.end();
  }
  return false;
}

// The pointer leads into decl.params and is valid only while that vector is unchanged; null means
// there is no such parameter.
const ParamDecl* find_param(const DestinationDecl& decl, std::string_view name) {
  for (const ParamDecl& p : decl.params)
    if (p.name == name) return &p;
  return nullptr;
}

support::Result<FoundDestination, LocationError> find_destination(const LocationModel& model,
                                                                  std::string_view name) {
  const auto index = model.index_of(name);
  if (!index)
    return support::Err{LocationError{std::string(name),
                                      "use a destination declared in the routes table",
                                      LocationErrorKind::UnknownRoute}};
  // Names were indexed from this same vector, so the condition can fail only if the borrowed
  // vector was shortened after the build.
  support::expect(*index < model.decls().size(), "a named destination is declared");
  return FoundDestination{*index, &model.decls()[*index]};
}

support::Result<LocationModel, LocationError> location_model_build(
    const std::vector<DestinationDecl>& decls, StaticPages static_pages) {
  auto inner = std::make_shared<LocationModel::Inner>();
  // All names go in before any check runs, so a declaration may refer to a parent or context
  // declared after it. emplace leaves an existing entry alone, which the duplicate check relies
  // on.
  for (std::uint32_t i = 0; i < decls.size(); ++i) inner->names.emplace(decls[i].name, i);
  inner->static_pages = std::move(static_pages);
  inner->nodes.emplace_back();
  LocationModel model;
  model.decls_ = &decls;
  // The model sees this object as const, while the build goes on filling the trie through its own
  // pointer. During the checks the trie holds just its root, node 0.
  model.inner_ = inner;
  for (std::uint32_t i = 0; i < decls.size(); ++i) {
    if (auto checked = check_declaration(model, i); !checked) return support::Err{checked.error()};
  }
  if (!model.static_pages().empty()) {
    if (auto checked = check_static_pages(model); !checked) return support::Err{checked.error()};
  }
  if (auto checked = check_disjoint(model); !checked) return support::Err{checked.error()};
  for (std::uint32_t i = 0; i < decls.size(); ++i) {
    std::uint32_t at = 0;
    for (const std::string_view s : pattern_segments(decls[i].pattern)) {
      // Parameters of every kind share the key ":", which no literal can equal because literals
      // are limited to plain characters. Destinations that differ only in parameter kinds
      // therefore end at the same node.
      const std::string key = is_param_segment(s) ? std::string(":") : std::string(s);
      const auto it = inner->nodes[at].children.find(key);
      if (it != inner->nodes[at].children.end()) {
        at = it->second;
        continue;
      }
      // Adding a node may move the vector's storage, so nodes are addressed by index and the
      // parent is looked up again afterwards; a reference kept across this line would dangle.
      inner->nodes.emplace_back();
      const auto child = static_cast<std::uint32_t>(inner->nodes.size() - 1);
      inner->nodes[at].children.emplace(key, child);
      at = child;
    }
    // A node can hold several destinations, in declaration order. The pattern "/" has no segments
    // and lands on the root.
    inner->nodes[at].destinations.push_back(i);
  }
  return model;
}

// The vector is borrowed here too, so a temporary must not be passed. A parent naming some other
// destination fails as unknown.
support::Result<LocationModel, LocationError> single_destination_model(
    const std::vector<DestinationDecl>& one) {
  return location_model_build(one, {});
}

std::vector<DestinationDecl> destination_decls_from_routes(
    const RouteTable& routes, const std::vector<std::vector<ParamDecl>>& params) {
  // Parameters are matched to routes by position; routes past the end of the list have none. The
  // static empty vector keeps the returned reference valid.
  const auto params_of = [&](std::size_t i) -> const std::vector<ParamDecl>& {
    static const std::vector<ParamDecl> kNone;
    return i < params.size() ? params[i] : kNone;
  };
  std::vector<std::string> context_roots;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const auto& ps = params_of(i);
    // A tab with a required parameter cannot be a context root, since an implied context has to
    // open without values.
    if (routes[i].tab && !routes[i].notfound &&
        std::none_of(ps.begin(), ps.end(), [](const ParamDecl& p) { return p.required; }))
      context_roots.push_back(routes[i].name);
  }
  // With fewer than two roots there is no context to choose, so no Context placements or contexts
  // are produced.
  const bool multi_tab = context_roots.size() >= 2;
  const auto is_context_root = [&](const std::string& name) {
    return std::find(context_roots.begin(), context_roots.end(), name) != context_roots.end();
  };
  std::vector<DestinationDecl> out;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const RouteDecl& r = routes[i];
    // Skipping a route shifts later positions in the output, which is why parents and contexts are
    // carried as names and not as route indexes.
    if (r.notfound) continue;
    DestinationDecl d;
    d.name = r.name;
    d.pattern = r.pattern;
    d.params = params_of(i);
    d.placements.push_back({DestinationPlacement::Tag::Stack, {}});
    if (multi_tab && r.tab && is_context_root(r.name))
      d.placements.push_back({DestinationPlacement::Tag::Context, {}});
    if (multi_tab && !r.tab) {
      d.contexts = context_roots;
      // The first context root among the ancestors; a walk that never ends
      // (a cycle) implies the first context root.
      bool walking = r.parent.has_value();
      std::size_t at = r.parent.value_or(0);
      std::size_t steps = 0;
      // A chain without a cycle has fewer ancestors than there are routes, so still walking after
      // that many steps proves a cycle. For a detail route under a list under a tab root, the
      // first step moves to the tab and the second implies it.
      for (; steps < routes.size() && walking; ++steps) {
        if (at >= routes.size()) {
          walking = false;
        } else if (routes[at].tab && is_context_root(routes[at].name)) {
          d.implied_context = routes[at].name;
          walking = false;
        } else if (routes[at].parent) {
          at = *routes[at].parent;
        } else {
          walking = false;
        }
      }
      if (walking) d.implied_context = context_roots.front();
    }
    // An out-of-range parent index still produces a parent, so the model build refuses the entry
    // instead of taking it for a route without one.
    if (r.parent) d.parent = *r.parent < routes.size() ? routes[*r.parent].name : std::string();
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace telso
