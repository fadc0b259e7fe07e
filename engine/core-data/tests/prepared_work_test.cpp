// Prepared work: what installing it will append, and whose it is.
#include "engine/core-data/prepared_work.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

WorkItem item(std::uint64_t ticket) {
  WorkItem w;
  w.ticket = ticket;
  return w;
}

NewRequest new_request(bool http) {
  NewRequest r;
  r.resource_name = "r";
  if (http) {
    r.request = HttpRequest{"GET", "https://x.test", {}, {}};
  } else {
    r.request = app_call_work("load", "src", {});
  }
  return r;
}

TEST(PreparedWork, CountsEveryListInstallingAppendsTo) {
  PreparedWork work;
  EXPECT_EQ(count_outgoing(work), OutgoingCounts{});

  // The last member lists further work items that want the same request, so this row alone counts
  // as three fetches: tickets 1, 2 and 3.
  work.resources.push_back({item(1), 0, new_request(true), {item(2), item(3)}});
  work.resources.push_back({item(4), 1, new_request(false), {}});
  work.resources.push_back({std::nullopt, 2, Value::number(1), {}});  // a value: no work
  work.resources.push_back({std::nullopt, 3, KeptRequest{{}}, {}});   // kept: no work
  work.attempts.push_back({item(5), TicketRecord{TicketRecord::Kind::HttpMutation, 0, 1, 2},
                           HttpRequest{"POST", "https://x.test", {}, {}}, 1});
  work.attempts.push_back({item(6), TicketRecord{TicketRecord::Kind::AppCallMutation, 0, 2, 3},
                           app_call_work("save", "src", {}), 2});
  work.cancelled = {7, 8};

  // Fetches are 3 from the first row plus 1 HTTP mutation, calls are 1 plus 1, and issued is their
  // sum, 6, for tickets 1 to 6. The cancelled tickets 7 and 8 are counted apart.
  OutgoingCounts counts = count_outgoing(work);
  EXPECT_EQ(counts.fetches, 4u);  // three copies of one fetch and one HTTP mutation
  EXPECT_EQ(counts.calls, 2u);
  EXPECT_EQ(counts.issued, 6u);
  EXPECT_EQ(counts.cancelled, 2u);
}

// Empty types that exist for their distinct type tags.
struct OneBook {};
struct OtherBook {};

TEST(PreparedWorkDeathTest, OnlyTheBookThatPreparedItInstallsIt) {
  PreparedWork work;
  work.book = TypeTag::of<OneBook>();
  // The matching tag returns normally, which shows that the death below comes from the mismatch.
  expect_same_book(work, TypeTag::of<OneBook>());
  EXPECT_DEATH(expect_same_book(work, TypeTag::of<OtherBook>()), "same source work book");
}

}  // namespace
}  // namespace telso
