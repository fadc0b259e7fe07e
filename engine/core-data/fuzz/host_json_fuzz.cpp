// Host-written JSON texts through the reader and both typed conversions over
// random type tables: no crash, no recursion past the bound, and a text that
// reads writes back to a text that reads to the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/host_facts/host_json.h"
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

void write_json(const HostJson& json, std::string& out) {
  if (std::holds_alternative<HostJson::Null>(json.node)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&json.node)) {
    out += *b ? "true" : "false";
  } else if (const double* d = std::get_if<double>(&json.node)) {
    out += support::format_json_f64(*d);
  } else if (const HostJsonText* s = std::get_if<HostJsonText>(&json.node)) {
    support::append_json_string(out, *s);
  } else if (const HostJsonArray* a = std::get_if<HostJsonArray>(&json.node)) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out += ',';
      write_json((*a)[i], out);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : *json.object()) {
      if (!first) out += ',';
      first = false;
      support::append_json_string(out, key);
      out += ':';
      write_json(value, out);
    }
    out += '}';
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
  if (json) {
    std::string again;
    write_json(json->root(), again);
    auto reread = parse_host_json(again);
    support::expect(reread.has_value() && reread->root() == json->root(),
                    "a written tree reads back the same");
  }
  for (std::uint32_t t = 0; t < plan.types.size(); ++t) {
    if (json) (void)json_to_value(plan, t, json->root());
    // Defaults are asked only of types within the limits, as linking does.
    if (type_within_limits(plan, t)) {
      (void)json_to_value_or_default(plan, t, json ? &json->root() : nullptr);
      (void)default_value_of_type(plan, t);
    }
  }
  return 0;
}
