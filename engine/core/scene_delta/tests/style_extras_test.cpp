/*
 * Exercises a style record that is either plain values or an attached form, which keeps a
 * key-sorted attachment list and boxes the values when there are some. The tests move records
 * between the two forms, then replace, copy, compare and refresh them. Pool entry counts and
 * shared pointer counts show who holds what, and refused allocations show that a failed change
 * leaves the record alone. Two helper classes supply the attachments: one compares by a number,
 * the other builds wrapped instances for the refresh calls.
 */
#include "engine/core/scene_delta/style_extras.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/slot/tests/failing_new.h"

namespace telso {
namespace {

// An attachment whose equality compares one number.
class Marker final : public ExtrasAttachment {
 public:
  explicit Marker(int n, std::uint8_t key = 2) : n_(n), key_(key) {}
  TypeTag type_identity() const override { return TypeTag::of<Marker>(); }
  std::string debug_text() const override { return "Marker " + std::to_string(n_); }
  std::uint8_t key() const override { return key_; }
  bool equals(const ExtrasAttachment& o) const override {
    // The type test must come first: the cast is valid only once both objects are known to be of
    // this type. The key takes no part in equality.
    return o.type_identity() == type_identity() && static_cast<const Marker&>(o).n_ == n_;
  }
  std::size_t encoded_size() const override { return 1; }
  void encode(std::vector<std::uint8_t>& out) const override {
    // Exactly one byte is written, in step with `encoded_size()`; a number outside 0 to 255 keeps
    // just its low eight bits.
    out.push_back(static_cast<std::uint8_t>(n_));
  }

 private:
  int n_;
  std::uint8_t key_;
};

TextHandle text(const PoolRef<std::string>& pool, const char* s) {
  return std::move(reserve_and_insert(pool, std::string(s))).value();
}

TEST(StyleExtras, AttachmentsMoveTheRecordBetweenItsForms) {
  auto texts = TextPool::create();
  struct Case {
    const char* name;
    bool with_text;
  };
  for (const Case& c :
       {Case{"empty plain record", false}, Case{"plain record with a text", true}}) {
    SCOPED_TRACE(c.name);
    StyleExtras e;
    if (c.with_text) e.values_mut().texts[4] = text(texts, "label");
    ASSERT_EQ(set_style_attachment(e, 2, std::make_shared<Marker>(1)), CoreStatus::Success);
    ASSERT_TRUE(e.attached());
    const auto& a = std::get<ExtrasAttached>(e.form);
    EXPECT_EQ(a.attachments.size(), 1u);
    // Values are boxed only when the plain record held some, so the empty record gets no box.
    EXPECT_EQ(static_cast<bool>(a.boxed), c.with_text);
    EXPECT_NE(e.attachment(2), nullptr);

    ASSERT_EQ(set_style_attachment(e, 2, nullptr), CoreStatus::Success);
    ASSERT_FALSE(e.attached());
    EXPECT_EQ(e.empty(), !c.with_text);
    if (c.with_text) {
      // The text went into the box and came back out, so its handle must still reach the same
      // content.
      EXPECT_EQ(shared_pool_text(*texts, e.values()->texts[4]->index()).value(), "label");
    }
    // Removing what is not there, on either form, changes nothing.
    EXPECT_EQ(set_style_attachment(e, 2, nullptr), CoreStatus::Success);
    EXPECT_FALSE(e.attached());
  }
  // Each record was destroyed at the end of its loop pass, so a handle leaked while changing form
  // would leave a live entry here.
  EXPECT_EQ(texts->live_count(), 0u);
}

TEST(StyleExtras, AttachmentsStaySortedAndReplaceByKey) {
  StyleExtras e;
  // Inserting 3, 1, 2 rules out a list that merely keeps insertion order.
  for (std::uint8_t key : {3, 1, 2})
    ASSERT_EQ(set_style_attachment(e, key, std::make_shared<Marker>(key, key)),
              CoreStatus::Success);
  auto replacement = std::make_shared<Marker>(9, 1);
  ASSERT_EQ(set_style_attachment(e, 1, replacement), CoreStatus::Success);
  const auto& list = std::get<ExtrasAttached>(e.form).attachments;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].key, 1);
  // Compares pointers, so the list must hold the new object itself and not an equal one.
  EXPECT_EQ(list[0].object, replacement);
  EXPECT_EQ(list[1].key, 2);
  EXPECT_EQ(list[2].key, 3);
}

