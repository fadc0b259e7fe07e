/*
 * Checks NestedListHost in its two modes. With a null enclosing host, opening a list calls the
 * builder and the result is kept in created(). With an enclosing host, opens and byte charges go
 * to that one and the builder stays idle.
 */
#include "engine/core-plan/rows/nested_list_host.h"

#include <gtest/gtest.h>

#include "engine/skeleton/fakes/fake_list_forest.h"

namespace telso {

namespace {

// Returns the sum of the two numbers it is passed as the total, so a test can tell that both
// reached the builder: 3 and 4 give 7.
class CountingBuilder final : public NestedListBuilder {
 public:
  std::vector<std::string> lists;
  bool refuse = false;
  support::Result<KeptRows, EvalError> build(std::string_view list, std::uint64_t first,
                                             std::uint64_t second,
                                             const WindowBuilderArguments&) override {
    // Recorded before the refusal check, so a refused build is logged too.
    lists.emplace_back(list);
    if (refuse) return support::Err{eval_error_at(EvalErrorKind::ValueTooLarge, 0)};
    KeptRows rows;
    rows.total = first + second;
    return rows;
  }
};

TEST(NestedListHost, CreatesTheNestedListsOfARow) {
  CountingBuilder builder;
  NestedListHost host(nullptr, builder, 3, 4);
  const WindowBuilderArguments args;
  const auto opened = host.open_list_window("replies", {}, args);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(std::get<std::uint64_t>(*opened), 7u);  // the new list's total
  ASSERT_EQ(host.created().size(), 1u);
  EXPECT_EQ(host.created()[0].nested_binding->name, "replies");
  EXPECT_EQ(host.created()[0].nested_binding->bound, 0u);
  builder.refuse = true;
  EXPECT_EQ(host.open_list_window("more", {}, args).error().kind, EvalErrorKind::ValueTooLarge);
  // The refused build added nothing; only "replies" is held.
  EXPECT_EQ(host.created().size(), 1u);

  EXPECT_EQ(host.optional_hook_b(9), 0u);
  EXPECT_EQ(host.as_forest(1), &host);
  EXPECT_FALSE(host.index_in_scope(1));
  EXPECT_TRUE(host.charge_value_bytes(~std::uint64_t{0}).ok());  // nothing to charge against
  EXPECT_EQ(host.list_row_payloads("replies"), nullptr);
}

TEST(NestedListHost, TheEnclosingWindowHostAnswersWhenThereIsOne) {
  CountingBuilder builder;
  auto inner = std::make_shared<fakes::FakeListForest>(100);
  NestedListHost host(inner, builder, 0, 0);
  const WindowBuilderArguments args;
  ASSERT_TRUE(host.charge_value_bytes(60).ok());
  // 60 + 60 would pass the forest's 100, and the refused charge is not added: 60 stays charged.
  EXPECT_EQ(host.charge_value_bytes(60).error().kind, EvalErrorKind::ValueTooLarge);
  EXPECT_EQ(inner->charged, 60u);
  ASSERT_TRUE(host.open_list_window("replies", {}, args).ok());
  EXPECT_TRUE(builder.lists.empty());
  EXPECT_EQ(inner->calls.back(), ListForest::Op::OpenListWindow);
}

}  // namespace
}  // namespace telso
