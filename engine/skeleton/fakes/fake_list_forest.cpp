/*
 * Logs the Op of each call in order, then answers from plain fields, so no window ever exists
 * behind it. Only the byte charge has behaviour: charge_value_bytes and release_value_bytes move
 * `charged`, and reset_forest zeroes it while keeping the log.
 */
#include "engine/skeleton/fakes/fake_list_forest.h"

namespace telso::fakes {

FakeListForest::FakeListForest(std::uint64_t budget) : budget(budget) {}

bool FakeListForest::index_in_scope_at(std::uint64_t, std::uint32_t) {
  return no(Op::IndexInScopeAt);
}

bool FakeListForest::index_in_scope(std::uint32_t) {
  return no(Op::IndexInScope);
}

void FakeListForest::reset_forest() {
  calls.push_back(Op::ResetForest);
  charged = 0;
}

support::Status<EvalError> FakeListForest::charge_value_bytes(std::uint64_t bytes) {
  calls.push_back(Op::ChargeValueBytes);
  // Comparing with the remaining room avoids overflow in charged + bytes, and needs `charged` to
  // be no larger than `budget`. With a budget of 100 and 60 charged, 40 passes and 41 is refused;
  // a refusal leaves `charged` as it was.
  if (bytes > budget - charged) {
    EvalError error;
    error.kind = EvalErrorKind::ValueTooLarge;
    return support::Err{error};
  }
  charged += bytes;
  return support::Unit{};
}

void FakeListForest::release_value_bytes(std::uint64_t bytes) {
  calls.push_back(Op::ReleaseValueBytes);
  // Releasing more than is held stops at 0 instead of wrapping: 25 released from 10 leaves 0.
  charged = bytes > charged ? 0 : charged - bytes;
}

void FakeListForest::set_panel_facts(std::shared_ptr<const Typed>) {
  calls.push_back(Op::SetPanelFacts);
}

bool FakeListForest::has_shared_extra(std::uint64_t) {
  return no(Op::HasSharedExtra);
}

std::shared_ptr<const RowPayloads> FakeListForest::list_row_payloads(std::string_view) {
  calls.push_back(Op::ListRowPayloads);
  return nullptr;
}

bool FakeListForest::lacks_edited_windows(std::uint64_t) {
  calls.push_back(Op::LacksEditedWindows);
  return true;
}

bool FakeListForest::name_window_id(std::string_view, NodeIdentity) {
  return no(Op::NameWindowId);
}

void FakeListForest::note_live_ids(std::span<const NodeIdentity>) {
  calls.push_back(Op::NoteLiveIds);
}

void FakeListForest::retire_windows(std::span<const NodeIdentity>) {
  calls.push_back(Op::RetireWindows);
}

void FakeListForest::release_windows(std::span<const NodeIdentity>) {
  calls.push_back(Op::ReleaseWindows);
}

bool FakeListForest::has_forest_extra(std::uint64_t) {
  calls.push_back(Op::HasForestExtra);
  return forest_extra;
}

support::Status<EvalError> FakeListForest::open_ordered_windows(NodeIdentity, const ListScope&,
                                                                const WindowBuilderArguments&) {
  calls.push_back(Op::OpenOrderedWindows);
  return support::Unit{};
}

support::Result<OpenedList, EvalError> FakeListForest::open_list_window(
    std::string_view, ListWindowCaller, const WindowBuilderArguments& args) {
  calls.push_back(Op::OpenListWindow);
  // Overwritten by each call; open_ordered_windows leaves it alone.
  opened_with = args;
  // Success with a null window pointer inside.
  return OpenedList(std::shared_ptr<OpenedWindow>());
}

bool FakeListForest::no(Op op) {
  calls.push_back(op);
  return false;
}

}  // namespace telso::fakes
