// FakeListForest: a forest with no windows that keeps the byte charge and
// records every operation.
#pragma once

#include <optional>
#include <vector>

#include "engine/core-plan/list_forest.h"

namespace telso::fakes {

class FakeListForest final : public ListForest {
 public:
  explicit FakeListForest(std::uint64_t budget = 64ull << 20);
  std::vector<Op> calls;
  std::uint64_t budget;
  std::uint64_t charged = 0;
  // What has_forest_extra answers: true for a window host whose rows the
  // forest also keeps elsewhere.
  bool forest_extra = false;
  // The builder arguments of the last open_list_window.
  std::optional<WindowBuilderArguments> opened_with;

  bool index_in_scope_at(std::uint64_t, std::uint32_t) override;
  bool index_in_scope(std::uint32_t) override;
  void reset_forest() override;
  support::Status<EvalError> charge_value_bytes(std::uint64_t bytes) override;
  void release_value_bytes(std::uint64_t bytes) override;
  void set_panel_facts(std::shared_ptr<const Typed>) override;
  bool has_shared_extra(std::uint64_t) override;
  std::shared_ptr<const RowPayloads> list_row_payloads(std::string_view) override;
  bool lacks_edited_windows(std::uint64_t) override;
  bool name_window_id(std::string_view, NodeIdentity) override;
  void note_live_ids(std::span<const NodeIdentity>) override;
  void retire_windows(std::span<const NodeIdentity>) override;
  void release_windows(std::span<const NodeIdentity>) override;
  bool has_forest_extra(std::uint64_t) override;
  support::Status<EvalError> open_ordered_windows(NodeIdentity, const ListScope&,
                                                  const WindowBuilderArguments&) override;
  support::Result<OpenedList, EvalError> open_list_window(std::string_view, ListWindowCaller,
                                                          const WindowBuilderArguments&) override;

 private:
  bool no(Op op);
};

}  // namespace telso::fakes
