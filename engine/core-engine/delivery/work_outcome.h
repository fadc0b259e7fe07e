// What a delivery makes of an answer for its ticket: a value or a failure
// value with the messages plan code and the session report read, and
// whether an HTTP answer may be kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-data/kept_row_store.h"
#include "engine/core-data/work_answer.h"
#include "plan/plan.h"

namespace telso {

// Equal lengths and equal bytes once A-Z are folded.
bool text_equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Whether a response must not be kept: a Cache-Control directive no-store
// (in any case) or a Vary list holding "*".
bool response_forbids_storing(const std::vector<std::pair<std::string, std::string>>& headers);

// The kind of an answer as messages name it; never its headers or body,
// which can hold cookies and tokens.
std::string answer_kind_text(const WorkAnswer& answer);

// The name a ticket goes by in messages: its resource row's name, or the
// string it carries.
std::string ticket_name(const Plan& plan, const TicketRecord& ticket);

// The kept-row facts the outcome of a 304 needs.
struct KeptFacts {
  std::optional<PendingKeptRequest> pending;  // taken from the store for this ticket
  // The kept row's value when the store revalidates it for this request.
  std::optional<Value> revalidated;
};

struct DeliveredOutcome {
  WorkOutcome outcome;
  bool revalidated = false;
};

// `http_source` is the declared HTTP source of the ticket's fetch, for the
// messages of HTTP answers.
DeliveredOutcome work_outcome(const Plan& plan, DataBook& book, const TicketRecord& ticket,
                              bool kept_request, std::string_view http_source,
                              const KeptFacts& kept, const WorkAnswer& answer);

}  // namespace telso
