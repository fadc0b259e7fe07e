#include "engine/core/store/row_evaluation.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

struct CountingHandler : RowHandler {
  std::vector<std::string> keys;
  std::uint8_t answer = 7;
  std::uint8_t handle_row(SyncRow row) override {
    keys.push_back(row.key);
    return answer;
  }
};

SyncRow keyed(std::string key) {
  SyncRow r;
  r.key = std::move(key);
  return r;
}

TEST(RowEvaluation, CollectorForwardsOnlyWhenOpenOrForced) {
  struct Case {
    const char* name;
    bool handler;
    bool closed;
    bool force;
    std::uint8_t answer;
    std::uint64_t collected;
  };
  const Case cases[] = {
      {"open", true, false, false, 7, 1},
      {"closed", true, true, false, 1, 0},
      {"closed but forced", true, true, true, 7, 1},
      {"no handle", false, false, false, 0, 0},
      {"closed without handle", false, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    CountingHandler handler;
    RowCollector collector(c.handler ? &handler : nullptr, c.closed);
    EXPECT_EQ(collector.collect(keyed("a"), c.force), c.answer) << c.name;
    EXPECT_EQ(collector.collected(), c.collected) << c.name;
    EXPECT_EQ(handler.keys.size(), c.collected) << c.name;
  }
}

struct FakeSource : RowSource {
  bool is_quiet = false;
  bool fail = false;
  int notified = 0;
  support::Result<SyncRow, CoreStatus> evaluate(std::uint64_t row, RowCollector&) override {
    if (fail) return support::Err(CoreStatus::TypeMismatch);
    return keyed("row" + std::to_string(row));
  }
  void notify() override { ++notified; }
  bool quiet() const override { return is_quiet; }
  const Typed* handle() const override { return nullptr; }
  bool take_over_children(std::string_view, CoreId) override { return false; }
};

TEST(RowEvaluation, OneRowNotifiesUnlessQuietOrFailed) {
  struct Case {
    bool quiet;
    bool fail;
    int notified;
  };
  for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
    FakeSource source;
    source.is_quiet = c.quiet;
    source.fail = c.fail;
    RowCollector collector(nullptr, false);
    auto row = evaluate_row(source, 4, collector);
    EXPECT_EQ(row.ok(), !c.fail);
    if (row.ok()) {
      EXPECT_EQ(row.value().key, "row4");
    }
    EXPECT_EQ(source.notified, c.notified);
  }
}

TEST(RowEvaluation, ProducedRowsMayReachTheLimitButNotPassIt) {
  ProducedRows total;
  ASSERT_TRUE(total.add(9, kMaxProducedRows - 1).ok());
  ASSERT_TRUE(total.add(9, 1).ok());  // exactly 64 x 1,048,576
  auto over = total.add(9, 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().category, 3);
  EXPECT_EQ(over.error().list, 9u);
  EXPECT_EQ(over.error().cause.kind, EvalErrorKind::ValueTooLarge);

  ProducedRows saturating;
  ASSERT_TRUE(saturating.add(1, 5).ok());
  EXPECT_FALSE(saturating.add(1, ~0ull).ok());
  EXPECT_EQ(saturating.total(), ~0ull);
}

std::vector<std::string> texts_under(const IdTextSetMap& map, std::uint64_t id) {
  std::vector<std::string> out;
  const TextSet* set = map.find(id);
  if (!set) return out;
  auto it = set->iterate();
  while (auto node = it.next()) out.emplace_back((*node)->key.view());
  return out;
}

TEST(RowEvaluation, IndexesOfEvaluatedRows) {
  RowIndexes indexes;
  const std::uint64_t ids_a[] = {1, 2};
  const std::uint64_t children_a[] = {5, 5, 6};  // a repeated child id counts once
  const std::uint64_t ids_b[] = {2};
  index_evaluated_row(indexes, {"alpha", ids_a, children_a, 10});
  index_evaluated_row(indexes, {"beta", ids_b, {}, 20});
  EXPECT_FALSE(indexes.d_key);
  index_evaluated_row(indexes, {"alpha", {}, {}, 30});  // a known key: no new distinct key
  index_evaluated_row(indexes, {"d1", {}, {}, 40});

  EXPECT_EQ(texts_under(indexes.by_id, 1), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(texts_under(indexes.by_id, 2), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(texts_under(indexes.by_child_id, 5), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(texts_under(indexes.by_child_id, 6), (std::vector<std::string>{"alpha"}));
  EXPECT_EQ(indexes.keys.count, 3u);
  EXPECT_EQ(*indexes.keys.find("alpha"), 30u);
  EXPECT_TRUE(indexes.d_key);
}

}  // namespace
}  // namespace telso
