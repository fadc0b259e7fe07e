// RouteTableLink: the session's route table as the router builtins reach it.
// The machine owns this interface and the route glue implements it over its
// session route table, so that the builtins drive the real router without
// the machine depending on the route library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plan/value.h"
#include "route/router.h"

namespace telso {

// The router changes plan code can ask for, by the builtins' names.
enum class RouterChange : std::uint8_t { Open, Push, Replace, Back, Select, Go, Reset };

constexpr std::string_view router_change_name(RouterChange change) {
  switch (change) {
    case RouterChange::Open:
      return "open";
    case RouterChange::Push:
      return "push";
    case RouterChange::Replace:
      return "replace";
    case RouterChange::Back:
      return "back";
    case RouterChange::Select:
      return "select";
    case RouterChange::Go:
      return "go";
    case RouterChange::Reset:
      return "reset";
  }
  return "router";
}

class RouteTableLink {
 public:
  virtual ~RouteTableLink() = default;

  // A URL argument made canonical through the declared redirects; the text
  // as given without redirects or when it does not resolve.
  virtual std::string canonical_url(std::string_view url) = 0;
  // None for a value that holds no router.
  virtual std::optional<RouterState> router_from_slot(const Value& slot) = 0;
  virtual Value router_to_slot(const RouterState& state) = 0;
  // An Entry record and one visit, both ways.
  virtual std::optional<Visit> entry_from_value(const Value& entry) = 0;
  virtual Value entry_to_value(const Visit& visit) = 0;
  // One router operation on `state` (`argument`: the URL, or the tab of
  // Select; ignored by Back). Reset opens on a fresh router that keeps the
  // state's next entry id. With an error the state comes back unchanged.
  virtual RouterOutcome change(RouterChange change, RouterState state,
                               std::string_view argument) = 0;
  // The decoded value of the first query parameter `name` of `url`; empty
  // when there is none.
  virtual std::string query_param_value(std::string_view url, std::string_view name) = 0;
};

}  // namespace telso
