// A core state with its store, and readers of what the store holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/node_directories.h"
#include "engine/core/store/core_store.h"

namespace telso {

struct StoreFixture {
  CoreState core;
  StoreFixture() { core.store = std::make_shared<CoreStoreParts>(); }
  CoreStoreParts& store() { return *core.store; }
  CoreCallContext context() { return CoreCallContext{core, {}}; }

  std::vector<std::uint8_t> journal_kinds(std::size_t from = 0) {
    std::vector<std::uint8_t> kinds;
    for (std::size_t i = from; i < store().journal.size(); ++i) {
      kinds.push_back(journal_entry_kind(store().journal[i]));
    }
    return kinds;
  }
};

}  // namespace telso
