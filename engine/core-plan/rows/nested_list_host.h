// NestedListHost: the list forest a row template receives while the rows of
// a keyed list are instantiated; it creates the kept rows of the lists nested
// in the row, or hands them to the enclosing list's window host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-plan/list_forest.h"

namespace telso {

// Builds the first kept rows of a list created inside a row template (the
// core's keyed merge over the frame's rows, with the call's dependency
// collector).
class NestedListBuilder {
 public:
  virtual ~NestedListBuilder() = default;
  virtual support::Result<KeptRows, EvalError> build(std::string_view list,
                                                     std::uint64_t first_word,
                                                     std::uint64_t second_word,
                                                     const WindowBuilderArguments& args) = 0;
};

class NestedListHost final : public ListForest {
 public:
  // `inner` is the enclosing list's window host, when it has one;
  // `binding_rows` the rows of the enclosing list's binding, which the inner
  // host receives ahead of the frame's rows.
  NestedListHost(std::shared_ptr<ListForest> inner, NestedListBuilder& builder,
                 std::uint64_t first_word, std::uint64_t second_word,
                 std::vector<RowValue> binding_rows = {})
      : inner_(std::move(inner)),
        builder_(builder),
        words_{first_word, second_word},
        binding_rows_(std::move(binding_rows)) {}

  std::vector<KeptRows>& created() { return created_; }

  bool index_in_scope_at(std::uint64_t, std::uint32_t) override { return false; }
  std::optional<std::uint64_t> optional_hook_b(std::uint64_t) override { return 0; }
  bool index_in_scope(std::uint32_t index) override;
  void reset_forest() override {}
  support::Status<EvalError> charge_value_bytes(std::uint64_t bytes) override;
  void release_value_bytes(std::uint64_t) override {}
  void set_panel_facts(std::shared_ptr<const Typed>) override {}
  bool has_shared_extra(std::uint64_t) override { return false; }
  std::shared_ptr<const RowPayloads> list_row_payloads(std::string_view) override {
    return nullptr;
  }
  bool lacks_edited_windows(std::uint64_t) override { return true; }
  bool name_window_id(std::string_view, NodeIdentity) override { return false; }
  void note_live_ids(std::span<const NodeIdentity>) override {}
  void retire_windows(std::span<const NodeIdentity>) override {}
  void release_windows(std::span<const NodeIdentity>) override {}
  bool has_forest_extra(std::uint64_t) override { return false; }
  support::Status<EvalError> open_ordered_windows(NodeIdentity, const ListScope&,
                                                  const WindowBuilderArguments&) override {
    return support::Unit{};
  }
  support::Result<OpenedList, EvalError> open_list_window(
      std::string_view list, ListWindowCaller caller, const WindowBuilderArguments& args) override;

 private:
  std::shared_ptr<ListForest> inner_;
  NestedListBuilder& builder_;
  std::uint64_t words_[2];
  std::vector<RowValue> binding_rows_;
  std::vector<KeptRows> created_;
};

}  // namespace telso
