#include "engine/core-links/core_rows_steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core-plan/rows/tests/keyed_rows_cases.h"

namespace telso {
namespace {

// The store's keyed children of one host under the shared keyed rows cases.
class CoreBench final : public keyed_rows_cases::StepsBench {
 public:
  void seat(KeptRows& rows) override {
    steps_.reset();
    core_ = std::make_unique<CoreState>();
    core_->store = std::make_shared<CoreStoreParts>();
    ctx_ = std::make_unique<CoreCallContext>(CoreCallContext{*core_, {}});
    host_ = *create_mounted_node(*ctx_, "", {}, 0, 0, 0, nullptr, {});
    KeyedRecord record;
    record.columns = {{64, 0, 5}};
    core_->store->keyed_records.insert(host_.identity_key(), std::move(record));
    std::vector<std::vector<RowCell>> cells;
    for (const KeptRow& row : rows.rows) cells.push_back(key_cells(row.key));
    ASSERT_EQ(keyed_replace_rows(*ctx_, host_, std::move(cells)), CoreStatus::Success);
    const std::vector<CoreId> nodes = children();
    for (std::size_t i = 0; i < rows.rows.size(); ++i) rows.rows[i].nodes = {nodes[i]};
    steps_ = std::make_unique<CoreRowsSteps>(
        *ctx_, [](const RowValue& row) { return key_cells(row.key); });
  }
  KeyedRowsSteps& steps() override { return *steps_; }
  CoreId host() const override { return host_; }
  std::vector<CoreId> children() override {
    auto listed = CoreRowNodeDirectory(*core_->store).ordered_children(host_);
    EXPECT_TRUE(listed);
    return listed.value_or(std::vector<CoreId>{});
  }
  void check_removed(std::size_t) override {
    EXPECT_FALSE(ctx_->trapped()) << "no sticky status";
  }

 private:
  static std::vector<RowCell> key_cells(const std::string& key) {
    RowCell cell;
    cell.text = key;
    return {cell};
  }
  std::unique_ptr<CoreState> core_;
  std::unique_ptr<CoreCallContext> ctx_;
  std::unique_ptr<CoreRowsSteps> steps_;
  CoreId host_;
};

TEST(CoreRowsSteps, TheStoresKeyedChildrenFollowTheRows) {
  CoreBench bench;
  keyed_rows_cases::check_table(bench);
  keyed_rows_cases::check_random(bench, 5917, 200);
}

}  // namespace
}  // namespace telso
