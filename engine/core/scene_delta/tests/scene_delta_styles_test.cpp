/*
 * Drives scene_delta_styles, which takes a record handle and one change and answers the handle to
 * use next. That is the same handle when nothing changes, a new record when something does, and no
 * handle when nothing is left. Delta carries the pool from call to call, and the small builders
 * above it make the changes. The tests tell reuse from copying by entry index and reference count,
 * and the last one checks the bytes and names of the choice lists.
 */
#include "engine/core/scene_delta/scene_delta_styles.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene_delta/choices.h"
#include "engine/core/slot/tests/failing_new.h"

namespace telso {

// Writes an entry's count directly, so a test can begin with a saturated entry without taking that
// many references.
struct PoolTestAccess {
  template <typename T>
  static void set_count(SharedPool<T>& pool, std::uint32_t index, std::uint64_t count) {
    pool.set_count(index, count);
  }
};

namespace {

StyleChange set_choice(std::uint16_t key, std::uint32_t value) {
  StyleChange c;
  c.kind = StyleChange::kSetChoice;
  c.key = key;
  c.first = value;
  return c;
}
StyleChange remove_choice(std::uint16_t key) {
  StyleChange c;
  c.kind = StyleChange::kRemoveChoice;
  c.key = key;
  return c;
}
// For the two word values; present as false asks for the value to be cleared.
StyleChange value(StyleChange::Kind kind, bool present, std::uint32_t v) {
  StyleChange c;
  c.kind = kind;
  c.word = {present, v};
  return c;
}

struct Delta {
  // Starts null: the first change that needs a record makes scene_delta_styles create the pool.
  PoolRef<StyleExtras> pool;
  std::optional<ExtrasHandle> apply(const std::optional<ExtrasHandle>& current,
                                    const StyleChange& change) {
    // A failure is reported here and then looks like an absent handle, so tests that expect an
    // error call scene_delta_styles themselves.
    auto answer = scene_delta_styles(pool, current, change);
    EXPECT_TRUE(answer.ok());
    return answer.ok() ? std::move(answer).value() : std::nullopt;
  }
};

TEST(SceneDeltaStyles, NoChangeAnswersTheSameHandleWithOneMoreReference) {
  Delta d;
  auto record = d.apply(std::nullopt, set_choice(5, 7));
  ASSERT_TRUE(record.has_value());
  EXPECT_FALSE(d.apply(std::nullopt, remove_choice(5)).has_value());  // absent stays absent
  struct Case {
    const char* name;
    StyleChange change;
  };
  const Case cases[] = {
      {"Choices already maps 5 to 7", set_choice(5, 7)},
      {"removing an absent Choices key", remove_choice(6)},
      {"clearing an absent value", value(StyleChange::kValueB, false, 0)},
      {"clearing an absent attribute",
       [] {
         StyleChange c;
         c.kind = StyleChange::kAttribute;
         c.attribute = 3;
         return c;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case. The handle answered by the previous case is gone by then, so
    // exactly one more reference is expected each time.
    const std::uint64_t before = d.pool->entry_count(record->index());
    auto again = d.apply(record, c.change);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->index(), record->index());
    EXPECT_EQ(d.pool->entry_count(record->index()), before + 1);
  }
}

TEST(SceneDeltaStyles, ChangesCopyTheRecordAndLeaveTheOldOneAlone) {
  Delta d;
  // Begins with a plain record, so the first choice has to move value_a into the box, where the
  // read further down finds it.
  auto a = d.apply(std::nullopt, value(StyleChange::kValueA, true, 40));
  ASSERT_TRUE(a.has_value());
  auto b = d.apply(a, set_choice(1, 2));
  auto c = d.apply(b, set_choice(1, 3));
  auto e = d.apply(c, set_choice(0, 9));
  EXPECT_NE(a->index(), b->index());
  // Each older handle is still held, so every change had to go to a new record and the earlier
  // answers stay as they were.
  EXPECT_EQ(choice_value(*a, 1), std::nullopt);
  EXPECT_EQ(choice_value(*b, 1), 2u);
  EXPECT_EQ(choice_value(*c, 1), 3u);
  EXPECT_EQ(choice_value(*e, 0), 9u);
  EXPECT_EQ(choice_value(*e, 1), 3u);
  d.pool->read(e->index(), [](const StyleExtras& x) {
    EXPECT_EQ(x.values()->value_a, (OptionalWord{true, 40}));  // the value sits in the box
  });

  // Pairs live in an attachment of their own, ChoicePairs under key 3, beside the Choices under
  // key 1.
  StyleChange pair;
  pair.kind = StyleChange::kSetChoicePair;
  pair.key = 4;
  pair.first = 10;
  pair.second = 11;
  auto f = d.apply(e, pair);
  EXPECT_EQ(choice_pair_value(*f, 4), (std::pair<std::uint32_t, std::uint32_t>{10, 11}));
  EXPECT_EQ(choice_pair_value(*e, 4), std::nullopt);
}

TEST(SceneDeltaStyles, RemovingTheLastOfEverythingAnswersAnAbsentHandle) {
  Delta d;
  auto a = d.apply(std::nullopt, set_choice(5, 7));
  auto b = d.apply(a, value(StyleChange::kValueB, true, 1));
  // The last attachment goes, so the record returns to its plain form and value_b comes back out
  // of the box.
  auto c = d.apply(b, remove_choice(5));
  ASSERT_TRUE(c.has_value());  // value_b is left
  d.pool->read(c->index(), [](const StyleExtras& x) {
    EXPECT_FALSE(x.attached());
    EXPECT_EQ(x.values()->value_b, (OptionalWord{true, 1}));
  });
  EXPECT_FALSE(d.apply(c, value(StyleChange::kValueB, false, 0)).has_value());
  // a holds nothing but choice 5, so one removal is enough to leave no record.
  EXPECT_FALSE(d.apply(a, remove_choice(5)).has_value());
}

TEST(SceneDeltaStyles, AttributesCompareTextsByContent) {
  Delta d;
  auto texts = TextPool::create();
  auto label = [&](const char* s) {
    return std::move(reserve_and_insert(texts, std::string(s))).value();
  };
  StyleChange set;
  set.kind = StyleChange::kAttribute;
  set.attribute = 3;
  set.text = label("Save");
  auto a = d.apply(std::nullopt, set);
  set.text = label("Save");  // an equal text in another entry
  auto same = d.apply(a, set);
  EXPECT_EQ(same->index(), a->index());
  // There are 13 texts, numbered 0 to 12, so 13 is the first attribute out of range.
  set.attribute = 13;
  auto refused = scene_delta_styles(d.pool, a, set);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreStatus::OutOfBounds);
}

// Shows the three answers a change object can give: an error for 0, false when value_a already
// holds the number, and true after writing it.
class Setter final : public StyleChangeObject {
 public:
  explicit Setter(std::uint32_t v) : v_(v) {}
  support::Result<bool, CoreStatus> apply(StyleExtras& e) const override {
    if (v_ == 0) return support::Err{CoreStatus::MalformedStyle};
    // values() is null for an attached record without a box, so it is tested before it is read.
    if (e.values() != nullptr && e.values()->value_a == OptionalWord{true, v_}) return false;
    e.values_mut().value_a = {true, v_};
    return true;
  }

