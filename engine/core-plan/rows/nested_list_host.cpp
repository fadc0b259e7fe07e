/*
 * Answers list requests by passing them to an inner host or, when there is none, by building the
 * nested rows itself. Without an inner host no index is in scope and byte charges succeed
 * uncounted.
 */
#include "engine/core-plan/rows/nested_list_host.h"

namespace telso {

bool NestedListHost::index_in_scope(std::uint32_t index) {
  return inner_ != nullptr && inner_->index_in_scope(index);
}

support::Status<EvalError> NestedListHost::charge_value_bytes(std::uint64_t bytes) {
  if (inner_ == nullptr) return support::Unit{};
  return inner_->charge_value_bytes(bytes);
}

support::Result<OpenedList, EvalError> NestedListHost::open_list_window(
    std::string_view list, ListWindowCaller caller, const WindowBuilderArguments& args) {
  if (inner_ != nullptr) {
    WindowBuilderArguments enclosing = args;
    // The binding's rows come before the frame's: [a] and [b] give [a, b].
    enclosing.enclosing_rows = binding_rows_;
    enclosing.enclosing_rows.insert(enclosing.enclosing_rows.end(), args.frame_rows.begin(),
                                    args.frame_rows.end());
    return inner_->open_list_window(list, caller, enclosing);
  }
  auto built = builder_.build(list, words_[0], words_[1], args);
  if (!built) return support::Err{std::move(built).error()};
  KeptRows& rows = created_.emplace_back(std::move(built).value());
  // `bound` starts at 0, and `list_rows_install` skips such a list.
  rows.nested_binding = NestedBinding{std::string(list), 0, {}};
  return OpenedList(rows.total);
}

}  // namespace telso
