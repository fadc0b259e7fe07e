// Work items as an answer names them, tickets and their classes.
#include "engine/core-data/work.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core-data/data_book.h"

namespace telso {
namespace {

// Fills every field with a nonzero value, so each edit to 0 in the cases below is a real change.
// Kind 5 also makes both words count in the comparison.
WorkItem issued_item() {
  WorkItem w;
  w.kind = 5;
  w.word_a = 11;
  w.word_b = 12;
  w.has_value = 1;
  w.value = 13;
  w.serial = 14;
  w.record_index = 15;
  w.record_generation = 16;
  w.flag_a = 1;
  w.flag_b = 2;
  w.ticket = 17;
  return w;
}

// Each row edits one field of a fresh copy, so a mismatch can be traced to that field alone.
TEST(WorkItem, AnswerMatchesOnlyTheWorkAsIssued) {
  struct Case {
    const char* change;
    std::function<void(WorkItem&)> edit;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](WorkItem&) {}, true},
      {"kind", [](WorkItem& w) { w.kind = 6; }, false},
      {"word a", [](WorkItem& w) { w.word_a = 0; }, false},
      {"word b", [](WorkItem& w) { w.word_b = 0; }, false},
      {"presence", [](WorkItem& w) { w.has_value = 0; }, false},
      {"value", [](WorkItem& w) { w.value = 99; }, false},
      {"serial", [](WorkItem& w) { w.serial = 0; }, false},
      {"record index", [](WorkItem& w) { w.record_index = 0; }, false},
      {"record generation", [](WorkItem& w) { w.record_generation = 0; }, false},
      {"flag a", [](WorkItem& w) { w.flag_a = 0; }, false},
      {"flag b", [](WorkItem& w) { w.flag_b = 0; }, false},
      {"ticket", [](WorkItem& w) { w.ticket = 18; }, false},
  };
  for (const Case& c : cases) {
    WorkItem answer = issued_item();
    c.edit(answer);
    EXPECT_EQ(answer == issued_item(), c.same) << c.change;
  }
}

TEST(WorkItem, UnusedWordsAndAnAbsentValueAreNotPartOfTheIdentity) {
  WorkItem a = issued_item();
  a.kind = 0;
  WorkItem b = a;
  b.word_a = 1;
  b.word_b = 2;
  EXPECT_EQ(a, b);  // kind 0 does not use them

  a.has_value = 0;
  b = a;
  // With presence 0 on both sides the values 13 and 77 are not compared.
  b.value = 77;
  EXPECT_EQ(a, b);
  b.has_value = 2;  // any nonzero presence word is present
  a.has_value = 1;
  // Both items now have a value, so the values count again and must be made equal; presence 2
  // against 1 is then no difference.
  a.value = b.value;
  EXPECT_EQ(a, b);
}

TEST(WorkItem, TicketTravelsInTheLastWord) {
  // The middle ticket has eight different bytes, so a cut or reordered word would show; the outer
  // two are the lowest and highest numbers a ticket can have.
  for (std::uint64_t ticket : {std::uint64_t{1}, std::uint64_t{0x0102030405060708}, UINT64_MAX}) {
    WorkItem w = with_ticket(issued_item(), ticket);
    EXPECT_EQ(ticket_of(w), ticket);
    std::uint64_t last_word = 0;
    // Reads the final 8 bytes of the object itself, which holds only while the ticket is the last
    // field and no padding follows it.
    std::memcpy(&last_word, reinterpret_cast<const unsigned char*>(&w) + sizeof(WorkItem) - 8, 8);
    EXPECT_EQ(last_word, ticket);
    // Stamping changes nothing of the core record's part.
    EXPECT_EQ(with_ticket(w, issued_item().ticket), issued_item());
  }
}

