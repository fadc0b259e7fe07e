// The location library's records: parameter kinds and typed values, a
// location with its context, fragment and outlets, and the one error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "location/location_error_kind.h"
#include "location/param_kind.h"

namespace telso {

struct ParamKind {
  ParamKindTag tag = ParamKindTag::Text;
  std::vector<std::string> values;  // Enum only: the declared values, in order

  static ParamKind of(ParamKindTag tag) { return ParamKind{tag, {}}; }
  static ParamKind enumeration(std::vector<std::string> values) {
    return ParamKind{ParamKindTag::Enum, std::move(values)};
  }
  friend bool operator==(const ParamKind&, const ParamKind&) = default;
};

// A typed parameter value; the payload field of its tag is the one in use.
struct ParamValue {
  ParamKindTag tag = ParamKindTag::Text;
  std::string text;               // Text, Enum
  std::uint64_t whole = 0;        // U64, Binary64Unsigned
  std::int64_t signed_whole = 0;  // Binary64Signed
  bool flag = false;              // Bool

  static ParamValue of_text(std::string t) {
    return {ParamKindTag::Text, std::move(t), 0, 0, false};
  }
  static ParamValue of_enum(std::string t) {
    return {ParamKindTag::Enum, std::move(t), 0, 0, false};
  }
  static ParamValue of_u64(std::uint64_t v) { return {ParamKindTag::U64, {}, v, 0, false}; }
  static ParamValue of_unsigned(std::uint64_t v) {
    return {ParamKindTag::Binary64Unsigned, {}, v, 0, false};
  }
  static ParamValue of_signed(std::int64_t v) {
    return {ParamKindTag::Binary64Signed, {}, 0, v, false};
  }
  static ParamValue of_bool(bool b) { return {ParamKindTag::Bool, {}, 0, 0, b}; }
  friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

// Decimal digits, '-' before a negative value, "true"/"false", or the text.
std::string param_value_text(const ParamValue& value);

// Ordered by the byte order of the names.
using LocationParams = std::map<std::string, ParamValue>;

struct LocationEntry {
  std::string destination;
  LocationParams params;
  friend bool operator==(const LocationEntry&, const LocationEntry&) = default;
};

struct Location {
  std::string destination;
  LocationParams params;
  std::optional<LocationEntry> context;
  std::optional<std::string> fragment;  // escaped; only on a root decoded with fragments
  std::map<std::string, Location> outlets;
  friend bool operator==(const Location&, const Location&) = default;
};

struct LocationError {
  std::string subject;
  std::string_view fix;
  LocationErrorKind kind = LocationErrorKind::Table;
  friend bool operator==(const LocationError&, const LocationError&) = default;
};

// "{kind}: {subject}; fix: {fix}".
std::string location_error_text(const LocationError& error);

}  // namespace telso