 private:
  std::uint32_t v_;
};

TEST(SceneDeltaStyles, PropertyObjectsApplyThemselves) {
  Delta d;
  StyleChange c;
  c.kind = StyleChange::kObject;
  c.object = std::make_shared<Setter>(8);
  auto a = d.apply(std::nullopt, c);
  ASSERT_TRUE(a.has_value());
  c.kind = StyleChange::kLateObject;
  // The object answers false, so the record it was applied to is kept, for this kind of change as
  // well.
  EXPECT_EQ(d.apply(a, c)->index(), a->index());  // unchanged
  c.object = std::make_shared<Setter>(0);
  // The object's own error must reach the caller unchanged.
  auto failed = scene_delta_styles(d.pool, a, c);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), CoreStatus::MalformedStyle);
}

TEST(SceneDeltaStyles, ImmortalRecordsKeepTheirCount) {
  Delta d;
  auto a = d.apply(std::nullopt, set_choice(1, 1));
  // From here on the entry counts as immortal: taking another handle must leave the number as it
  // is.
  PoolTestAccess::set_count(*d.pool, a->index(), kSaturatedCount);
  auto again = d.apply(a, set_choice(1, 1));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->index(), a->index());
  EXPECT_EQ(d.pool->entry_count(a->index()), kSaturatedCount);
}

TEST(SceneDeltaStyles, RefusedMemoryAnswers25) {
  Delta d;
  auto a = d.apply(std::nullopt, set_choice(1, 1));
  // Starts as a success, so the error seen below can only come from the call made while memory is
  // refused.
  support::Result<std::optional<ExtrasHandle>, CoreStatus> answer = std::optional<ExtrasHandle>{};
  {
    testing::RefuseAllocations refuse;
    answer = scene_delta_styles(d.pool, a, set_choice(2, 2));
  }
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), CoreStatus::AllocationRefused);
  EXPECT_EQ(choice_value(*a, 2), std::nullopt);
  // Only the original record is alive, so nothing of the refused change was left in the pool.
  EXPECT_EQ(d.pool->live_count(), 1u);
}

TEST(ChoiceLists, EncodeAndName) {
  const Choices choices({{1, 2}});
  std::vector<std::uint8_t> bytes;
  choices.encode(bytes);
  // A count of four bytes, then for each entry a key of two bytes and a value of four, low byte
  // first: 4 + 2 + 4 = 10.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(choices.encoded_size(), 10u);
  EXPECT_EQ(choices.debug_text(), "Choices[(1, 2)]");
  EXPECT_EQ(choices.key(), 1);

  const ChoicePairs pairs({{1, 2, 3}});
  bytes.clear();
  pairs.encode(bytes);
  // A pair has two values of four bytes for each key, so one entry takes 4 + 2 + 4 + 4 = 14 bytes.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(pairs.encoded_size(), 14u);
  EXPECT_EQ(pairs.debug_text(), "ChoicePairs[(1, 2, 3)]");
  EXPECT_EQ(pairs.key(), 3);
  // Lists of different types are unequal whatever they hold.
  EXPECT_FALSE(pairs.equals(choices));
  EXPECT_TRUE(choices.equals(Choices({{1, 2}})));
}

}  // namespace
}  // namespace telso
