/*
 * Checks how rows are evaluated, from one collected row up to a whole list with its indexes. Fake
 * sources make rows whose keys carry the row number, and a recording handler notes what a
 * collector lets through. Evaluating a list runs the source on each row in order, passes it a
 * collector that is open or closed, and files the results by id, child id and key. Notification,
 * the limit on produced rows and the index rules are checked on their own first, so the list case
 * can rely on them.
 */
#include "engine/core/store/row_evaluation.h"

#include <gtest/gtest.h>

namespace telso {
namespace {

// Answers 7, which differs from the 0 and 1 a collector gives by itself, so the answer shows
// whether the handler was reached.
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

// A closed collector answers 1 and one with no handler answers 0. Being closed is decided first,
// so closed without a handler is 1 too. Forcing gets a row past the closed state.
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
    // The collector's own count must agree with what the handler received: rows that were turned
    // away are not counted.
    EXPECT_EQ(handler.keys.size(), c.collected) << c.name;
  }
}

// A source whose silence and failure can be set separately, so that each reason for not notifying
// is seen alone.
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

// The limit is inclusive. One row short of it plus one more is accepted, and the next row is
// refused with an error that names the list it was added for.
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
  // 5 plus the largest 64-bit number would wrap round to 4 and look well within the limit. The
  // total stops at the largest number instead, so the addition is refused.
  EXPECT_FALSE(saturating.add(1, ~0ull).ok());
  EXPECT_EQ(saturating.total(), ~0ull);
}

// Returns the texts in the order the set iterates them. An id that was never filed gives an empty
// list, the same as an empty set would.
std::vector<std::string> texts_under(const IdTextSetMap& map, std::uint64_t id) {
  std::vector<std::string> out;
  const TextSet* set = map.find(id);
  if (!set) return out;
  auto it = set->iterate();
  while (auto node = it.next()) out.emplace_back((*node)->key.view());
  return out;
}

// A row is given as its key, its ids, its child ids and the word kept for the key. Filing a key
// again replaces its word but leaves its earlier ids in place: alpha goes from 10 to 30 and is
// still found under 1 and 2.
TEST(RowEvaluation, IndexesOfEvaluatedRows) {
  RowIndexes indexes;
  const std::uint64_t ids_a[] = {1, 2};
  const std::uint64_t children_a[] = {5, 5, 6};  // a repeated child id counts once
  const std::uint64_t ids_b[] = {2};
  index_evaluated_row(indexes, {"alpha", ids_a, children_a, 10});
  index_evaluated_row(indexes, {"beta", ids_b, {}, 20});
  // Still false after alpha and beta, and true at the end, once d1 has been filed.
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

// Row n is keyed "k<n>" with n nested rows below it; row `failing` fails.
struct ListSource : RowSource {
  // The largest number, which no row here reaches, so nothing fails until a test picks a row.
  std::uint64_t failing = ~0ull;
  bool has_handle = false;
  std::vector<bool> collectors_open;
  int notified = 0;
  struct Handle final : Typed {
    TypeTag type_tag() const override { return TypeTag::of<Handle>(); }
  } own_handle;
  support::Result<SyncRow, CoreStatus> evaluate(std::uint64_t row, RowCollector& c) override {
    if (row == failing) return support::Err(CoreStatus::DivByZero);
    // Probes the collector without forcing. An answer of 1 means closed, so whatever else comes
    // back is noted as open.
    collectors_open.push_back(c.collect(keyed("probe"), false) != 1);
    SyncRow r = keyed("k" + std::to_string(row));
    r.first_number = static_cast<std::uint32_t>(100 + row);
    for (std::uint64_t i = 0; i < row; ++i) r.children.push_back(keyed("child"));
    return r;
  }
  void notify() override { ++notified; }
  bool quiet() const override { return false; }
  const Typed* handle() const override { return has_handle ? &own_handle : nullptr; }
  bool take_over_children(std::string_view, CoreId) override { return false; }
};

// Rows 0 to 3 go through three runs on one source: with a reader for ids, without a reader but
// with a handle, and with a failing row.
TEST(RowEvaluation, EvaluateRowsIndexesEveryRowInOrder) {
  ListSource source;
  CountingHandler handler;
  const RowIdsReader ids = [](std::uint64_t row, const SyncRow&) {
    // Row 3 gets id 1, child id 53 and word 30. Even rows share id 0, which is why k0 and k2 are
    // found together below.
    return EvaluatedRowIds{{row % 2}, {50 + row}, row * 10};
  };
  auto rows = evaluate_rows(source, 7, 4, false, &handler, ids);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().rows.size(), 4u);
  EXPECT_EQ(rows.value().rows[2].key, "k2");
  EXPECT_EQ(source.notified, 4);
  EXPECT_EQ(texts_under(rows.value().indexes.by_id, 0), (std::vector<std::string>{"k0", "k2"}));
  EXPECT_EQ(texts_under(rows.value().indexes.by_child_id, 53), (std::vector<std::string>{"k3"}));
  EXPECT_EQ(*rows.value().indexes.keys.find("k3"), 30u);
  EXPECT_EQ(rows.value().indexes.keys.count, 4u);
  // Neither asked nor carrying a handle: the collector is closed.
  EXPECT_EQ(source.collectors_open, (std::vector<bool>{false, false, false, false}));
  EXPECT_TRUE(handler.keys.empty());

  // Without a reader the first number is the key's word.
  source.has_handle = true;
  // Cleared so that the next comparison sees the second run's probes alone.
  source.collectors_open.clear();
  auto plain = evaluate_rows(source, 7, 2, false, &handler);
  ASSERT_TRUE(plain.ok());
  // Row 1 has the first number 100 + 1, which stands in as the key's word.
  EXPECT_EQ(*plain.value().indexes.keys.find("k1"), 101u);
  // The flag passed is still false, so it is the source's handle that opens the collector, and the
  // handler now receives both probes.
  EXPECT_EQ(source.collectors_open, (std::vector<bool>{true, true}));
  EXPECT_EQ(handler.keys, (std::vector<std::string>{"probe", "probe"}));

  // Rows 0 and 1 still succeed before row 2 fails, but the run as a whole returns the source's
  // error and no partial list.
  source.failing = 2;
  auto failed = evaluate_rows(source, 7, 4, true, &handler);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(std::get<CoreStatus>(failed.error()), CoreStatus::DivByZero);
}

}  // namespace
}  // namespace telso
