/*
 * Reads a list made of several runs through list_entry_at, entry by entry, and compares the
 * flattened result. Each test fills some runs of a Storage by hand, then has read_all ask for one
 * entry more than the list holds, so the end shows up as "-".
 */
#include "engine/core/list_entries.h"

#include <gtest/gtest.h>

#include <string>

namespace telso {
namespace {

using Storage = ListEntryStorage<std::string>;

std::vector<std::string> read_all(const Storage& list, std::uint64_t upto) {
  std::vector<std::string> out;
  for (std::uint64_t n = 0; n < upto; ++n) {
    const std::string* e = list_entry_at(list, n);
    out.push_back(e == nullptr ? "-" : *e);
  }
  return out;
}

TEST(ListEntries, FrontRunReadsBackwards) {
  Storage list;
  list.front = {"p", "q"};
  list.back = {"r"};
  EXPECT_EQ(read_all(list, 4), (std::vector<std::string>{"q", "p", "r", "-"}));
}

TEST(ListEntries, DroppedEntriesAreSkipped) {
  Storage list;
  list.before.entries =
      Rc<std::vector<std::string>>::make(std::vector<std::string>{"b1", "b2", "b3", "b4", "b5"});
  // Drops count from the tail of the vector: of five entries b5 and b4 go, and b3 is read first.
  // In the after run below, a2 goes and a1 stays.
  list.before.dropped = 2;
  list.middle = Rc<std::vector<std::string>>::make(std::vector<std::string>{"m1"});
  list.after.entries = Rc<std::vector<std::string>>::make(std::vector<std::string>{"a1", "a2"});
  list.after.dropped = 1;
  EXPECT_EQ(read_all(list, 6), (std::vector<std::string>{"b3", "b2", "b1", "m1", "a1", "-"}));
}

TEST(ListEntries, OverridesWin) {
  Storage list;
  list.middle = Rc<std::vector<std::string>>::make(std::vector<std::string>(8, "m"));
  // An override replaces the value at its position without adding one: entry 8 is still past the
  // end.
  list.overrides = {{2, "o2"}, {5, "o5"}};
  EXPECT_EQ(read_all(list, 9),
            (std::vector<std::string>{"m", "m", "o2", "m", "m", "o5", "m", "m", "-"}));
}

TEST(ListEntries, ADropCountPastTheRunIsAnEmptyRun) {
  Storage list;
  list.after.entries = Rc<std::vector<std::string>>::make(std::vector<std::string>{"a"});
  // Three drops on one entry leave length zero, not a wrapped one, so z becomes entry 0.
  list.after.dropped = 3;
  list.back = {"z"};
  EXPECT_EQ(read_all(list, 2), (std::vector<std::string>{"z", "-"}));
}

}  // namespace
}  // namespace telso
