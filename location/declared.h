// The declared location model: the app's destinations with their typed
// parameters, placements, contexts, outlets and parents, checked and indexed
// by name and by a trie of their path segments.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "location/location_records.h"
#include "route/route_table.h"
#include "support/result.h"

namespace telso {

struct ParamDecl {
  ParamKind kind;
  std::string name;
  bool required = false;  // every path parameter is required
};

struct DestinationPlacement {
  enum class Tag : std::uint8_t { Stack = 0, Context = 1, Outlet = 2 };
  Tag tag = Tag::Stack;
  std::string name;  // Outlet only
  friend bool operator==(const DestinationPlacement&, const DestinationPlacement&) = default;
};

struct DestinationDecl {
  std::string name;
  std::string pattern;
  std::vector<ParamDecl> params;
  std::vector<DestinationPlacement> placements;
  std::vector<std::string> contexts;
  std::vector<std::string> outlets;
  std::optional<std::string> implied_context;
  std::optional<std::string> parent;
};

// Destination name → the page texts its single path parameter may take.
using StaticPages = std::map<std::string, std::vector<std::string>, std::less<>>;

struct PathTrieNode {
  std::vector<std::uint32_t> destinations;                     // declaration order
  std::map<std::string, std::uint32_t, std::less<>> children;  // ":" for parameters
};

class LocationModel {
 public:
  // The declarations are borrowed and must outlive the model.
  const std::vector<DestinationDecl>& decls() const { return *decls_; }
  const std::vector<PathTrieNode>& nodes() const { return inner_->nodes; }
  const StaticPages& static_pages() const { return inner_->static_pages; }
  bool is_static(std::string_view destination) const {
    return inner_->static_pages.find(destination) != inner_->static_pages.end();
  }
  std::optional<std::uint32_t> index_of(std::string_view name) const;

 private:
  friend support::Result<LocationModel, LocationError> location_model_build(
      const std::vector<DestinationDecl>& decls, StaticPages static_pages);
  struct Inner {
    std::vector<PathTrieNode> nodes;
    std::map<std::string, std::uint32_t, std::less<>> names;
    StaticPages static_pages;
  };
  const std::vector<DestinationDecl>* decls_ = nullptr;
  std::shared_ptr<const Inner> inner_;
};

support::Result<LocationModel, LocationError> location_model_build(
    const std::vector<DestinationDecl>& decls, StaticPages static_pages);

struct FoundDestination {
  std::uint32_t index = 0;
  const DestinationDecl* decl = nullptr;
};
support::Result<FoundDestination, LocationError> find_destination(const LocationModel& model,
                                                                  std::string_view name);

// None for "/"; otherwise the text after the first character cut at every
// '/', empty pieces kept.
std::vector<std::string_view> pattern_segments(std::string_view pattern);
// Non-empty, only a-z, 0-9 and '-'.
bool is_plain_segment(std::string_view text);
// Whether a literal could be a value of a parameter of the kind.
bool literal_fits_kind(std::string_view text, const ParamKind& kind);

const ParamDecl* find_param(const DestinationDecl& decl, std::string_view name);

// One declaration per route that is not the notfound route, in table order.
std::vector<DestinationDecl> destination_decls_from_routes(
    const RouteTable& routes, const std::vector<std::vector<ParamDecl>>& params);

// A model of one declaration, without static pages.
support::Result<LocationModel, LocationError> single_destination_model(
    const std::vector<DestinationDecl>& one);

}  // namespace telso
