// What the engine reads of a prepared request for the member slots, and the
// two requests outside work carries.
#include "engine/core-data/prepared_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace telso {
namespace {

using Tag = PreparedRequest::Tag;

std::vector<Value> args() {
  return {Value::number(1), Value::text("a")};
}

NewRequest http_request() {
  return NewRequest{args(), "posts", HttpRequest{"GET", "https://x.test/p", {}, {}}, false, true};
}

TEST(PreparedRequest, EveryTagAnswersWhatTheMemberSlotsShow) {
  struct Case {
    PreparedRequest request;
    Tag tag;
    std::optional<double> shown;  // the number the value slot receives
    bool loading;
    bool failed;
    bool has_failure;
    // Empty for the tags to which served_alone gives no answer: None, Error, Kept, Failed and
    // NewRequest.
    std::optional<bool> served;
    bool needs_work;
  };
  // Each row becomes a PreparedRequest by conversion from what it carries. The two ListChange rows
  // have the same type and differ just in their flags, so the tag depends on the contents as well
  // as on the type held.
  const Case cases[] = {
      {PreparedRequest{}, Tag::None, {}, false, false, false, {}, false},
      {RequestError{CoreStatus::TypeMismatch}, Tag::Error, {}, false, false, false, {}, false},
      {Value::number(3), Tag::Value, 3, false, false, false, true, false},
      {SeededAnswer{args(), Value::number(4)}, Tag::Seeded, 4, false, false, false, true, false},
      {ListChange{false, true, false, true}, Tag::ListChange, {}, true, false, false, true, false},
      {ListChange{true, false, true, false},
       Tag::ListChangeMore,
       {},
       false,
       true,
       false,
       false,
       false},
      {IdleAnswer{}, Tag::Idle, {}, false, false, false, false, false},
      {StandInAnswer{Value::number(5)}, Tag::StandIn, 5, false, false, false, false, false},
      {KeptRequest{args()}, Tag::Kept, {}, true, false, false, {}, false},
      {FailedBuild{args(), Value::text("refused")}, Tag::Failed, {}, false, true, true, {}, false},
      {http_request(), Tag::NewRequest, {}, true, false, false, {}, true},
  };
  for (const Case& c : cases) {
    // Puts the tag's number into a failure message, as the rows have no names.
    SCOPED_TRACE(static_cast<int>(c.tag));
    const PreparedRequest& r = c.request;
    EXPECT_EQ(r.tag(), c.tag);
    if (c.shown) {
      // Stops the test here when the pointer is null, before the next line follows it.
      ASSERT_NE(r.shown_value(), nullptr);
      EXPECT_EQ(r.shown_value()->as_number(), *c.shown);
    } else {
      EXPECT_EQ(r.shown_value(), nullptr);
    }
    EXPECT_EQ(r.loading(), c.loading);
    EXPECT_EQ(r.failed(), c.failed);
    EXPECT_EQ(r.failure() != nullptr, c.has_failure);
    EXPECT_EQ(r.served_alone(), c.served);
    EXPECT_EQ(r.needs_work(), c.needs_work);
  }
}

TEST(PreparedRequest, TagNumbersAreTheContract) {
  // The other tests use the tags by name and would not notice a renumbering; these checks on bare
  // numbers would.
  EXPECT_EQ(static_cast<int>(Tag::None), -1);
  EXPECT_EQ(static_cast<int>(Tag::Error), -2);
  EXPECT_EQ(static_cast<int>(Tag::Idle), 4);
  EXPECT_EQ(static_cast<int>(Tag::Failed), 7);
}

TEST(PreparedRequest, ArgumentsOfTheTagsThatCarryThem) {
  // A tag without arguments gives a null pointer, not an empty list, so callers have to check
  // before following it.
  EXPECT_EQ(PreparedRequest{Value::number(1)}.arguments(), nullptr);
  EXPECT_EQ(PreparedRequest{IdleAnswer{}}.arguments(), nullptr);
  for (const PreparedRequest& r :
       {PreparedRequest{SeededAnswer{args(), Value::number(0)}},
        PreparedRequest{KeptRequest{args()}}, PreparedRequest{FailedBuild{args(), Value::unit()}},
        PreparedRequest{http_request()}}) {
    ASSERT_NE(r.arguments(), nullptr);
    EXPECT_TRUE(value_slices_equal(*r.arguments(), args(), 2)) << static_cast<int>(r.tag());
  }
}

TEST(HttpRequest, SameOnlyWithTheSameHeadersInTheSameOrder) {
  HttpRequest a{"POST", "https://x.test", {{"a", "1"}, {"b", "2"}}, {1, 2}};
  HttpRequest b = a;
  EXPECT_EQ(a, b);
  std::swap(b.headers[0], b.headers[1]);
  EXPECT_NE(a, b);
  // b starts again from a before each further change, so each check differs from a in one respect
  // alone. The last one shows that the method is compared with its case.
  b = a;
  b.body.push_back(3);
  EXPECT_NE(a, b);
  b = a;
  b.method = "post";
  EXPECT_NE(a, b);
}

TEST(AppCallWork, ArgumentsTravelAsOneListInTheWireForm) {
  AppCallWork call = app_call_work("loadRevision", "revisions", args());
  EXPECT_EQ(call.name, "loadRevision");
  EXPECT_EQ(call.source, "revisions");
  // The arguments are encoded as a single list value, so one whole decode gives them all back in
  // order. A call without arguments still carries an encoded empty list.
  PlanResult<Value> decoded = decode_value_whole(call.arguments);
  ASSERT_TRUE(decoded.ok());
  ASSERT_TRUE(decoded->is_list());
  EXPECT_TRUE(value_slices_equal(decoded->items(), args(), 2));

  AppCallWork none = app_call_work("ping", "", {});
  PlanResult<Value> empty = decode_value_whole(none.arguments);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->is_list());
  EXPECT_TRUE(empty->items().empty());
}

}  // namespace
}  // namespace telso
