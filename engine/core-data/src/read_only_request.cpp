/*
 * Answers false for whatever it cannot positively recognise as a read, including a missing name or
 * document. For a JSON body it finds the fetch parameter named "query" and examines the argument
 * at the same position, so `arguments` must be in the order of the fetch's parameters.
 */
#include "engine/core-data/src/read_only_request.h"

#include "plan/lookups.h"

namespace telso {

bool request_is_read_only(const Plan& plan, const FetchRow& fetch, const HttpRequest& request,
                          std::span<const Value> arguments) {
  if (request.method == "GET") return request.body.empty();
  if (request.method != "POST") return false;
  auto format = lookup_string(plan, fetch.body);
  if (format == "graphql") {
    auto document = lookup_string(plan, fetch.document);
    return document && graphql_document_is_query(*document);
  }
  if (format != "json") return false;
  for (std::uint32_t i = 0; i < fetch.params.count; ++i) {
    std::uint64_t part = std::uint64_t{fetch.params.start} + i;
    if (part >= plan.fetch_parts.size()) return false;
    if (lookup_string(plan, plan.fetch_parts[part].name) != "query") continue;
    return i < arguments.size() && arguments[i].is_text() &&
           graphql_document_is_query(arguments[i].as_text());
  }
  return false;
}

}  // namespace telso
