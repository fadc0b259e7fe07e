// HostJson: the JSON texts the host writes (activities, surfaces) read into a
// small tree with the reader's limits, and trees converted into plan values of
// a declared type, strictly or leniently; with the default value of a type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

struct HostJson;
using HostJsonArray = std::vector<HostJson>;
// Ordered by the key's bytes; a repeated key replaces the earlier value.
using HostJsonObject = std::map<std::string, HostJson>;

struct HostJson {
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  // Numbers are always finite.
  std::variant<Null, bool, double, std::string, HostJsonArray, HostJsonObject> node;

  const HostJsonObject* object() const { return std::get_if<HostJsonObject>(&node); }
  friend bool operator==(const HostJson&, const HostJson&) = default;
};

// Containers nest at most this deep below the outermost value.
inline constexpr std::uint32_t kHostJsonMaxDepth = 32;

// One whole JSON text; none for any malformed text.
std::optional<HostJson> parse_host_json(std::string_view text);

// Strict: every record field present, lists within their maximum.
std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, const HostJson& json,
                                   std::uint32_t depth = 0);
// Lenient: an absent tree or record field takes the type's default.
std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth = 0);

// Number 0, Bool false, the first admitted text (or the empty text), Unit,
// None, the empty List, a Record of its fields' defaults. The type must be
// within the book's type limits (acyclic).
Value default_value_of_type(const Plan& plan, std::uint32_t type);

}  // namespace telso
