// Linking a book from plans built row by row: every refusal with its text,
// and what a linked book starts with.
#include "engine/core-data/src/link_data_book.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core-data/src/session_data_book.h"
#include "engine/core-data/tests/book_plan.h"
#include "plan/value_codec.h"

namespace telso {
namespace {

using testing::BookPlan;

// Appends the encoded value to the plan's data and returns where it lies. The offset is read
// before encoding and the length is the growth: with 20 bytes present and 9 added, the range is
// {20, 9}.
DataRange data(BookPlan& b, const Value& value) {
  DataRange range{static_cast<std::uint32_t>(b.plan.data.size()), 0};
  encode_value(value, b.plan.data);
  range.length = static_cast<std::uint32_t>(b.plan.data.size()) - range.offset;
  return range;
}

// Adds a live module for the source, with its poll settings as JSON text, and returns the index of
// the new row.
std::uint32_t poll_module(BookPlan& b, std::uint32_t source, std::string_view declaration) {
  ModuleRow module;
  module.source = source;
  module.declared = b.text(declaration);
  module.live = true;
  b.plan.modules.push_back(module);
  return static_cast<std::uint32_t>(b.plan.modules.size() - 1);
}

// One argument body per resource argument, all linked to one shared body.
void add_arguments(BookPlan& b, std::uint32_t resource, std::uint32_t count) {
  // The range starts at the current end of the argument table, so it is set before the rows are
  // pushed.
  b.plan.resources[resource].args = RowRange{static_cast<std::uint32_t>(b.plan.args.size()), count};
  for (std::uint32_t i = 0; i < count; ++i) b.plan.args.push_back(ArgRow{CodeRange{i, 1}});
}

// Provides everything a plan in these tests may ask for, so a refusal comes from what a test
// changes and not from a gap in the input. The callbacks succeed without doing work: the code
// linker answers with a null body, the request builder with an empty request.
DataBookLinkInput linked_input() {
  DataBookLinkInput input;
  input.link_code =
      [](CodeRange) -> support::Result<std::shared_ptr<const LinkedCode>, std::string> {
    return std::shared_ptr<const LinkedCode>();
  };
  input.http = HttpSourceLink{};
  input.http->build_request =
      [](const Plan&, const FetchRow&, std::span<const Value>,
         std::optional<std::string_view>) -> support::Result<HttpRequest, Value> {
    return HttpRequest{};
  };
  input.viewport = ViewportFacts{};
  input.host_facts = true;
  return input;
}

// The test plan's resource 0 ("items", fetched) has its one argument.
BookPlan base_plan() {
  BookPlan b;
  // A resource is held to the type of its source. Without this line the unchanged plan would be
  // refused with the signature message.
  b.plan.sources[b.params].ty = b.items;
  add_arguments(b, b.keepable, 1);
  return b;
}

LinkedDataBook link(BookPlan& b, DataBookLinkInput input = linked_input()) {
  return link_data_book(b.shared(), std::move(input));
}

TEST(LinkDataBook, RefusalsNameTheirFix) {
  struct Case {
    const char* expected;
    std::function<void(BookPlan&, DataBookLinkInput&)> change;
  };
  // Each change breaks one requirement of a plan and input that otherwise link. Several cases
  // share a message because different faults lead to the same refusal.
  const Case cases[] = {
      {"link paginated resources",
       [](BookPlan& b, DataBookLinkInput&) { b.plan.resource_pages.push_back(ResourcePageRow{}); }},
      {"declare the source signature for nowhere",
       [](BookPlan& b, DataBookLinkInput&) { b.resource("lost", "nowhere", b.number, false); }},
      {"link resource members",
       [](BookPlan& b, DataBookLinkInput&) {
         b.plan.resources[0].each = RowRange{0, 1};
       }},
      {"declare items with its source's signature",
       [](BookPlan& b, DataBookLinkInput&) { b.plan.resources[0].ty = b.number; }},
      {"declare items with its source's signature",
       [](BookPlan& b, DataBookLinkInput&) { add_arguments(b, 0, 2); }},
      {"bound the depth and size of deep's type",
       [](BookPlan& b, DataBookLinkInput&) {
         // The list's own index is known only once it exists, so it is made with element 0 and
         // then pointed at itself, which gives a type without a finite depth.
         std::uint32_t self = b.list("Self", 0);
         b.plan.types[self].elem = self;
         std::uint32_t src = b.source("deepSource", {});
         // Source and resource share the endless type, so the signatures agree and linking gets as
         // far as the depth check.
         b.plan.sources[src].ty = self;
         b.resource("deep", "deepSource", self, false);
       }},
      {"declare a stand-in of the resource's type for items",
       [](BookPlan& b, DataBookLinkInput&) {
         // This value decodes, but a number does not fit the list type of the resource.
         b.plan.resources[0].placeholder_value = data(b, Value::number(1));
       }},
      {"declare a stand-in of the resource's type for items",
       [](BookPlan& b, DataBookLinkInput&) {
         // Here the range covers bytes written by hand instead of an encoded value.
         b.plan.resources[0].placeholder_value = DataRange{0, 3};
         b.plan.data = {0xFF, 0, 0};
       }},
      {"link the declared HTTP sources",
       [](BookPlan&, DataBookLinkInput& input) { input.http.reset(); }},
      {"no body for you",
       [](BookPlan&, DataBookLinkInput& input) {
         // The argument body of the base plan makes linking call this, and the error text comes
         // back unchanged as the refusal.
         input.link_code =
             [](CodeRange) -> support::Result<std::shared_ptr<const LinkedCode>, std::string> {
           return support::Err{std::string("no body for you")};
         };
       }},
      {"link viewport sampling",
       [](BookPlan& b, DataBookLinkInput& input) {
         b.source("telsoViewport", {});
         b.resource("screen", "telsoViewport", b.record("Screen", {{"width", b.number}}), false);
         input.viewport.reset();
       }},
      {"declare the viewport fields observed by screen",
       [](BookPlan& b, DataBookLinkInput&) {
         // The record is fine here; the refusal comes from the parameter and argument, which a
         // viewport resource does not take.
         b.source("telsoViewport", {b.number});
         std::uint32_t r = b.resource("screen", "telsoViewport",
                                      b.record("Screen", {{"width", b.number}}), false);
         add_arguments(b, r, 1);
       }},
      {"declare the viewport fields observed by screen",
       [](BookPlan& b, DataBookLinkInput&) {
         // No arguments this time, but the record asks for a field that viewport sampling does not
         // offer.
         b.source("telsoViewport", {});
         b.resource("screen", "telsoViewport", b.record("Screen", {{"nothing", b.number}}), false);
       }},
      {"declare the host fact fields observed by clock",
       [](BookPlan& b, DataBookLinkInput&) {
         b.source("telsoTime", {});
         b.resource("clock", "telsoTime", b.record("Clock", {{"nothing", b.number}}), false);
       }},
      {"declare a polled live substitute for ticks",
       [](BookPlan& b, DataBookLinkInput&) {
         // A poll needs a default interval above zero and a record to write to. This case gives 0,
         // the next has no "default" member, and the last has a valid interval but a plain number
         // as its type.
         std::uint32_t src = b.source("ticker", {});
         b.resource("ticks", "ticker", b.record("Tick", {{"timestamp", b.number}}), false);
         poll_module(b, src, R"({"poll": {"default": 0}})");
       }},
      {"declare a polled live substitute for ticks",
       [](BookPlan& b, DataBookLinkInput&) {
         std::uint32_t src = b.source("ticker", {});
         b.resource("ticks", "ticker", b.record("Tick", {{"timestamp", b.number}}), false);
         poll_module(b, src, R"({"poll": {"every": 5}})");
       }},
      {"declare a polled live substitute for ticks",
       [](BookPlan& b, DataBookLinkInput&) {
         std::uint32_t src = b.source("ticker", {});
         b.resource("ticks", "ticker", b.number, false);  // not a record
         poll_module(b, src, R"({"poll": {"default": 5}})");
       }},
  };
  for (const Case& c : cases) {
    BookPlan b = base_plan();
    DataBookLinkInput input = linked_input();
    c.change(b, input);
    LinkedDataBook linked = link(b, std::move(input));
    // The error text exists only on a refused link, so a plan that links must stop the test here.
    ASSERT_FALSE(linked.ok()) << c.expected;
    EXPECT_EQ(linked.error(), c.expected);
  }
}

TEST(LinkDataBook, AnEmptyPlanLinksAnEmptyBook) {
  BookPlan b;
  b.plan.resources.clear();
  // A default input has no code linker, HTTP link or samplers. That is enough, because without
  // resources nothing asks for them.
  LinkedDataBook linked = link_data_book(b.shared(), DataBookLinkInput{});
  ASSERT_TRUE(linked.ok());
  auto* book = downcast<SessionDataBook>(linked.value().get());
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->next_ticket().next, 1u);
  EXPECT_EQ(book->resources_view().resources.size(), 0u);
  // 1e300 lies far beyond the due times used in these tests, so an empty answer means no work is
  // scheduled at all.
  EXPECT_EQ(book->next_due_data_work(1e300), std::nullopt);
}

TEST(LinkDataBook, EntriesSeedsPollsAndMaps) {
  BookPlan b = base_plan();
  // A second fetch of the same source: the resource uses the later row.
  std::uint32_t later =
      b.add_fetch(b.params, "GET", "https://example.test/later", "", {}, {}, "", "", "");
  Value item = Value::record({Value::number(1), Value::text("one")});
  b.plan.resources[0].initial = data(b, Value::list({item}));
  b.plan.resources[0].initial_args = data(b, Value::list({Value::number(3)}));
  b.source("profileSource", {b.number});
  std::uint32_t profile = b.resource("profile", "profileSource", b.number, false);
  add_arguments(b, profile, 1);
  // Refers to profileSource as the last source added, so it must run before the ticker source is
  // appended below.
  b.plan.sources.back().ty = b.number;
  // One argument too many: the seed is dropped.
  b.plan.resources[profile].initial = data(b, Value::number(4));
  b.plan.resources[profile].initial_args =
      data(b, Value::list({Value::number(1), Value::number(2)}));
  std::uint32_t ticker = b.source("ticker", {});
  std::uint32_t tick = b.record("Tick", {{"timestamp", b.number}, {"marker", b.number}});
  b.resource("ticks", "ticker", tick, false);
  poll_module(b, ticker, R"({"poll": {"default": 25}, "x": 1})");
  // Both mutations write their result to slot 40, which lets the check further down tell which of
  // them owns it.
  b.mutation("first", 40, b.number, 0, {});
  b.mutation("second", 40, b.number, 0, {});

  LinkedDataBook linked = link(b);
  ASSERT_TRUE(linked.ok()) << linked.error();
  auto* book = downcast<SessionDataBook>(linked.value().get());
  ResourcesView view = book->resources_view();
  ASSERT_EQ(view.resources.size(), 3u);
  // Member slots are numbered after the plan's own slots, so the two ranges cannot overlap.
  EXPECT_EQ(view.member_slot_base, b.plan.slots.size());
  const ResourceEntry& items = *view.resources[0];
  EXPECT_EQ(items.fetch, later);
  ASSERT_TRUE(items.seed.has_value());
  EXPECT_TRUE(value_eq(items.seed->value, Value::list({item})));
  EXPECT_EQ(items.seed->arguments.size(), 1u);
  EXPECT_TRUE(value_eq(items.stand_in_value, Value::list({})));
  EXPECT_EQ(items.arguments.size(), 1u);
  EXPECT_FALSE(view.resources[1]->seed.has_value());
  EXPECT_FALSE(view.resources[1]->fetch.has_value());
  // The 25 is the poll's default interval. The closing 0 is not the index of the resource, since
  // ticks is resource 2.
  EXPECT_EQ(book->next_due_data_work(1e300), (DueEntry{25, kDuePoll, 0}));

  // The result slot names the later mutation; no mutation can fall due.
  TurnMutations reset;
  // One write to slot 40 must stage an entry for mutation 1, the later row, and none for mutation
  // 0.
  reset.slot_writes.push_back(SlotWrite{40, Value::number(0)});
  MutationsAnswer answer = book->apply_turn_mutations(b.plan, reset);
  auto* staged = std::get_if<std::unique_ptr<StagedMutations>>(&answer);
  ASSERT_NE(staged, nullptr);
  EXPECT_EQ((*staged)->entries.count(1), 1u);
  EXPECT_EQ((*staged)->entries.count(0), 0u);
  // Marking the mutation ready adds no due work; the poll at 25 is still next.
  book->set_mutation_ready(1, true, 0);
  EXPECT_EQ(book->next_due_data_work(1e300), (DueEntry{25, kDuePoll, 0}));
}

TEST(LinkDataBook, SampledResourcesJoinTheirRegistries) {
  BookPlan b = base_plan();
  b.source("telsoViewport", {});
  std::uint32_t screen_type = b.record("Screen", {{"width", b.number}});
  b.resource("screen", "telsoViewport", screen_type, false);
  b.source("telsoPage", {});
  b.resource("page", "telsoPage", b.record("Page", {{"visibilityState", b.text_type}}), false);
  LinkedDataBook linked = link(b);
  ASSERT_TRUE(linked.ok()) << linked.error();
  // Observers are listed by resource index: items is 0, screen 1 and page 2.
  EXPECT_EQ(linked.value()->viewport_observers(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(linked.value()->host_fact_observers(), std::vector<std::uint32_t>{2});

  // Without the host facts sampler a host module is an ordinary resource,
  // held to its source's type.
  DataBookLinkInput input = linked_input();
  // The same plan linked above. With sampling off, page goes through the ordinary signature check,
  // and its source was never given the Page type.
  input.host_facts = false;
  LinkedDataBook plain = link(b, std::move(input));
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "declare page with its source's signature");
}

}  // namespace
}  // namespace telso