// A number counts as issued when it is at least 1 and below the next one. After two issues the
// next is 3, so 1 and 2 are known and 3 is not.
TEST(TicketCounter, IssuesFromOneAndKnowsWhatItIssued) {
  TicketCounter counter;
  EXPECT_FALSE(counter.issued(kNoTicket));
  EXPECT_FALSE(counter.issued(1));
  EXPECT_EQ(counter.issue(), 1u);
  EXPECT_EQ(counter.issue(), 2u);
  EXPECT_TRUE(counter.issued(1));
  EXPECT_TRUE(counter.issued(2));
  EXPECT_FALSE(counter.issued(3));
  EXPECT_FALSE(counter.issued(kNoTicket));
}

TEST(TicketCounterDeathTest, StopsRatherThanIssueANumberTwice) {
  // Starts at the largest number, where moving on would wrap to 0, so the counter ends the process
  // instead.
  TicketCounter counter{UINT64_MAX};
  EXPECT_DEATH(counter.issue(), "ticket numbers left");
}

TEST(TicketClass, RulesInTheirOrder) {
  // The next number is 10, so 1 to 9 have been issued. The counter is asked last, after the
  // in-flight and held checks, which is why 20 can still be Held.
  TicketCounter counter{10};
  struct Case {
    bool in_flight;
    bool held;
    std::uint64_t ticket;
    TicketClass expected;
  };
  const Case cases[] = {
      {true, true, 4, TicketClass::Admitted},  // the in-flight match wins
      {false, true, 4, TicketClass::Held},
      {false, true, 20, TicketClass::Held},  // held whatever the counter says
      {false, false, 4, TicketClass::Retired},
      {false, false, 9, TicketClass::Retired},
      {false, false, 10, TicketClass::Unknown},  // not issued yet
      {false, false, 0, TicketClass::Unknown},   // 0 names no work
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_ticket_state(c.in_flight, c.held, c.ticket, counter), c.expected)
        << c.ticket << " " << c.in_flight << c.held;
  }
  // Pins the enum's numeric value, so reordering the classes fails here.
  EXPECT_EQ(static_cast<int>(TicketClass::Unknown), 3);
}

TEST(TicketRecord, KindsNameResourcesOrMutations) {
  using K = TicketRecord::Kind;
  struct Case {
    K kind;
    bool resource;
    bool mutation;
  };
  for (Case c : {Case{K::AppCallMutation, false, true}, Case{K::HttpMutation, false, true},
                 Case{K::Resource, true, false}, Case{K::ResourceRow, true, false}}) {
    EXPECT_EQ(is_resource_ticket(c.kind), c.resource);
    EXPECT_EQ(is_mutation_ticket(c.kind), c.mutation);
    // The 7 is the resource row, which is given back for the two resource kinds only; a mutation
    // yields no row.
    TicketRecord record{c.kind, 7, 3, 40};
    EXPECT_EQ(resource_row_of(record).has_value(), c.resource);
    if (c.resource) {
      EXPECT_EQ(*resource_row_of(record), 7u);
    }
  }
}

// The slot is base + 4 * resource + member, so 10 + 8 + 3 = 21. A sum of exactly UINT32_MAX still
// fits and one more gives no slot.
TEST(MemberSlots, FollowThePlanSlotsFourPerResource) {
  EXPECT_EQ(member_slot_of(10, 2, 3), std::optional<std::uint32_t>(21));
  EXPECT_EQ(member_slot_of(0, 0, 0), std::optional<std::uint32_t>(0));
  EXPECT_EQ(member_slot_of(UINT32_MAX - 3, 0, 3), std::optional<std::uint32_t>(UINT32_MAX));
  EXPECT_FALSE(member_slot_of(UINT32_MAX - 3, 1, 0));
  EXPECT_FALSE(member_slot_of(UINT32_MAX, 0, 1));
  // Cut to 32 bits, this resource number would become 0 and pass as slot 0, so the range check has
  // to use the full width.
  EXPECT_FALSE(member_slot_of(0, std::uint64_t{1} << 40, 0));
}

}  // namespace
}  // namespace telso
