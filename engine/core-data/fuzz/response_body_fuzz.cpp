// Random HTTP bodies and declared answer types through the book's response
// decoding with the default JSON body decoder: every answer is a value of
// the declared type or a failure value, never a crash.
#include <cstddef>
#include <cstdint>

#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/json_body_decoder.h"
#include "engine/core-data/src/session_data_book.h"
#include "plan/value_type.h"
#include "support/check.h"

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

bool is_failure_value(const Value& v) {
  if (!v.is_record()) return false;
  auto items = v.items();
  return items.size() == 3 && items[0].is_text() && items[1].is_text() && items[2].is_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: type count (low 3 bits) and pointer choice (bits 3-4); then four
  // bytes a type, one byte of field count and two bytes a field, then the
  // answer type; the rest is the body. Type references stay inside the
  // table, as in every plan that loads (field ranges may still fall short).
  if (size < 2) return 0;
  auto plan = std::make_shared<Plan>();
  std::size_t types = (data[0] & 0x07) + 1;
  std::size_t at = 1;
  for (std::size_t t = 0; t < types; ++t, at += 4) {
    TypeRow row;
    if (at + 4 <= size) {
      row.kind = data[at] % 7;
      if (data[at + 1] != 0xFF) row.elem = static_cast<std::uint32_t>(data[at + 1] % types);
      row.fields = RowRange{data[at + 2] % 8u, data[at + 3] % 4u};
    }
    plan->types.push_back(row);
    plan->list_maxima.push_back(ListMaximumRow{at < size ? data[at] / 7u % 3 : 0});
  }
  std::size_t fields = at < size ? data[at++] % 8 : 0;
  for (std::size_t f = 0; f < fields && at + 2 <= size; ++f, at += 2)
    plan->fields.push_back(
        FieldRow{data[at] % 3u, static_cast<std::uint32_t>(data[at + 1] % types)});
  keep_inside_tables(*plan);
  std::uint32_t answer = at < size ? data[at++] % types : 0;
  static const char* const kPointers[] = {"", "/a", "/a/0", "/b~1c"};
  plan->strings = StringPool::from_texts({"a", "b", "GET", kPointers[(data[0] >> 3) & 3]});
  FetchRow fetch;
  fetch.method = 2;
  fetch.pointer = 3;
  plan->fetches.push_back(fetch);

  DataBookParts parts;
  parts.plan = plan;
  parts.resources.resize(1);
  parts.resources[0].fetch = 0;
  parts.resources[0].value_type = answer;
  parts.http = HttpSourceLink{};
  parts.http->build_request =
      [](const Plan&, const FetchRow&, std::span<const Value>,
         std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
    return HttpRequest{};
  };
  parts.http->decode_body = json_body_decoder();
  SessionDataBook book(std::move(parts));

  std::span<const std::uint8_t> body(data + std::min(at, size), size - std::min(at, size));
  TicketRecord ticket{TicketRecord::Kind::Resource, 0, 0, 0};
  auto answer_value = book.decode_response_body(*plan, ticket, body, nullptr);
  if (answer_value.ok())
    support::expect(value_has_type_loose(*answer_value, *plan, answer),
                    "a value of the answer type");
  else
    support::expect(is_failure_value(answer_value.error()), "a failure value");
  return 0;
}
