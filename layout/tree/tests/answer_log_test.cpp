#include "layout/tree/answer_log.h"

#include <gtest/gtest.h>

#include "layout/api/layout_style.h"
#include "layout/tree/fragment_arena.h"
#include "layout/tree/page_store.h"
#include "layout/tree/space_interner.h"

namespace telso {
namespace {

class AnswerLogTest : public ::testing::Test {
 protected:
  AnswerLogTest() {
    const Space s = default_space();
    space = intern_space_retaining(*store, s, hash_space(s));
  }
  ~AnswerLogTest() override { drop_answer_log(log, *store); }

  FragmentId fragment(std::int32_t width) {
    Fragment f;
    f.space = space;
    f.node = child;
    f.width = width;
    return commit_fragment(*store, std::move(f));
  }
  std::uint32_t refs(FragmentId id) { return fragment_references(*store, id); }

  RecordOutcome layout(std::uint8_t tag, FragmentId answer, std::optional<AskerContext> asker,
                       std::uint64_t stamp = 7) {
    RecordRequest r;
    r.asker = asker;
    r.context_kind = tag;
    r.question = LayoutQuestion{space, false};
    r.answer = answer;
    r.stamp = stamp;
    return record_answer(log, *store, r);
  }
  RecordOutcome sizes(std::uint8_t tag, std::int32_t width, std::optional<AskerContext> asker,
                      std::uint64_t stamp = 7) {
    RecordRequest r;
    r.asker = asker;
    r.context_kind = tag;
    SizeQuery q;
    q.inline_basis = tag;
    r.question = q;
    r.answer = SizeExtents{width, 10};
    r.stamp = stamp;
    return record_answer(log, *store, r);
  }

