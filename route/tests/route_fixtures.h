// Small builders of route declarations for the route library's tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "route/route_table.h"

namespace telso::route_fixtures {

// Other fields keep their RouteDecl defaults; the builders below start from this one and set one
// field more.
inline RouteDecl route(std::string name, std::string pattern) {
  RouteDecl r;
  r.name = std::move(name);
  r.pattern = std::move(pattern);
  return r;
}
inline RouteDecl tab(std::string name, std::string pattern) {
  RouteDecl r = route(std::move(name), std::move(pattern));
  r.tab = true;
  return r;
}
// The pattern is left empty; the table check refuses a notfound that has one.
inline RouteDecl notfound(std::string name) {
  RouteDecl r = route(std::move(name), "");
  r.notfound = true;
  return r;
}
// `parent` is an index into the finished table, so it depends on the order of entries there.
inline RouteDecl child(std::string name, std::string pattern, std::uint32_t parent) {
  RouteDecl r = route(std::move(name), std::move(pattern));
  r.parent = parent;
  return r;
}
inline RouteDecl pages(std::string name, std::string pattern, std::vector<std::string> values) {
  RouteDecl r = route(std::move(name), std::move(pattern));
  r.static_values = std::move(values);
  return r;
}

}  // namespace telso::route_fixtures
