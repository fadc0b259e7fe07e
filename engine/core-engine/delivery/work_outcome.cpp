/*
 * Turns the answer that came back for a ticket into a value or a failure with its message. The
 * caller's flag selects one of two paths: HTTP work is judged by status and body, an app call by
 * decoding its bytes and checking them against the declared type. An answer of the wrong kind for
 * its path becomes a failure, so a mismatch settles like any other outcome. Separate from that,
 * the header test tells whether a response may be kept. Nothing here holds state between calls.
 */
#include "engine/core-engine/delivery/work_outcome.h"

#include "engine/core-data/src/data_values.h"
#include "plan/value_codec.h"
#include "plan/value_json.h"
#include "plan/value_type.h"
#include "support/ascii_case.h"
#include "support/unicode.h"

namespace telso {

namespace {

// Each piece of a comma-separated header value, trimmed.
template <typename F>
bool any_piece(std::string_view value, F&& test) {
  // The test runs before the end check, so the last piece is tested too, and an empty value still
  // yields one empty piece. With "private, no-store" the test sees "private", then "no-store".
  while (true) {
    std::size_t comma = value.find(',');
    if (test(support::trim_white_space(value.substr(0, comma)))) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// The failure value is built while the message is still intact; only then is the message moved
// into the outcome.
WorkOutcome fixed_failure(std::string message) {
  Value failure = failure_value("error", message);
  return WorkOutcome::failed(std::move(failure), std::move(message));
}

WorkOutcome called_outcome(const Plan& plan, DataBook& book, const TicketRecord& ticket,
                           const CalledAnswer& called) {
  if (const auto* failure = std::get_if<CallFailure>(&called.outcome))
    return WorkOutcome::failed(failure_value(call_failure_code(*failure), failure->message));
  const auto& bytes = std::get<std::vector<std::uint8_t>>(called.outcome);
  // Both misfit cases below extend this prefix, one with the decoder's error and the other with
  // the value as JSON.
  std::string misfit =
      ticket_name(plan, ticket) + " answered a value that is not its declared type: ";
  auto decoded = decode_value_whole(bytes);
  if (!decoded.ok()) return fixed_failure(misfit + to_string(decoded.error()));
  Value value = std::move(decoded).value();
  // Bytes that decode cleanly can still hold a value of another type, so the type check is a
  // second, separate gate.
  if (!value_has_type_finite(value, plan, book.answer_type_of(plan, ticket))) {
    value_to_json(value, misfit);
    return fixed_failure(std::move(misfit));
  }
  return WorkOutcome::ok(std::move(value));
}

DeliveredOutcome http_outcome(const Plan& plan, DataBook& book, const TicketRecord& ticket,
                              std::string_view source, const KeptFacts& kept,
                              const WorkAnswer& answer) {
  std::string name = ticket_name(plan, ticket);
  if (const auto* response = std::get_if<ResponseAnswer>(&answer)) {
    // A 304 carries no new value, so it succeeds only when a kept row was revalidated. The true
    // flag tells the caller that the value came from that row and not from this response.
    if (response->status == 304) {
      if (kept.revalidated) return {WorkOutcome::ok(*kept.revalidated), true};
      return {fixed_failure(name + ": HTTP 304 from " + std::string(source)), false};
    }
    if (response->status >= 200 && response->status <= 299) {
      // The decoder stays null for other ticket kinds, and a null override is passed on as it is.
      const ResponseDecoder* decoder = nullptr;
      if (ticket.kind == TicketRecord::Kind::Resource) decoder = book.decoder_override_1();
      if (ticket.kind == TicketRecord::Kind::ResourceRow) decoder = book.decoder_override_2();
      auto decoded = book.decode_response_body(plan, ticket, response->body, decoder);
      if (decoded.ok()) return {WorkOutcome::ok(std::move(decoded).value()), false};
      return {WorkOutcome::failed(std::move(decoded).error()), false};
    }
    return {fixed_failure(name + ": HTTP " + std::to_string(response->status) + " from " +
                          std::string(source)),
            false};
  }
  if (const auto* failed = std::get_if<FailedAnswer>(&answer))
    return {WorkOutcome::failed(failure_value(failed_answer_code(failed->kind), failed->message)),
            false};
  if (std::holds_alternative<CalledAnswer>(answer))
    return {fixed_failure("an app call's answer was delivered to HTTP work"), false};
  if (std::holds_alternative<DurableCompletion>(answer))
    return {fixed_failure("a durable completion was delivered to HTTP work"), false};
  // Reached once the other four kinds are ruled out; a new answer kind needs its own branch above,
  // or it would be reported as a canvas draw.
  return {fixed_failure("a canvas draw's answer was delivered to HTTP work"), false};
}

}  // namespace

bool text_equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return support::equal_ignoring_ascii_case(a, b);
}

bool response_forbids_storing(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (text_equals_ignore_ascii_case(name, "cache-control")) {
      bool no_store = any_piece(value, [](std::string_view directive) {
        // Cutting at "=" drops a directive's argument, and the second trim removes a space before
        // it: "no-store =x" compares as "no-store". Without "=", the whole piece is kept.
        std::string_view word = support::trim_white_space(directive.substr(0, directive.find('=')));
        return text_equals_ignore_ascii_case(word, "no-store");
      });
      if (no_store) return true;
    } else if (text_equals_ignore_ascii_case(name, "vary")) {
      if (any_piece(value, [](std::string_view field) { return field == "*"; })) return true;
    }
  }
  return false;
}

std::string answer_kind_text(const WorkAnswer& answer) {
  if (const auto* response = std::get_if<ResponseAnswer>(&answer))
    return "Response(" + std::to_string(response->status) + ")";
  if (std::holds_alternative<FailedAnswer>(answer)) return "Failed";
  if (std::holds_alternative<CalledAnswer>(answer)) return "Called";
  if (std::holds_alternative<DurableCompletion>(answer)) return "Durable";
  return "Canvas";
}

std::string ticket_name(const Plan& plan, const TicketRecord& ticket) {
  if (auto row = resource_row_of(ticket)) {
    // A row outside the plan's resources gives an empty name, so messages built from it start
    // without one.
    if (*row < plan.resources.size())
      return std::string(plan_string(plan, plan.resources[*row].name));
    return std::string();
  }
  return std::string(plan_string(plan, ticket.name));
}

DeliveredOutcome work_outcome(const Plan& plan, DataBook& book, const TicketRecord& ticket,
                              bool kept_request, std::string_view http_source,
                              const KeptFacts& kept, const WorkAnswer& answer) {
  // The flag, not the answer's kind, chooses the path, which is why each path must turn away
  // foreign answers itself.
  if (kept_request) return http_outcome(plan, book, ticket, http_source, kept, answer);
  if (const auto* called = std::get_if<CalledAnswer>(&answer))
    return {called_outcome(plan, book, ticket, *called), false};
  return {fixed_failure(ticket_name(plan, ticket) + " is an app call; " + answer_kind_text(answer) +
                        " is not its answer"),
          false};
}

}  // namespace telso
