#include "engine/core-data/src/host_facts/host_json.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core-data/src/data_values.h"
#include "plan/value_type.h"
#include "support/check.h"
#include "support/json_reader.h"

namespace telso {

namespace {

using support::JsonReader;

bool key_less(const HostJsonObject::Member& a, std::string_view key) {
  return std::string_view(a.first) < key;
}

std::optional<HostJson> read_value(JsonReader& r, std::uint32_t depth);

// Built in place: g++ 12 sees a moved temporary tree as maybe uninitialised.
template <typename T>
std::optional<HostJson> made(T&& node) {
  std::optional<HostJson> out(std::in_place);
  out->node = std::forward<T>(node);
  return out;
}

std::optional<HostJson> read_array(JsonReader& r, std::uint32_t depth) {
  r.eat();  // '['
  HostJsonArray items;
  auto c = r.peek_after_whitespace();
  if (c == ']') {
    r.eat();
    return made(std::move(items));
  }
  while (true) {
    auto item = read_value(r, depth + 1);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
    c = r.peek_after_whitespace();
    if (c == ',') {
      r.eat();
    } else if (c == ']') {
      r.eat();
      return made(std::move(items));
    } else {
      return std::nullopt;
    }
  }
}

std::optional<HostJson> read_object(JsonReader& r, std::uint32_t depth) {
  r.eat();  // '{'
  std::vector<HostJsonObject::Member> members;
  auto c = r.peek_after_whitespace();
  if (c == '}') {
    r.eat();
    return made(HostJsonObject{});
  }
  while (true) {
    if (r.peek_after_whitespace() != '"') return std::nullopt;
    r.eat();
    auto key = r.parse_string_body();
    if (!key || r.peek_after_whitespace() != ':') return std::nullopt;
    r.eat();
    auto value = read_value(r, depth + 1);
    if (!value) return std::nullopt;
    members.emplace_back(std::move(*key), HostJson{});
    members.back().second.node.swap(value->node);
    c = r.peek_after_whitespace();
    if (c == ',') {
      r.eat();
    } else if (c == '}') {
      r.eat();
      return made(HostJsonObject::from_members(std::move(members)));
    } else {
      return std::nullopt;
    }
  }
}

std::optional<HostJson> read_value(JsonReader& r, std::uint32_t depth) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  auto c = r.peek_after_whitespace();
  if (!c) return std::nullopt;
  switch (*c) {
    case '"': {
      r.eat();
      auto text = r.parse_string_body();
      if (!text) return std::nullopt;
      return made(std::move(*text));
    }
    case '[':
      return read_array(r, depth);
    case '{':
      return read_object(r, depth);
    case 't':
      if (!r.parse_ident("true")) return std::nullopt;
      return made(true);
    case 'f':
      if (!r.parse_ident("false")) return std::nullopt;
      return made(false);
    case 'n':
      if (!r.parse_ident("null")) return std::nullopt;
      return made(HostJson::Null{});
    default:
      break;
  }
  if (*c != '-' && (*c < '0' || *c > '9')) return std::nullopt;
  // The reader refuses what the grammar refuses and numbers beyond the
  // finite doubles; whole numbers are rounded to nearest like the rest.
  auto number = r.parse_number();
  if (!number) return std::nullopt;
  double value = number->as_f64();
  if (!std::isfinite(value)) return std::nullopt;
  return made(value);
}

template <typename Rows>
const typename Rows::value_type* row_at(const Rows& rows, std::uint64_t index) {
  return index < rows.size() ? &rows[index] : nullptr;
}

const TypeRow* type_row(const Plan& plan, std::uint32_t type) {
  return row_at(plan.types, type);
}

// The conversion both forms share; `lenient` fills missing record fields
// with their defaults and converts nested values the same way.
std::optional<Value> convert(const Plan& plan, std::uint32_t type, const HostJson& json,
                             std::uint32_t depth, bool lenient) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  const TypeRow* row = type_row(plan, type);
  if (!row) return std::nullopt;
  switch (static_cast<TypeKind>(row->kind)) {
    case TypeKind::Number:
      if (const double* d = std::get_if<double>(&json.node)) return Value::number(*d);
      return std::nullopt;
    case TypeKind::Bool:
      if (const bool* b = std::get_if<bool>(&json.node)) return Value::boolean(*b);
      return std::nullopt;
    case TypeKind::Text: {
      const std::string* s = std::get_if<std::string>(&json.node);
      if (s == nullptr) return std::nullopt;
      Value text = Value::text(*s);
      if (!value_has_type_finite(text, plan, type)) return std::nullopt;
      return text;
    }
    case TypeKind::Unit:
      if (std::holds_alternative<HostJson::Null>(json.node)) return Value::unit();
      return std::nullopt;
    case TypeKind::Option: {
      if (std::holds_alternative<HostJson::Null>(json.node)) return Value::none();
      if (!row->elem) return std::nullopt;
      auto inner = convert(plan, *row->elem, json, depth + 1, lenient);
      if (!inner) return std::nullopt;
      return Value::some(std::move(*inner));
    }
    case TypeKind::List: {
      const HostJsonArray* array = std::get_if<HostJsonArray>(&json.node);
      if (array == nullptr) return std::nullopt;
      const ListMaximumRow* maximum = row_at(plan.list_maxima, type);
      if (maximum && maximum->maximum != 0 && array->size() > maximum->maximum) return std::nullopt;
      if (!row->elem) return std::nullopt;
      std::vector<Value> items;
      items.reserve(array->size());
      for (const HostJson& item : *array) {
        auto value = convert(plan, *row->elem, item, depth + 1, lenient);
        if (!value) return std::nullopt;
        items.push_back(std::move(*value));
      }
      return Value::list(std::move(items));
    }
    case TypeKind::Record: {
      const HostJsonObject* object = json.object();
      if (object == nullptr) return std::nullopt;
      std::vector<Value> fields;
      fields.reserve(row->fields.count);
      for (std::uint32_t i = 0; i < row->fields.count; ++i) {
        const FieldRow* field = row_at(plan.fields, std::uint64_t{row->fields.start} + i);
        if (!field) return std::nullopt;
        auto name = lookup_string(plan, field->name);
        if (!name) return std::nullopt;
        auto it = object->find(*name);
        std::optional<Value> value;
        if (it != object->end())
          value = convert(plan, field->ty, it->second, depth + 1, lenient);
        else if (lenient)
          value = default_value_of_type(plan, field->ty);
        if (!value) return std::nullopt;
        fields.push_back(std::move(*value));
      }
      return Value::record(std::move(fields));
    }
  }
  return std::nullopt;
}

}  // namespace

