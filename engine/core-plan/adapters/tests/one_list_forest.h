// A session's list forest over a core store that shows one list: a root
// node and a list node under it, mounted by one turn, and the forest whose
// builder finds the list among the root's descendants.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core-plan/adapters/core_forest_order.h"
#include "engine/core-plan/core_host.h"
#include "engine/core-plan/forest/forest_turns.h"
#include "engine/core-plan/run_turn.h"
#include "engine/core/store/core_store.h"

namespace telso {

struct RootAndList {
  CoreId root;
  CoreId list;
};

// Mounts the root and the list under it by one turn through `turns`; none
// when the turn fails.
inline std::optional<RootAndList> mount_root_and_list(CoreState& core, TurnRunner& turns) {
  RootAndList nodes;
  const TurnResult mounted = turns.run(
      core, TurnScope::unscoped(), make_turn_body([&](CoreCallContext& c) {
        nodes.root = *create_mounted_node(c, "", {}, 0, 0, 0, nullptr, {});
        nodes.list = *create_mounted_node(c, "", {true, nodes.root}, 0, 0, 0, nullptr, {});
        return TurnOutput{};
      }),
      {});
  if (!mounted.ok()) return std::nullopt;
  return nodes;
}

// The forest of one list. The test fills `spec` (its node is the list's),
// then installs the forest in the core's host under the list's name.
class OneListForest {
 public:
  OneListForest(const CoreState& core, RootAndList nodes)
      : order_(*core.store, nodes.root, [](NodeIdentity) { return false; }) {
    spec.node = forest_identity(nodes.list);
  }

  SessionListForest& install(CoreHost& host, std::string name) {
    builder_.emplace(order_,
                     std::map<std::string, ForestListSpec, std::less<>>{{std::move(name), spec}});
    auto owned =
        std::make_unique<SessionListForest>(std::make_shared<ForestDirectory>(), &*builder_);
    SessionListForest& forest = *owned;
    *host.list_forest.borrow_mut() = std::move(owned);
    return forest;
  }

  // The installed forest's builder, whose `list_spec` a test changes
  // between turns.
  ListStateForestBuilder& builder() { return *builder_; }

  ForestListSpec spec;

 private:
  CoreForestNodeOrder order_;
  std::optional<ListStateForestBuilder> builder_;
};

}  // namespace telso
