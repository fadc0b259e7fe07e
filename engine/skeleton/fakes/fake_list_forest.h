// FakeListForest: a forest with no windows that keeps the byte charge and
// records every operation.
#pragma once

#include <vector>

#include "engine/core-plan/list_forest.h"

namespace telso::fakes {

class FakeListForest final : public ListForest {
 public:
  explicit FakeListForest(std::uint64_t budget = 64ull << 20) : budget(budget) {}
  std::vector<Op> calls;
  std::uint64_t budget;
  std::uint64_t charged = 0;

  bool index_in_scope_at(std::uint64_t, std::uint32_t) override { return no(Op::IndexInScopeAt); }
  bool index_in_scope(std::uint32_t) override { return no(Op::IndexInScope); }
  void reset_forest() override {
    calls.push_back(Op::ResetForest);
    charged = 0;
  }
  support::Status<EvalFault> charge_value_bytes(std::uint64_t bytes) override {
    calls.push_back(Op::ChargeValueBytes);
    if (bytes > budget - charged) return support::Err{EvalFault{EvalErrorKind::ValueTooLarge, {}}};
    charged += bytes;
    return support::Unit{};
  }
  void release_value_bytes(std::uint64_t bytes) override {
    calls.push_back(Op::ReleaseValueBytes);
    charged = bytes > charged ? 0 : charged - bytes;
  }
  void set_panel_facts(std::shared_ptr<void>) override { calls.push_back(Op::SetPanelFacts); }
  bool has_shared_extra(std::uint64_t) override { return no(Op::HasSharedExtra); }
  std::shared_ptr<const RowPayloads> list_row_payloads(std::string_view) override {
    calls.push_back(Op::ListRowPayloads);
    return nullptr;
  }
  bool lacks_edited_windows(std::uint64_t) override {
    calls.push_back(Op::LacksEditedWindows);
    return true;
  }
  bool name_window_id(std::string_view, NodeIdentity) override { return no(Op::NameWindowId); }
  void note_live_ids(std::span<const NodeIdentity>) override { calls.push_back(Op::NoteLiveIds); }
  void retire_windows(std::span<const NodeIdentity>) override {
    calls.push_back(Op::RetireWindows);
  }
  void release_windows(std::span<const NodeIdentity>) override {
    calls.push_back(Op::ReleaseWindows);
  }
  bool has_forest_extra(std::uint64_t) override { return no(Op::HasForestExtra); }
  support::Status<EvalFault> open_ordered_windows(NodeIdentity, const ListScope&,
                                                  const WindowBuilderArguments&) override {
    calls.push_back(Op::OpenOrderedWindows);
    return support::Unit{};
  }
  support::Result<std::shared_ptr<OpenedWindow>, EvalFault> open_list_window(
      std::string_view, const WindowBuilderArguments&) override {
    calls.push_back(Op::OpenListWindow);
    return std::shared_ptr<OpenedWindow>();
  }

 private:
  bool no(Op op) {
    calls.push_back(op);
    return false;
  }
};

}  // namespace telso::fakes
