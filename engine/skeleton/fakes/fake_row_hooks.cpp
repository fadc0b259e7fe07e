/*
 * Small independent fakes that answer from tables a test fills or append what they receive to a
 * public list. They share no state, so each can be set up alone.
 */
#include "engine/skeleton/fakes/fake_row_hooks.h"

namespace telso::fakes {

support::Result<SyncRow, CoreStatus> FakeRowSource::evaluate(std::uint64_t row, RowCollector&) {
  // Logged before the bound check, so refused rows appear in the list too.
  evaluated.push_back(row);
  if (row >= rows.size()) return support::Err{CoreStatus::OutOfBounds};
  return rows[row];
}

void FakeRowSource::notify() {
  ++notified;
}

bool FakeRowSource::quiet() const {
  return quiet_mode;
}

const Typed* FakeRowSource::handle() const {
  return nullptr;
}

bool FakeRowSource::take_over_children(std::string_view key, CoreId) {
  for (const auto& k : taken_over) {
    if (k == key) return true;
  }
  return false;
}

std::optional<std::string> FakeRowsView::key_if_item(std::uint64_t i, const Value&) const {
  if (i >= keys.size()) return std::nullopt;
  return keys[i];
}

std::pair<bool, std::int64_t> FakeRowsView::memo_if_content(std::uint64_t, const Value&) const {
  // False marks the memo as absent, whatever the item; the 0 beside it is filler.
  return {false, 0};
}

std::string_view FakeRowsView::key_at(std::uint64_t i) const {
  // The view points into `keys`, so it lasts only until that entry or the vector changes.
  return i < keys.size() ? std::string_view(keys[i]) : std::string_view();
}

std::pair<std::uint64_t, std::uint64_t> FakeRowsView::shape(std::uint64_t) const {
  return {keys.size(), 0};
}

std::optional<std::uint64_t> FakeRowsView::index_of(std::string_view key) const {
  // With duplicate keys the lowest index is returned.
  for (std::uint64_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return std::nullopt;
}

CoreStatus FakePropertySink::set_property(std::uint64_t property, std::uint64_t state, CoreId node,
                                          const Value* value) {
  // The value is copied out of the caller's pointer; a null pointer is kept as an empty optional.
  // The call is logged even when `status` is a failure.
  sets.push_back(
      {property, state, node, value ? std::optional<Value>(*value) : std::optional<Value>()});
  return status;
}

void FakeListEventSink::event(std::uint32_t kind, std::uint64_t id) {
  events.emplace_back(kind, id);
}

void FakeKeptBinding::take(const Value& value) {
  taken.push_back(value);
}

std::optional<Value> FakePersistHook::stored_value(std::uint32_t slot) {
  asked.push_back(slot);
  const auto found = stored.find(slot);
  if (found == stored.end()) return std::nullopt;
  return found->second;
}

}  // namespace telso::fakes