HostJsonObject::HostJsonObject(std::initializer_list<Member> members)
    : HostJsonObject(from_members(std::vector<Member>(members))) {}

HostJsonObject HostJsonObject::from_members(std::vector<Member> members) {
  // Host objects are small: an insertion sort in place needs no buffer and
  // keeps equal keys in text order, so the last one written comes last.
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!(members[i].first < members[i - 1].first)) continue;
    Member moving = std::move(members[i]);
    std::size_t j = i;
    for (; j > 0 && moving.first < members[j - 1].first; --j)
      members[j] = std::move(members[j - 1]);
    members[j] = std::move(moving);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (kept > 0 && members[kept - 1].first == members[i].first)
      members[kept - 1].second.node.swap(members[i].second.node);
    else if (kept++ != i)
      members[kept - 1] = std::move(members[i]);
  }
  members.resize(kept);
  HostJsonObject object;
  object.members_ = std::move(members);
  return object;
}

HostJsonObject::const_iterator HostJsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  return it != members_.end() && it->first == key ? it : members_.end();
}

HostJson& HostJsonObject::operator[](std::string_view key) {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it == members_.end() || it->first != key)
    it = members_.insert(it, Member(std::string(key), HostJson{}));
  return it->second;
}

std::optional<HostJson> parse_host_json(std::string_view text) {
  JsonReader reader(text);
  auto value = read_value(reader, 0);
  if (!value) return std::nullopt;
  if (reader.peek_after_whitespace().has_value()) return std::nullopt;
  return value;
}

std::optional<Value> json_to_value(const Plan& plan, std::uint32_t type, const HostJson& json,
                                   std::uint32_t depth) {
  return convert(plan, type, json, depth, false);
}

std::optional<Value> json_to_value_or_default(const Plan& plan, std::uint32_t type,
                                              const HostJson* json, std::uint32_t depth) {
  if (depth > kHostJsonMaxDepth) return std::nullopt;
  if (json == nullptr) return default_value_of_type(plan, type);
  return convert(plan, type, *json, depth, true);
}

namespace {

Value default_value_at(const Plan& plan, std::uint32_t type, std::uint32_t depth) {
  support::expect(depth <= kMaxResourceTypeDepth, "acyclic type within the limits");
  const TypeRow* row = type_row(plan, type);
  if (!row) return Value::unit();
  switch (static_cast<TypeKind>(row->kind)) {
    case TypeKind::Number:
      return Value::number(0);
    case TypeKind::Bool:
      return Value::boolean(false);
    case TypeKind::Text: {
      if (row->fields.count == 0) return Value::text("");
      const FieldRow* field = row_at(plan.fields, row->fields.start);
      auto name = field ? lookup_string(plan, field->name) : std::nullopt;
      return Value::text(name.value_or(""));
    }
    case TypeKind::Unit:
      return Value::unit();
    case TypeKind::Option:
      return Value::none();
    case TypeKind::List:
      return Value::list({});
    case TypeKind::Record: {
      std::vector<Value> fields;
      for (std::uint32_t i = 0; i < row->fields.count; ++i) {
        const FieldRow* field = row_at(plan.fields, std::uint64_t{row->fields.start} + i);
        fields.push_back(field ? default_value_at(plan, field->ty, depth + 1) : Value::unit());
      }
      return Value::record(std::move(fields));
    }
  }
  return Value::unit();
}

}  // namespace

Value default_value_of_type(const Plan& plan, std::uint32_t type) {
  return default_value_at(plan, type, 0);
}

}  // namespace telso