  std::shared_ptr<PageStore> store = PageStore::create();
  SpaceId space = 0;
  NodeKey parent{1, 1};
  NodeKey child{2, 1};
  AnswerLog log;
};

TEST_F(AnswerLogTest, TheSameQuestionsInTheSameOrderConfirmTheLogWithoutRewritingIt) {
  const FragmentId f = fragment(30);
  const AskerContext first{parent, 4, 0, 100};
  EXPECT_EQ(sizes(1, 20, first), RecordOutcome::Logged);
  EXPECT_EQ(sizes(2, 25, first), RecordOutcome::Logged);
  EXPECT_EQ(layout(3, f, first), RecordOutcome::Logged);
  ASSERT_EQ(log.answers.size(), 3u);
  EXPECT_EQ(log.own_fragment, f);
  EXPECT_EQ(refs(f), 3u);  // the caller's, the answer's and the own fragment's
  const auto* first_sizes = log.answers[0].sizes.get();

  // The parent laid out again (a new stamp) asks the same three.
  const AskerContext again{parent, 4, 0, 200};
  EXPECT_EQ(sizes(1, 20, again), RecordOutcome::Replayed);
  EXPECT_EQ(log.asker_stamp, 100u);
  EXPECT_EQ(sizes(2, 25, again), RecordOutcome::Replayed);
  EXPECT_EQ(layout(3, f, again), RecordOutcome::Confirmed);
  EXPECT_EQ(log.asker_stamp, 200u);
  EXPECT_EQ(log.replay_cursor, 0u);
  EXPECT_EQ(log.answers[0].sizes.get(), first_sizes);
  EXPECT_EQ(refs(f), 3u);
  // Asked once more under the confirmed stamp: already logged.
  EXPECT_EQ(sizes(2, 25, again), RecordOutcome::Replayed);

  // A different answer part way through a replay cuts the log behind it.
  const AskerContext third{parent, 4, 0, 300};
  EXPECT_EQ(sizes(1, 20, third), RecordOutcome::Replayed);
  EXPECT_EQ(sizes(2, 26, third), RecordOutcome::Logged);
  ASSERT_EQ(log.answers.size(), 2u);
  EXPECT_EQ(log.answers[1].sizes->width, 26);
  EXPECT_EQ(log.asker_stamp, 300u);
  EXPECT_EQ(refs(f), 2u);  // the answer is gone, the own fragment stays
}

// The same answer asked again by a parent laid out again confirms the log;
// one from a layout the log has not seen is logged afresh with its stamp.
TEST_F(AnswerLogTest, AnAnswerFromALayoutTheLogHasNotSeenIsLoggedAfresh) {
  const FragmentId f = fragment(30);
  for (const bool fresh : {false, true}) {
    ASSERT_EQ(layout(3, f, AskerContext{parent, 4, 0, 100}, 7), RecordOutcome::Logged);
    RecordRequest r;
    r.asker = AskerContext{parent, 4, 0, 200};
    r.context_kind = 3;
    r.question = LayoutQuestion{space, false};
    r.answer = f;
    r.stamp = 9;
    r.fresh = fresh;
    EXPECT_EQ(record_answer(log, *store, r),
              fresh ? RecordOutcome::Logged : RecordOutcome::Confirmed);
    EXPECT_EQ(log.own_stamp, fresh ? 9u : 7u);
    EXPECT_EQ(log.asker_stamp, 200u);
    ASSERT_EQ(log.answers.size(), 1u);
    layout(3, f, std::nullopt);  // reset for the next row
  }
  release_fragment(*store, f);
}

TEST_F(AnswerLogTest, ASeventhAnswerClosesTheLogUntilANewAskerResetsIt) {
  const AskerContext ctx{parent, 4, 0, 100};
  for (std::uint8_t tag = 0; tag < 6; ++tag) EXPECT_EQ(sizes(tag, 1, ctx), RecordOutcome::Logged);
  EXPECT_FALSE(log.closed);
  EXPECT_EQ(sizes(6, 1, ctx), RecordOutcome::Dropped);
  EXPECT_TRUE(log.closed);
  EXPECT_EQ(sizes(7, 1, ctx), RecordOutcome::Dropped);
  EXPECT_EQ(log.answers.size(), 6u);
  // The asker laid out again truncates the log to its kept answers (none)
  // and opens it again.
  EXPECT_EQ(sizes(0, 1, {{parent, 4, 0, 200}}), RecordOutcome::Logged);
  EXPECT_EQ(log.answers.size(), 1u);
  EXPECT_FALSE(log.closed);

  const AskerContext other{{9, 1}, 4, 0, 100};
  EXPECT_EQ(sizes(7, 1, other), RecordOutcome::Logged);
  EXPECT_EQ(log.answers.size(), 1u);
  EXPECT_FALSE(log.closed);
  EXPECT_EQ(log.asker, (NodeKey{9, 1}));
}

TEST_F(AnswerLogTest, ColumnsContextsCloseAndNewStampsTruncateToKeptAnswers) {
  EXPECT_EQ(sizes(1, 5, {{parent, 4, 5, 100}}), RecordOutcome::Dropped);
  EXPECT_TRUE(log.closed);
  EXPECT_TRUE(log.answers.empty());

  drop_answer_log(log, *store);
  log = AnswerLog{};
  const AskerContext ctx{parent, 4, 0, 100};
  EXPECT_EQ(sizes(1, 5, ctx, 0), RecordOutcome::Logged);  // without a stamp: kept
  EXPECT_EQ(sizes(2, 5, ctx), RecordOutcome::Logged);
  EXPECT_EQ(sizes(3, 5, ctx, 0), RecordOutcome::Logged);  // kept, moved to the front
  EXPECT_EQ(log.kept, 2u);
  EXPECT_EQ(log.answers[1].tag, 3u);
  // Not replayable with kept answers: a new stamp truncates to them.
  EXPECT_EQ(sizes(4, 5, {{parent, 4, 0, 200}}), RecordOutcome::Logged);
  ASSERT_EQ(log.answers.size(), 3u);
  EXPECT_EQ(log.answers[0].tag, 1u);
  EXPECT_EQ(log.answers[1].tag, 3u);
  EXPECT_EQ(log.answers[2].tag, 4u);
  EXPECT_EQ(log.asker_stamp, 200u);
}

TEST_F(AnswerLogTest, WithoutAnAskerOnlyTheOwnFragmentIsKept) {
  const FragmentId a = fragment(1);
  const FragmentId b = fragment(2);
  EXPECT_EQ(layout(0, a, AskerContext{parent, 4, 0, 100}), RecordOutcome::Logged);
  EXPECT_EQ(layout(0, b, std::nullopt, 9), RecordOutcome::Logged);
  EXPECT_TRUE(log.answers.empty());
  EXPECT_FALSE(log.has_asker);
  EXPECT_EQ(log.own_fragment, b);
  EXPECT_EQ(log.own_stamp, 9u);
  EXPECT_EQ(refs(a), 1u);
  EXPECT_EQ(refs(b), 2u);
  // A rollback copy holds its own references.
  AnswerLog copy = copy_answer_log(log, *store);
  EXPECT_EQ(refs(b), 3u);
  drop_answer_log(copy, *store);
  EXPECT_EQ(refs(b), 2u);
}

TEST(AnswerLogStamps, TheCounterNeverYieldsZero) {
  std::uint64_t counter = 0;
  EXPECT_EQ(next_stamp(counter), 1u);
  EXPECT_EQ(next_stamp(counter), 2u);
  counter = ~std::uint64_t{0};
  EXPECT_EQ(next_stamp(counter), 1u);
}

TEST(FragmentRecordsEqual, TheParentSeesOnlyWhatPlacesTheBox) {
  Fragment a;
  a.width = 10;
  a.overflow = {0, 0, 10, 40};
  Fragment b = clone_fragment(a);
  b.children = ChildList{};
  b.external_item = 3;  // not seen by the parent
  LayoutStyle style = default_layout_style(0, 0);
  EXPECT_TRUE(fragment_records_equal(style, a, b));
  b.overflow.height = 50;
  EXPECT_FALSE(fragment_records_equal(style, a, b));
  style.overflow[1] = 1;  // the vertical axis clips: its overflow does not count
  EXPECT_TRUE(fragment_records_equal(style, a, b));
  b.padding[0] = 4;  // edges count for a block box that does not clip
  style.overflow = {0, 0};
  b.overflow = a.overflow;
  EXPECT_FALSE(fragment_records_equal(style, a, b));
  style.display = 5;
  EXPECT_TRUE(fragment_records_equal(style, a, b));
  b.width = 11;
  EXPECT_FALSE(fragment_records_equal(style, a, b));
  // An absolutely positioned box travelling up is placed by an ancestor.
  b.width = 10;
  ASSERT_TRUE(fragment_records_equal(style, a, b));
  b.positioned.push_back({NodeKey{4, 1}, 0, 64, 2});
  EXPECT_FALSE(fragment_records_equal(style, a, b));
}

}  // namespace
}  // namespace telso

