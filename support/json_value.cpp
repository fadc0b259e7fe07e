/*
 * Turns JSON text into an in-memory tree, edits and compares that tree, and prints it back.
 * Parsing recurses into nested values and draws on a single JsonReader that keeps its first error,
 * so each level only asks whether the reader has failed and a partly built tree is dropped.
 * Printing walks the tree and leaves commas and layout to a JsonWriter. Key-sorted text comes from
 * rebuilding the tree or from sorting pointers to its members, and both must order keys alike.
 */
#include "support/json_value.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace support {

// Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
double JsonNumber::as_f64() const {
  switch (kind) {
    case Kind::Unsigned:
      return static_cast<double>(u);
    case Kind::Signed:
      return static_cast<double>(i);
    case Kind::Float:
      return f;
  }
  return f;
}

JsonUnexpected JsonNumber::unexpected() const {
  switch (kind) {
    case Kind::Unsigned:
      return JsonUnexpected::of_unsigned(u);
    case Kind::Signed:
      return JsonUnexpected::of_signed(i);
    case Kind::Float:
      return JsonUnexpected::of_float(f);
  }
  return JsonUnexpected::of_float(f);
}

std::optional<uint64_t> JsonNumber::as_u64() const {
  if (kind == Kind::Unsigned) return u;
  return std::nullopt;
}

std::optional<int64_t> JsonNumber::as_i64() const {
  if (kind == Kind::Signed) return i;
  // The bound is checked before the cast, so 9223372036854775807 passes while 9223372036854775808
  // gives nothing instead of turning negative.
  if (kind == Kind::Unsigned && u <= static_cast<uint64_t>(INT64_MAX)) {
    return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

bool JsonNumber::operator==(const JsonNumber& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Unsigned:
      return u == other.u;
    case Kind::Signed:
      return i == other.i;
    case Kind::Float:
      return f == other.f;
  }
  return false;
}

// The pointer leads into the object's own vector, so adding a member may leave it dangling.
const JsonValue* JsonValue::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  for (const auto& [k, v] : *o) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The value must already be an object, since a null is not turned into one.
void JsonValue::set(std::string_view key, JsonValue value) {
  Object* o = as_object();
  expect(o != nullptr, "an object to set a member of");
  for (auto& [k, v] : *o) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  o->emplace_back(std::string(key), std::move(value));
}

void JsonValue::push(JsonValue value) {
  Array* a = as_array();
  expect(a != nullptr, "an array to append to");
  a->push_back(std::move(value));
}

void JsonValue::write(JsonWriter& w) const {
  // Type is the variant's index cast to the enum, so the two lists must keep the same order; the
  // unchecked dereferences below rely on it.
  switch (type()) {
    case Type::Null:
      w.null();
      break;
    case Type::Bool:
      w.boolean(*as_bool());
      break;
    case Type::Number: {
      const JsonNumber& n = *as_number();
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned:
          w.u64(n.u);
          break;
        case JsonNumber::Kind::Signed:
          w.i64(n.i);
          break;
        case JsonNumber::Kind::Float:
          w.f64(n.f);
          break;
      }
      break;
    }
    case Type::String:
      w.string(*as_string());
      break;
    case Type::Array:
      w.begin_array();
      for (const auto& e : *as_array()) e.write(w);
      w.end_array();
      break;
    case Type::Object:
      w.begin_object();
      for (const auto& [k, v] : *as_object()) {
        w.key(k);
        v.write(w);
      }
      w.end_object();
      break;
  }
}

std::string JsonValue::dump(JsonWriter::Style style) const {
  JsonWriter w(style);
  write(w);
  return std::move(w).take();
}

