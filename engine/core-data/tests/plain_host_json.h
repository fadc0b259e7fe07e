// The host facts JSON reader the plain way: a tree of maps, vectors and
// strings read by recursion over the same lexical steps, kept to prove the
// compact reader's trees and refusals equal to it.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core-data/src/host_facts/host_json.h"
#include "support/json_reader.h"

namespace telso::testing {

// Null comes first in the variant, so a default-made node is null. read_value relies on this: for
// null it returns the node untouched.
struct PlainHostJson {
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  using Array = std::vector<PlainHostJson>;
  using Object = std::map<std::string, PlainHostJson>;  // the last equal key kept
  std::variant<Null, bool, double, std::string, Array, Object> node;
  friend bool operator==(const PlainHostJson&, const PlainHostJson&) = default;
};

namespace plain_detail {

// Expects the opening quote to be eaten already. The plain form is tried first and copied; if it
// does not apply, the general reader builds the text in out.
inline std::optional<std::string> read_text(support::JsonReader& r) {
  if (auto plain = r.parse_plain_string_body()) return std::string(*plain);
  std::string out;
  if (!r.parse_string_body_into(out)) return std::nullopt;
  return out;
}

inline std::optional<PlainHostJson> read_value(support::JsonReader& r, std::uint32_t depth) {
  // The whole text is at depth 0 and each nesting adds 1, so values down to kHostJsonMaxDepth are
  // read and the next level is refused. This also bounds the recursion.
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  auto c = r.peek_after_whitespace();
  if (!c) return std::nullopt;
  PlainHostJson out;
  switch (*c) {
    case '"': {
      r.eat();
      auto text = read_text(r);
      if (!text) return std::nullopt;
      out.node = std::move(*text);
      return out;
    }
    case '[': {
      r.eat();
      PlainHostJson::Array items;
      // An empty array is settled here, since the loop expects an item each time round. That holds
      // after a comma too, so "[1,]" is refused when read_value meets the closing bracket.
      if (r.peek_after_whitespace() != ']') {
        while (true) {
          auto item = read_value(r, depth + 1);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
          c = r.peek_after_whitespace();
          if (c == ']') break;
          // At the end of the text c is empty, which also differs from a comma, so an unclosed
          // array is refused.
          if (c != ',') return std::nullopt;
          r.eat();
        }
      }
      // The loop leaves the closing bracket unread, so this one call eats it for empty and filled
      // arrays alike.
      r.eat();
      out.node = std::move(items);
      return out;
    }
    case '{': {
      r.eat();
      PlainHostJson::Object members;
      if (r.peek_after_whitespace() != '}') {
        while (true) {
          if (r.peek_after_whitespace() != '"') return std::nullopt;
          r.eat();
          auto key = read_text(r);
          if (!key || r.peek_after_whitespace() != ':') return std::nullopt;
          r.eat();
          auto value = read_value(r, depth + 1);
          if (!value) return std::nullopt;
          // {"a": 1, "a": 2} ends as one member with the value 2.
          members.insert_or_assign(std::move(*key), std::move(*value));
          c = r.peek_after_whitespace();
          if (c == '}') break;
          if (c != ',') return std::nullopt;
          r.eat();
        }
      }
      r.eat();
      out.node = std::move(members);
      return out;
    }
    case 't':
      out.node = true;
      if (!r.parse_ident("true")) return std::nullopt;
      return out;
    case 'f':
      out.node = false;
      if (!r.parse_ident("false")) return std::nullopt;
      return out;
    case 'n':
      if (!r.parse_ident("null")) return std::nullopt;
      return out;
    default:
      break;
  }
  // Only a minus sign or a digit may open a number, so "+1" and ".5" never reach parse_number.
  if (*c != '-' && (*c < '0' || *c > '9')) return std::nullopt;
  auto number = r.parse_number();
  if (!number || !std::isfinite(number->as_f64())) return std::nullopt;
  out.node = number->as_f64();
  return out;
}

}  // namespace plain_detail

inline std::optional<PlainHostJson> read_plain_host_json(std::string_view text) {
  support::JsonReader r(text);
  auto value = plain_detail::read_value(r, 0);
  // Only whitespace may follow the value: "1 2" is refused as a whole.
  if (!value || r.peek_after_whitespace().has_value()) return std::nullopt;
  return value;
}

// The compact tree node for node against the plain one.
inline bool same_tree(HostJson json, const PlainHostJson& plain) {
  // get_if gives null when the plain node is of another kind, so differing kinds answer false
  // instead of throwing.
  switch (json.kind()) {
    case HostJsonKind::Null:
      return std::holds_alternative<PlainHostJson::Null>(plain.node);
    case HostJsonKind::Bool: {
      const bool* b = std::get_if<bool>(&plain.node);
      return b != nullptr && *b == json.as_bool();
    }
    case HostJsonKind::Number: {
      const double* d = std::get_if<double>(&plain.node);
      return d != nullptr && *d == json.as_number();
    }
    case HostJsonKind::Text: {
      const std::string* s = std::get_if<std::string>(&plain.node);
      return s != nullptr && *s == json.as_text();
    }
    case HostJsonKind::Array: {
      const auto* items = std::get_if<PlainHostJson::Array>(&plain.node);
      // Sizes are compared first, so the index stays within both arrays.
      if (items == nullptr || items->size() != json.size()) return false;
      for (std::uint32_t i = 0; i < json.size(); ++i)
        if (!same_tree(json.item(i), (*items)[i])) return false;
      return true;
    }
    case HostJsonKind::Object: {
      const auto* members = std::get_if<PlainHostJson::Object>(&plain.node);
      if (members == nullptr || members->size() != json.size()) return false;
      std::uint32_t i = 0;
      // The map runs in key order, so this matches only if the compact object gives its members
      // sorted by key and free of duplicates. For {"b": 1, "a": 2}, index 0 has to be "a".
      for (const auto& [key, value] : *members) {
        if (json.key(i) != key || !same_tree(json.value(i), value)) return false;
        ++i;
      }
      return true;
    }
  }
  return false;
}

}  // namespace telso::testing
