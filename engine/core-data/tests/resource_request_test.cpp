/*
 * Checks how a session data book decides what a resource does next, whether a request counts as
 * read-only, and how response bytes become a value or a failure. The decision tests describe a
 * situation in a Given, which prepare() turns into a plan, book parts, code bodies and a table of
 * their answers; it then asks the book once and returns the prepared request with the number of
 * HTTP builds. That number matters beside the tag, since it shows whether the request builder was
 * reached. The read-only and decoding tests set up their own plan and skip prepare().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "engine/core-data/request_evaluator.h"
#include "engine/core-data/src/data_values.h"
#include "engine/core-data/src/read_only_request.h"
#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "engine/core-eval/eval_host.h"

namespace telso {
namespace {

using Tag = PreparedRequest::Tag;

// Answers each body from a table; counts the calls.
class TableEvaluator final : public RequestEvaluator {
 public:
  // Keyed by address: the bodies are all default-made, so only identity tells them apart. They
  // have to outlive the evaluator.
  std::map<const LinkedCode*, support::Result<Value, CoreStatus>> answers;
  int calls = 0;
  support::Result<Value, CoreStatus> evaluate(const LinkedCode& body, const Value*) override {
    ++calls;
    auto it = answers.find(&body);
    return it != answers.end() ? it->second : support::Result<Value, CoreStatus>(Value::unit());
  }
};

std::shared_ptr<const LinkedCode> body() {
  return std::make_shared<const LinkedCode>();
}

// A test sets the state fields directly, such as key, seed, in_flight and the inactive flag.
// prepare() fills in the name, source, bodies and, for http, the fetch.
struct Given {
  ResourceEntry entry;
  // An index that is absent here also means that the entry gets no such body.
  std::map<int, support::Result<Value, CoreStatus>> answers;  // 0 first, 1 second, 2.. arguments
  std::uint8_t mode = 0;
  std::optional<Value> current;
  bool http = false;
  bool host_observer = false;
};

struct Outcome {
  PreparedRequest request;
  int builds = 0;
};

Outcome prepare(Given s) {
  testing::BookPlan b;
  std::uint32_t page_type = b.record("Page", {{"platform", b.text_type}});
  b.resource("page", "telsoPage", page_type, false);  // resource 1
  DataBookParts parts;
  parts.plan = b.shared();
  std::vector<std::shared_ptr<const LinkedCode>> bodies;
  for (int i = 0; i < 4; ++i) bodies.push_back(body());
  if (s.answers.contains(0)) s.entry.first_body = bodies[0];
  if (s.answers.contains(1)) s.entry.second_body = bodies[1];
  // Arguments are added in index order, so with both present 2 becomes argument 0 and 3 becomes
  // argument 1.
  for (int i = 2; i < 4; ++i)
    if (s.answers.contains(i)) s.entry.arguments.push_back(bodies[static_cast<std::size_t>(i)]);
  s.entry.name = "items";
  s.entry.source = "items";
  if (s.http) s.entry.fetch = b.fetch;
  parts.resources = {s.entry, s.entry};
  int builds = 0;
  parts.http = HttpSourceLink{};
  parts.http->build_request =
      [&builds](const Plan& plan, const FetchRow& fetch, std::span<const Value> args,
                std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
    // Counted before the refusal, so a refused build shows as 1.
    ++builds;
    if (!args.empty() && args[0].is_number() && args[0].as_number() == 13)
      return support::Err{failure_value("refused", "no thirteen")};
    HttpRequest request;
    request.method = plan_string(plan, fetch.method);
    // The argument goes into the address, so different arguments give different requests: 2 ends
    // in "?n=2".
    request.url = std::string(plan_string(plan, fetch.url)) +
                  "?n=" + std::to_string(args.empty() ? 0 : static_cast<int>(args[0].as_number()));
    return request;
  };
  if (s.host_observer) parts.host = FactsRegistry<HostFacts>{{1}, default_environment()};
  SessionDataBook book(std::move(parts));
  TableEvaluator evaluator;
  for (const auto& [i, answer] : s.answers)
    evaluator.answers.emplace(bodies[static_cast<std::size_t>(i)].get(), answer);
  std::uint32_t r = s.host_observer ? 1 : 0;
  // Members of a braced list are evaluated from left to right, so builds is read after
  // prepare_resource_request has run. Read earlier, it would be 0.
  return {book.prepare_resource_request(r, evaluator, s.mode, s.current), builds};
}

std::vector<Value> nums(std::initializer_list<double> v) {
  std::vector<Value> out;
  for (double d : v) out.push_back(Value::number(d));
  return out;
}

// Has to match what the builder in prepare() makes for the same number, method and address
// included, or the Kept case would see a different request.
NewRequest in_flight_for(double n) {
  HttpRequest request{
      "GET", "https://example.test/items?n=" + std::to_string(static_cast<int>(n)), {}, {}};
  return NewRequest{nums({n}), "items", request, false, true};
}

TEST(PrepareResourceRequest, AnswersEachVariantByTheRules) {
  const Value f = Value::boolean(false);
  const Value t = Value::boolean(true);
  struct Case {
    const char* name;
    std::function<void(Given&)> set;
    Tag tag;
    int builds;
  };
  const Case cases[] = {
      {"application call", [](Given& s) { s.answers.emplace(2, Value::number(1)); },
       Tag::NewRequest, 0},
      {"inactive: idle", [&](Given& s) { s.answers.emplace(0, f); }, Tag::Idle, 0},
      {"still inactive: none",
       [&](Given& s) {
         // The entry is already inactive, so there is nothing to change and the answer is None,
         // where the case above gives Idle.
         s.answers.emplace(0, f);
         s.entry.inactive = true;
       },
       Tag::None, 0},
      {"second body true: idle",
       [&](Given& s) {
         // A first body answering the number 0 counts as false, so the second body is consulted.
         s.answers.emplace(0, Value::number(0));
         s.answers.emplace(1, t);
       },
       Tag::Idle, 0},
      {"second body false: stand-in",
       [&](Given& s) {
         s.answers.emplace(0, f);
         s.answers.emplace(1, f);
       },
       Tag::StandIn, 0},
      {"stand-in shown: none",
       [&](Given& s) {
         s.answers.emplace(0, f);
         s.answers.emplace(1, f);
         s.entry.inactive = s.entry.stand_in = true;
       },
       Tag::None, 0},
      {"first body fails",
       [](Given& s) { s.answers.emplace(0, support::Err{CoreStatus::DivByZero}); }, Tag::Error, 0},
      {"argument fails",
       [](Given& s) { s.answers.emplace(2, support::Err{CoreStatus::TypeMismatch}); }, Tag::Error,
       0},
      {"infinite argument before any build",
       [](Given& s) {
         s.http = true;
         // The expected 0 builds show that arguments are checked for finiteness before the builder
         // is called.
         s.answers.emplace(2, Value::number(std::numeric_limits<double>::infinity()));
       },
       Tag::Error, 0},
      {"value at hand without key", [](Given& s) { s.current = Value::number(4); }, Tag::Value, 0},
      {"value at hand with key",
       [](Given& s) {
         s.current = Value::number(4);
         // An empty key is still a key. It equals the entry's empty argument list, and the value
         // at hand is not given out again; without a key the case above answers Value.
         s.entry.key = std::vector<Value>{};
       },
       Tag::None, 0},
      {"value at hand with key, refresh mode",
       [](Given& s) {
         s.current = Value::number(4);
         s.entry.key = std::vector<Value>{};
         s.mode = kRefreshMode;
       },
       Tag::Value, 0},
      {"host facts sampler with key: none whatever it samples",
       [](Given& s) {
         s.host_observer = true;
         // The key {9} does not equal the empty argument list, yet the answer is None: for this
         // resource it is enough that a key is there.
         s.entry.key = nums({9});
       },
       Tag::None, 0},
      {"host facts sampler without key: its value", [](Given& s) { s.host_observer = true; },
       Tag::Value, 0},
      {"seeded",
       [](Given& s) {
         s.answers.emplace(2, Value::number(1));
         // The seed is used when its arguments equal the evaluated ones, 1 and 1; the next case
         // has 1 against 2 and asks anew.
         s.entry.seed = SeededAnswer{nums({1}), Value::text("seed")};
       },
       Tag::Seeded, 0},
      {"seed for other arguments",
       [](Given& s) {
         s.answers.emplace(2, Value::number(2));
         s.entry.seed = SeededAnswer{nums({1}), Value::text("seed")};
       },
       Tag::NewRequest, 0},
      {"key equals the arguments",
       [](Given& s) {
         s.http = true;
         s.answers.emplace(2, Value::number(1));
         s.entry.key = nums({1});
       },
       Tag::None, 0},
      {"new HTTP request",
       [](Given& s) {
         s.http = true;
         s.answers.emplace(2, Value::number(1));
       },
       Tag::NewRequest, 1},
      {"equal to the one in flight: kept",
       [](Given& s) {
         s.http = true;
         s.answers.emplace(2, Value::number(1));
         // The key {0} differs from the argument 1, so the request is built. It then equals the
         // one in flight, which is kept; the single build is what makes that comparison possible.
         s.entry.key = nums({0});
         s.entry.in_flight = in_flight_for(1);
       },
       Tag::Kept, 1},
      {"equal to the one in flight, refresh mode: new",
       [](Given& s) {
         s.http = true;
         s.mode = kRefreshMode;
         s.answers.emplace(2, Value::number(1));
         // Neither the equal key nor the equal request in flight holds back a refresh.
         s.entry.key = nums({1});
         s.entry.in_flight = in_flight_for(1);
       },
       Tag::NewRequest, 1},
      {"builder refuses",
       [](Given& s) {
         s.http = true;
         s.answers.emplace(2, Value::number(13));
       },
       Tag::Failed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Given s;
    c.set(s);
    Outcome o = prepare(s);
    EXPECT_EQ(o.request.tag(), c.tag);
    EXPECT_EQ(o.builds, c.builds);
  }
}

TEST(PrepareResourceRequest, CarriedContents) {
  Given call;
  call.answers.emplace(2, Value::number(1));
  call.answers.emplace(3, Value::text("x"));
  Outcome o = prepare(call);
  const NewRequest* fresh = o.request.get_if<NewRequest>();
  ASSERT_NE(fresh, nullptr);
  // prepare() names both the resource and its source "items", and the answers at 2 and 3 arrive as
  // the first and second argument.
  EXPECT_EQ(std::get<AppCallWork>(fresh->request),
            app_call_work("items", "items", {Value::number(1), Value::text("x")}));

  Given http;
  http.http = true;
  http.answers.emplace(2, Value::number(2));
  http.entry.inactive = true;  // coming back from inactive refreshes
  http.entry.key = nums({1});
  o = prepare(http);
  fresh = o.request.get_if<NewRequest>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(std::get<HttpRequest>(fresh->request).url, "https://example.test/items?n=2");
  EXPECT_TRUE(fresh->refresh);
  EXPECT_TRUE(fresh->read_only);

  Given refused;
  refused.http = true;
  refused.answers.emplace(2, Value::number(13));
  o = prepare(refused);
  ASSERT_NE(o.request.failure(), nullptr);
  EXPECT_EQ(failure_message_of(*o.request.failure()), "no thirteen");

  Given infinite;
  infinite.answers.emplace(2, Value::number(1));
  // NaN is refused like an infinity. The error's index counts arguments from 0, so the second one
  // gives 1.
  infinite.answers.emplace(3, Value::number(std::nan("")));
  o = prepare(infinite);
  const RequestError* error = o.request.get_if<RequestError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(static_cast<int>(error->status), FiniteCheck::kNotFinite);
  EXPECT_EQ(error->index, 1u);
}

TEST(RequestIsReadOnly, MethodsFormatsAndDocuments) {
  testing::BookPlan b;
  std::uint32_t graphql_query =
      b.add_fetch(b.params, "POST", "u", "o", {}, {}, "graphql", "query Q { a }", "");
  std::uint32_t graphql_subscription =
      b.add_fetch(b.params, "POST", "u", "o", {}, {}, "graphql", "subscription S { a }", "");
  // For this row the document is not in the plan: the second argument supplies it, as the cases
  // below show.
  std::uint32_t json_query =
      b.add_fetch(b.params, "POST", "u", "o", {{"id", "1"}, {"query", "2"}}, {}, "json", "", "");
  const Plan& plan = b.built();
  struct Case {
    const char* name;
    std::uint32_t fetch;
    const char* method;
    std::vector<std::uint8_t> body;
    std::vector<Value> arguments;
    bool read_only;
  };
  // The method is taken from the request, not from the fetch row: b.fetch serves GET, DELETE and
  // POST here. A body makes a GET no longer read-only, while a POST qualifies when its document is
  // a query; a second argument that is no text does not qualify.
  const Case cases[] = {
      {"GET", b.fetch, "GET", {}, {}, true},
      {"GET with a body", b.fetch, "GET", {'x'}, {}, false},
      {"DELETE", b.fetch, "DELETE", {}, {}, false},
      {"POST graphql query", graphql_query, "POST", {'x'}, {}, true},
      {"POST graphql subscription", graphql_subscription, "POST", {'x'}, {}, false},
      {"POST json query argument",
       json_query,
       "POST",
       {'x'},
       {Value::number(1), Value::text("{ a }")},
       true},
      {"POST json mutation argument",
       json_query,
       "POST",
       {'x'},
       {Value::number(1), Value::text("mutation { a }")},
       false},
      {"POST json query argument not a text",
       json_query,
       "POST",
       {'x'},
       {Value::number(1), Value::number(2)},
       false},
      {"POST of another format", b.fetch, "POST", {'x'}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request{c.method, "u", {}, c.body};
    EXPECT_EQ(request_is_read_only(plan, plan.fetches[c.fetch], request, c.arguments), c.read_only);
  }
}

TEST(DecodeResponseBody, EndsInAValueOrAFailureValue) {
  testing::BookPlan b;
  DataBookParts parts;
  parts.plan = b.shared();
  // Resource 0 has a fetch and resource 1 has none, which is what sends the latter to the generic
  // failure.
  parts.resources.resize(2);
  parts.resources[0].fetch = b.fetch;
  parts.resources[0].value_type = b.number;
  parts.http = HttpSourceLink{};
  parts.http->build_request =
      [](const Plan&, const FetchRow&, std::span<const Value>,
         std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
    return HttpRequest{};
  };
  // A decoder whose outcome is easy to check: three bytes give the number 3, and an empty body
  // gives nothing, which leads to fallback.
  parts.http->decode_body = [](const Plan&, const FetchRow&, std::uint32_t,
                               std::span<const std::uint8_t> body,
                               const ResponseDecoder*) -> std::optional<Value> {
    if (body.empty()) return std::nullopt;
    return Value::number(static_cast<double>(body.size()));
  };
  parts.http->fallback = [](const Plan&, const FetchRow&, std::uint32_t,
                            std::span<const std::uint8_t>, const ResponseDecoder*) {
    return failure_value("error", "unreadable");
  };
  SessionDataBook book(std::move(parts));
  const Plan& plan = b.built();
  const std::vector<std::uint8_t> three = {1, 2, 3};
  // The second member is read by kind: a resource index here, but a fetch index in the
  // HttpMutation ticket below.
  TicketRecord resource{TicketRecord::Kind::Resource, 0, 0, 0};
  auto ok = book.decode_response_body(plan, resource, three, nullptr);
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(value_equals_or_false(*ok, Value::number(3)));
  auto fallback = book.decode_response_body(plan, resource, {}, nullptr);
  ASSERT_FALSE(fallback.ok());
  EXPECT_EQ(failure_message_of(fallback.error()), "unreadable");
  TicketRecord no_fetch{TicketRecord::Kind::Resource, 1, 0, 0};
  EXPECT_TRUE(value_equals_or_false(
      book.decode_response_body(plan, no_fetch, three, nullptr).error(), generic_failure_value()));
  TicketRecord http_mutation{TicketRecord::Kind::HttpMutation, b.fetch, 0, 0};
  EXPECT_TRUE(book.decode_response_body(plan, http_mutation, three, nullptr).ok());
  TicketRecord call_mutation{TicketRecord::Kind::AppCallMutation, 0, 0, 0};
  EXPECT_TRUE(
      value_equals_or_false(book.decode_response_body(plan, call_mutation, three, nullptr).error(),
                            generic_failure_value()));
  // An application call has no fetch, so the HTTP fallback and its "unreadable" text are not used
  // even when fallback_decode is called directly.
  EXPECT_TRUE(value_equals_or_false(book.fallback_decode(plan, call_mutation, three, nullptr),
                                    generic_failure_value()));
}

}  // namespace
}  // namespace telso
