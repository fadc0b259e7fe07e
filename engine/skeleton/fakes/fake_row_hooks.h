// Recording fakes of the rows and region hooks: a row source, a rows view,
// the property sink, the list event sink, a kept binding and the persist
// hook of a previous run.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core-plan/engine_state_builder.h"
#include "engine/core-plan/rows_api.h"
#include "engine/core-regions/list_rows_binding.h"
#include "engine/core-regions/rendering_observer.h"

namespace telso::fakes {

// Rows answered by index from a table; a row past it is refused.
class FakeRowSource final : public RowSource {
 public:
  std::vector<SyncRow> rows;
  bool quiet_mode = false;
  std::vector<std::string> taken_over;  // keys whose children the hook takes
  std::vector<std::uint64_t> evaluated;
  int notified = 0;

  support::Result<SyncRow, CoreStatus> evaluate(std::uint64_t row, RowCollector&) override {
    evaluated.push_back(row);
    if (row >= rows.size()) return support::Err{CoreStatus::OutOfBounds};
    return rows[row];
  }
  void notify() override { ++notified; }
  bool quiet() const override { return quiet_mode; }
  const Typed* handle() const override { return nullptr; }
  bool take_over_children(std::string_view key, CoreId) override {
    for (const auto& k : taken_over) {
      if (k == key) return true;
    }
    return false;
  }
};

// A keyed list's rows by position.
class FakeRowsView final : public RowsView {
 public:
  std::vector<std::string> keys;
  std::optional<std::string> key_if_item(std::uint64_t i, const Value&) const override {
    if (i >= keys.size()) return std::nullopt;
    return keys[i];
  }
  std::pair<bool, std::int64_t> memo_if_content(std::uint64_t, const Value&) const override {
    return {false, 0};
  }
  std::string_view key_at(std::uint64_t i) const override {
    return i < keys.size() ? std::string_view(keys[i]) : std::string_view();
  }
  std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t) const override {
    return {keys.size(), 0};
  }
  std::optional<std::uint64_t> index_of(std::string_view key) const override {
    for (std::uint64_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return i;
    }
    return std::nullopt;
  }
};

class FakePropertySink final : public PropertySink {
 public:
  struct Set {
    std::uint64_t property = 0;
    std::uint64_t state = 0;
    CoreId node;
    std::optional<Value> value;
  };
  std::vector<Set> sets;
  CoreStatus status = CoreStatus::Success;
  CoreStatus set_property(std::uint64_t property, std::uint64_t state, CoreId node,
                          const Value* value) override {
    sets.push_back(
        {property, state, node, value ? std::optional<Value>(*value) : std::optional<Value>()});
    return status;
  }
};

class FakeListEventSink final : public ListEventSink {
 public:
  std::vector<std::pair<std::uint32_t, std::uint64_t>> events;
  void event(std::uint32_t kind, std::uint64_t id) override { events.emplace_back(kind, id); }
};

class FakeKeptBinding final : public KeptBinding {
 public:
  std::vector<Value> taken;
  void take(const Value& value) override { taken.push_back(value); }
};

class FakePersistHook final : public PersistHook {
 public:
  std::map<std::uint32_t, Value> stored;
  std::vector<std::uint32_t> asked;
  std::optional<Value> stored_value(std::uint32_t slot) override {
    asked.push_back(slot);
    const auto found = stored.find(slot);
    if (found == stored.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace telso::fakes