namespace telso {
namespace {

TEST(AnswerLogs, TellAStyleChangeWhoAskedAndTheOwnFragmentsSize) {
  auto store = PageStore::create();
  const Space s = default_space();
  const SpaceId space = intern_space_retaining(*store, s, hash_space(s));
  Fragment f;
  f.space = space;
  f.node = {2, 1};
  f.width = 30;
  f.height = 12;
  const FragmentId id = commit_fragment(*store, std::move(f));
  {
    AnswerLogs logs(store);
    EXPECT_FALSE(logs.facts({2, 1}).asker);
    RecordRequest r;
    r.asker = AskerContext{{1, 1}, 4, 0, logs.next_stamp()};
    r.question = LayoutQuestion{space, false};
    r.answer = id;
    r.stamp = logs.next_stamp();
    EXPECT_EQ(record_answer(logs.log({2, 1}), *store, r), RecordOutcome::Logged);
    const AnswerLogView::Facts facts = logs.facts({2, 1});
    EXPECT_EQ(facts.asker, (NodeKey{1, 1}));
    EXPECT_EQ(facts.width, 30);
    EXPECT_EQ(facts.height, 12);
    EXPECT_EQ(fragment_references(*store, id), 3u);
    logs.drop({2, 1});
    EXPECT_EQ(fragment_references(*store, id), 1u);
    EXPECT_EQ(record_answer(logs.log({2, 1}), *store, r), RecordOutcome::Logged);
  }
  // Dropping the logs gives back what they held.
  EXPECT_EQ(fragment_references(*store, id), 1u);
}

}  // namespace
}  // namespace telso
