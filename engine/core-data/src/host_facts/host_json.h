// HostJson: the JSON texts the host writes (activities, surfaces) read into a
// small tree with the reader's limits, and trees converted into plan values of
// a declared type, strictly or leniently; with the default value of a type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

struct HostJson;
using HostJsonArray = std::vector<HostJson>;

// An object's members ordered by the bytes of their keys, one member a key:
// a key that occurs again replaces the earlier value. Kept in one sorted
// array (host objects are small and read far more often than built).
class HostJsonObject {
 public:
  using Member = std::pair<std::string, HostJson>;
  using const_iterator = std::vector<Member>::const_iterator;

  // The special members are defaulted below, where a member's type is
  // complete.
  HostJsonObject();
  HostJsonObject(const HostJsonObject&);
  HostJsonObject(HostJsonObject&&) noexcept;
  HostJsonObject& operator=(const HostJsonObject&);
  HostJsonObject& operator=(HostJsonObject&&) noexcept;
  ~HostJsonObject();
  HostJsonObject(std::initializer_list<Member> members);
  // Members in text order, moved from; sorted here, the last of equal keys
  // kept.
  static HostJsonObject from_members(std::span<Member> members);

  const_iterator begin() const;
  const_iterator end() const;
  std::size_t size() const;
  const_iterator find(std::string_view key) const;
  // The member's value, inserted as null when the key is new.
  HostJson& operator[](std::string_view key);

  friend bool operator==(const HostJsonObject&, const HostJsonObject&);

 private:
  std::vector<Member> members_;
};

struct HostJson {
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  // Numbers are always finite.
  std::variant<Null, bool, double, std::string, HostJsonArray, HostJsonObject> node;

  const HostJsonObject* object() const { return std::get_if<HostJsonObject>(&node); }
  friend bool operator==(const HostJson&, const HostJson&) = default;
};

inline HostJsonObject::HostJsonObject() = default;
inline HostJsonObject::HostJsonObject(const HostJsonObject&) = default;
inline HostJsonObject::HostJsonObject(HostJsonObject&&) noexcept = default;
inline HostJsonObject& HostJsonObject::operator=(const HostJsonObject&) = default;
inline HostJsonObject& HostJsonObject::operator=(HostJsonObject&&) noexcept = default;
inline HostJsonObject::~HostJsonObject() = default;

inline HostJsonObject::const_iterator HostJsonObject::begin() const {
  return members_.begin();
}
inline HostJsonObject::const_iterator HostJsonObject::end() const {
  return members_.end();
}
inline std::size_t HostJsonObject::size() const {
  return members_.size();
}

inline bool operator==(const HostJsonObject& a, const HostJsonObject& b) {
  return a.members_ == b.members_;
}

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
