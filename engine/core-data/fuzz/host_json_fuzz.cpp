// Host-written JSON texts through the reader and both typed conversions over
// random type tables: no crash, no recursion past the bound, and a text that
// reads writes back to a text that reads to the same tree; the plain reader
// reads the same trees and refuses the same texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/host_facts/host_json.h"
#include "engine/core-data/tests/plain_host_json.h"
#include "plan/plan.h"
#include "support/check.h"
#include "support/json_writer.h"

using namespace telso;

namespace {

// Field ranges inside the field table, as in every plan that loads.
void keep_inside_tables(Plan& plan) {
  auto fields = static_cast<std::uint32_t>(plan.fields.size());
  for (TypeRow& row : plan.types) {
    row.fields.start = std::min(row.fields.start, fields);
    row.fields.count = std::min(row.fields.count, fields - row.fields.start);
  }
}

}  // namespace

namespace {

void write_json(HostJson json, std::string& out) {
  switch (json.kind()) {
    case HostJsonKind::Null:
      out += "null";
      return;
    case HostJsonKind::Bool:
      out += json.as_bool() ? "true" : "false";
      return;
    case HostJsonKind::Number:
      out += support::format_json_f64(json.as_number());
      return;
    case HostJsonKind::Text:
      support::append_json_string(out, json.as_text());
      return;
    case HostJsonKind::Array:
      out += '[';
      for (std::uint32_t i = 0; i < json.size(); ++i) {
        if (i) out += ',';
        write_json(json.item(i), out);
      }
      out += ']';
      return;
    case HostJsonKind::Object:
      out += '{';
      for (std::uint32_t i = 0; i < json.size(); ++i) {
        if (i) out += ',';
        support::append_json_string(out, json.key(i));
        out += ':';
        write_json(json.value(i), out);
      }
      out += '}';
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: type count less one (low 4 bits); four bytes a type (kind and list
  // maximum, element or 0xFF, first field, field count); one byte of field
  // count and two bytes a field (name, type); the rest is the JSON text.
  if (size < 2) return 0;
  std::size_t types = (data[0] & 0x0F) + 1;
  std::size_t at = 1;
  Plan plan;
  for (std::size_t t = 0; t < types; ++t, at += 4) {
    TypeRow row;
    if (at + 4 > size) {
      plan.types.push_back(row);
      plan.list_maxima.push_back(ListMaximumRow{0});
      continue;
    }
    row.kind = data[at] % 7;
    if (data[at + 1] != 0xFF) row.elem = static_cast<std::uint32_t>(data[at + 1] % types);
    row.fields = RowRange{data[at + 2] % 16u, data[at + 3] % 8u};
    plan.types.push_back(row);
    plan.list_maxima.push_back(ListMaximumRow{data[at] / 7u % 4});
  }
  std::size_t fields = at < size ? data[at++] % 16 : 0;
  for (std::size_t f = 0; f < fields && at + 2 <= size; ++f, at += 2)
    plan.fields.push_back(
        FieldRow{data[at] % 5u, static_cast<std::uint32_t>(data[at + 1] % types)});
  keep_inside_tables(plan);
  plan.strings = StringPool::from_texts({"a", "b", "x", "activities", "linked"});
  std::string_view text(reinterpret_cast<const char*>(data) + std::min(at, size),
                        size - std::min(at, size));

  auto json = parse_host_json(text);
  // The compact reader reads what the plain one reads, into the same tree.
  auto plain = testing::read_plain_host_json(text);
  support::expect(
      json.has_value() == plain.has_value() && (!json || testing::same_tree(json->root(), *plain)),
      "the compact and the plain reader agree");
  if (json) {
    std::string again;
    write_json(json->root(), again);
    auto reread = parse_host_json(again);
    support::expect(reread.has_value() && reread->root() == json->root(),
                    "a written tree reads back the same");
  }
  const std::optional<HostJson> root = json ? std::optional<HostJson>(json->root()) : std::nullopt;
  for (std::uint32_t t = 0; t < plan.types.size(); ++t) {
    if (json) (void)json_to_value(plan, t, *root);
    // Defaults are asked only of types within the limits, as linking does.
    if (type_within_limits(plan, t)) {
      (void)json_to_value_or_default(plan, t, root ? &*root : nullptr);
      (void)default_value_of_type(plan, t);
    }
  }
  return 0;
}
