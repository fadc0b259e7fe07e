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

  support::Result<SyncRow, CoreStatus> evaluate(std::uint64_t row, RowCollector&) override;
  void notify() override;
  bool quiet() const override;
  const Typed* handle() const override;
  bool take_over_children(std::string_view key, CoreId) override;
};

// A keyed list's rows by position.
class FakeRowsView final : public RowsView {
 public:
  std::vector<std::string> keys;
  std::optional<std::string> key_if_item(std::uint64_t i, const Value&) const override;
  std::pair<bool, std::int64_t> memo_if_content(std::uint64_t, const Value&) const override;
  std::string_view key_at(std::uint64_t i) const override;
  std::pair<std::uint64_t, std::uint64_t> shape(std::uint64_t) const override;
  std::optional<std::uint64_t> index_of(std::string_view key) const override;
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
                          const Value* value) override;
};

class FakeListEventSink final : public ListEventSink {
 public:
  std::vector<std::pair<std::uint32_t, std::uint64_t>> events;
  void event(std::uint32_t kind, std::uint64_t id) override;
};

class FakeKeptBinding final : public KeptBinding {
 public:
  std::vector<Value> taken;
  void take(const Value& value) override;
};

class FakePersistHook final : public PersistHook {
 public:
  std::map<std::uint32_t, Value> stored;
  std::vector<std::uint32_t> asked;
  std::optional<Value> stored_value(std::uint32_t slot) override;
};

}  // namespace telso::fakes
