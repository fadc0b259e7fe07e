// Builders of destination declarations for the location library's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "location/declared.h"

namespace telso::location_fixtures {

// Required by default because a path parameter must be; query parameters pass false when they may
// be absent.
inline ParamDecl param(std::string name, ParamKindTag tag, bool required = true) {
  return ParamDecl{ParamKind::of(tag), std::move(name), required};
}
inline ParamDecl enum_param(std::string name, std::vector<std::string> values,
                            bool required = true) {
  return ParamDecl{ParamKind::enumeration(std::move(values)), std::move(name), required};
}
// Starts with the stack as the only placement, so pushing onto placements adds to it and assigning
// replaces it.
inline DestinationDecl dest(std::string name, std::string pattern,
                            std::vector<ParamDecl> params = {}) {
  DestinationDecl d;
  d.name = std::move(name);
  d.pattern = std::move(pattern);
  d.params = std::move(params);
  d.placements = {{DestinationPlacement::Tag::Stack, {}}};
  return d;
}
inline DestinationPlacement outlet(std::string name) {
  return {DestinationPlacement::Tag::Outlet, std::move(name)};
}
// One object shared by the translation units that include this header. The name stays empty, as
// only an outlet has one.
inline const DestinationPlacement kStack{DestinationPlacement::Tag::Stack, {}};
inline const DestinationPlacement kContext{DestinationPlacement::Tag::Context, {}};

}  // namespace telso::location_fixtures