TEST(StyleExtras, RefusedMemoryLeavesTheRecordAsItWas) {
  auto texts = TextPool::create();
  StyleExtras e;
  e.values_mut().value_a = {true, 5};
  e.values_mut().texts[0] = text(texts, "t");
  CoreStatus status;
  {
    // The marker is made before allocations are refused, so the refusal falls on the call under
    // test. The status is checked after the guard is gone, which leaves the test framework free to
    // allocate.
    auto marker = std::make_shared<Marker>(1);
    testing::RefuseAllocations refuse;
    status = set_style_attachment(e, 2, marker);
  }
  EXPECT_EQ(status, CoreStatus::AllocationRefused);
  ASSERT_FALSE(e.attached());
  EXPECT_EQ(e.values()->value_a, (OptionalWord{true, 5}));
  EXPECT_TRUE(e.values()->texts[0].has_value());

  // From here on the record is already attached, so the next refusal strikes an addition to an
  // existing list instead of a change of form.
  ASSERT_EQ(set_style_attachment(e, 1, std::make_shared<Marker>(1, 1)), CoreStatus::Success);
  {
    auto second = std::make_shared<Marker>(2, 3);
    testing::RefuseAllocations refuse;
    status = set_style_attachment(e, 3, second);
  }
  EXPECT_EQ(status, CoreStatus::AllocationRefused);
  EXPECT_EQ(std::get<ExtrasAttached>(e.form).attachments.size(), 1u);
}

TEST(StyleExtras, CopiesCountEveryReferenceOnceMore) {
  auto texts = TextPool::create();
  StyleExtras e;
  e.values_mut().texts[12] = text(texts, "x");
  auto marker = std::make_shared<Marker>(1);
  ASSERT_EQ(set_style_attachment(e, 2, marker), CoreStatus::Success);
  const std::uint32_t index = std::get<ExtrasAttached>(e.form).boxed->texts[12]->index();
  {
    auto copy = copy_style_extras(e);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(texts->entry_count(index), 2u);
    // Three holders: the local pointer, the original record and its copy.
    EXPECT_EQ(marker.use_count(), 3);
    EXPECT_FALSE(style_extras_differ(e, *copy));
  }
  EXPECT_EQ(texts->entry_count(index), 1u);
  EXPECT_EQ(marker.use_count(), 2);
}

TEST(StyleExtras, PlainEqualityComparesTextsByContent) {
  auto texts = TextPool::create();
  ExtrasValues a;
  ExtrasValues b;
  a.texts[1] = text(texts, "same");
  // Separate inserts take separate entries, so comparing pool indices would wrongly report a
  // difference.
  b.texts[1] = text(texts, "same");  // another entry, equal bytes
  EXPECT_TRUE(style_extras_eq(a, b));
  b.value_b = {true, 0};
  EXPECT_FALSE(style_extras_eq(a, b));
  // Puts `value_b` back to its default so that the text alone can cause the next inequality.
  b.value_b = {};
  b.texts[1] = text(texts, "other");
  EXPECT_FALSE(style_extras_eq(a, b));
}

class MarkerBuilder final : public ExtrasBuilder {
 public:
  explicit MarkerBuilder(int n) : n_(n) {}
  TypeTag attachment_type() const override { return TypeTag::of<Key2Attachment>(); }
  support::Result<AttachmentRef, CoreStatus> build(const ExtrasAttachment* current) override {
    seen_current = current != nullptr;
    // A negative number selects the failing build, which returns before any attachment exists.
    if (n_ < 0) return support::Err{CoreStatus::InvalidPlan};
    return AttachmentRef(std::make_shared<Key2Attachment>(std::make_shared<Marker>(n_)));
  }
  bool seen_current = false;

 private:
  int n_;
};

TEST(StyleExtras, RefreshReportsWhetherTheBuiltAttachmentChanged) {
  StyleExtras e;
  MarkerBuilder one(1);
  auto first = refresh_key2_attachment(one, e);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);  // plain to attached
  EXPECT_FALSE(one.seen_current);

  MarkerBuilder equal(1);
  auto again = refresh_key2_attachment(equal, e);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);  // a new object, equal through the wrapped equality
  EXPECT_TRUE(equal.seen_current);

  MarkerBuilder other(2);
  // The number goes from 1 to 2, so the wrapped equality fails and a change is reported.
  EXPECT_TRUE(*refresh_key2_attachment(other, e));
  EXPECT_EQ(e.attachment(2)->debug_text(), "Marker 2");

  MarkerBuilder failing(-1);
  auto failed = refresh_key2_attachment(failing, e);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), CoreStatus::InvalidPlan);
  // The failed build must leave the earlier attachment in place.
  EXPECT_EQ(e.attachment(2)->debug_text(), "Marker 2");
}

}  // namespace
}  // namespace telso