// A null result means either a JSON null or a failure, so callers tell them apart with r.failed().
JsonValue read_json_value(JsonReader& r) {
  if (r.failed()) return {};
  auto c = r.peek_after_whitespace();
  if (!c) {
    r.fail_at_peek("EOF while parsing a value");
    return {};
  }
  switch (*c) {
    case 'n':
      r.eat();
      r.parse_ident("ull");
      return {};
    case 't':
      r.eat();
      r.parse_ident("rue");
      return JsonValue(true);
    case 'f':
      r.eat();
      r.parse_ident("alse");
      return JsonValue(false);
    case '"': {
      r.eat();
      auto s = r.parse_string_body();
      return s ? JsonValue(std::move(*s)) : JsonValue();
    }
    case '[': {
      JsonValue::Array items;
      // The bracket was only peeked at, and the array reader consumes it; the string case eats its
      // quote first because parse_string_body starts after it.
      JsonArrayReader a(r, "any valid JSON value");
      while (a.next()) {
        items.push_back(read_json_value(r));
        if (r.failed()) break;
      }
      a.end();
      return r.failed() ? JsonValue() : JsonValue(std::move(items));
    }
    case '{': {
      JsonValue::Object members;
      std::unordered_map<std::string, size_t> index;  // keeps large objects linear
      JsonMapReader m(r, "any valid JSON value");
      while (auto key = m.next_key()) {
        JsonValue v = read_json_value(r);
        if (r.failed()) break;
        // For {"a":1,"b":2,"a":3} the index takes a at 0 and b at 1; the second a is not fresh, so
        // slot 0 gets 3 and the result is {"a":3,"b":2}.
        auto [it, fresh] = index.emplace(*key, members.size());
        if (fresh) {
          members.emplace_back(std::move(*key), std::move(v));
        } else {
          members[it->second].second = std::move(v);
        }
      }
      m.end();
      return r.failed() ? JsonValue() : JsonValue(std::move(members));
    }
    default:
      if (*c == '-' || (*c >= '0' && *c <= '9')) {
        auto n = r.parse_number();
        if (!n) return {};
        return JsonValue(*n);
      }
      r.fail_at_peek("expected value");
      return {};
  }
}

Result<JsonValue, JsonError> JsonValue::parse(std::string_view text) {
  JsonReader r(text);
  JsonValue v = read_json_value(r);
  // Trailing text is found only here, so the failure check comes after it: "1 2" reads 1 and is
  // then refused.
  r.finish();
  if (r.failed()) return Err{r.error()};
  return v;
}

namespace {

using Member = std::pair<std::string, JsonValue>;

// `order` is one scratch list for the whole document: each object sorts
// pointers to its members in its own range at the list's end and gives the
// range back when written, so no object needs a list of its own.
void write_sorted(const JsonValue& value, JsonWriter& w, std::vector<const Member*>& order) {
  if (const auto* a = value.as_array()) {
    w.begin_array();
    for (const auto& e : *a) write_sorted(e, w, order);
    w.end_array();
    return;
  }
  const auto* o = value.as_object();
  if (!o) {
    value.write(w);
    return;
  }
  const size_t from = order.size();
  for (const auto& m : *o) order.push_back(&m);
  // Members live in one vector in their order, so their addresses break ties
  // as a stable sort would.
  const auto before = [](const Member* a, const Member* b) {
    int c = a->first.compare(b->first);
    return c != 0 ? c < 0 : a < b;
  };
  const auto range = order.begin() + static_cast<ptrdiff_t>(from);
  if (!std::is_sorted(range, order.end(), before)) std::sort(range, order.end(), before);
  w.begin_object();
  // Indexes are used because a nested object pushes onto the same list and may reallocate it,
  // which would invalidate range. Nested calls shrink the list back to where they found it, so
  // this object's slots stay intact.
  for (size_t i = from; i < from + o->size(); ++i) {
    const Member* m = order[i];
    w.key(m->first);
    write_sorted(m->second, w, order);
  }
  w.end_object();
  order.resize(from);
}

}  // namespace

std::string dump_sorted_keys(const JsonValue& value, JsonWriter::Style style) {
  JsonWriter w(style);
  std::vector<const Member*> order;
  order.reserve(64);
  write_sorted(value, w, order);
  return std::move(w).take();
}

// Children are moved out, sorted and moved back, so no subtree is copied. The sort is stable, so
// members with equal keys keep their order, as the address tie-break in write_sorted does.
JsonValue sort_json_keys(JsonValue value) {
  if (auto* a = value.as_array()) {
    for (auto& e : *a) e = sort_json_keys(std::move(e));
  } else if (auto* o = value.as_object()) {
    for (auto& [k, v] : *o) v = sort_json_keys(std::move(v));
    std::stable_sort(o->begin(), o->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return value;
}

}  // namespace support
