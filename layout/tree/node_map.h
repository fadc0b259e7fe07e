// NodeMap: owned records keyed by node, each holding an ordered set of
// 64-bit values, used by the layout job. A map that is let go of while it
// still holds records is drained through the retirement queue, one set
// element or one record per step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "layout/api/ids.h"
#include "layout/tree/page_store.h"
#include "layout/tree/paged_map.h"

namespace telso {

// `Record` has a member `values`, a std::set<std::uint64_t>.
template <typename Record>
class NodeMap {
 public:
  Record* get(NodeKey key) {
    auto* entry = map_.find(node_map_key(key));
    return entry ? entry->get() : nullptr;
  }
  // Answers the record replaced.
  std::unique_ptr<Record> insert(NodeKey key, std::unique_ptr<Record> record) {
    auto previous = map_.write(node_map_key(key), std::move(record));
    return previous ? std::move(*previous) : nullptr;
  }
  // Does nothing when the key has no record.
  void add(NodeKey key, std::uint64_t value) {
    if (Record* r = get(key)) r->values.insert(value);
  }
  std::unique_ptr<Record> remove(NodeKey key) {
    auto taken = map_.take(node_map_key(key));
    return taken ? std::move(*taken) : nullptr;
  }
  bool is_empty() const { return map_.live() == 0; }
  std::uint64_t size() const { return map_.live(); }

  // An empty map is dropped at once; one with records is queued and freed
  // by the drain.
  static void retire(std::unique_ptr<NodeMap> map, PageStore& store);

 private:
  class Retired;
  PagedMap<std::unique_ptr<Record>> map_;
};

template <typename Record>
class NodeMap<Record>::Retired final : public RetiredObject {
 public:
  explicit Retired(std::unique_ptr<NodeMap> map) : map_(std::move(map)) {}
  bool step() override {
    if (draining_ && !draining_->values.empty()) {
      draining_->values.erase(draining_->values.begin());
      return true;
    }
    auto next = map_->map_.take_last();
    if (!next) {
      draining_.reset();
      return false;
    }
    draining_ = std::move(next->second);
    return true;
  }

 private:
  std::unique_ptr<NodeMap> map_;
  std::unique_ptr<Record> draining_;
};

template <typename Record>
void NodeMap<Record>::retire(std::unique_ptr<NodeMap> map, PageStore& store) {
  if (!map || map->is_empty()) return;
  RetiredRecord r = RetiredRecord::of(RetiredRecord::Kind::Object, 0);
  r.object = std::make_unique<Retired>(std::move(map));
  retire_push(store, std::move(r));
}

}  // namespace telso
