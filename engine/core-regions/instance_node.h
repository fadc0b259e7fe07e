// InstanceNode: one element of a rendered instance tree, with its binding
// values and children; SlotFill, a component use's content for one outlet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core-regions/scope.h"
#include "plan/value.h"

namespace telso {

struct InstanceBinding {
  std::uint32_t word = 0;  // the binding entry's first word: kind and sub-kind in its low bytes
  std::optional<Value> value;
};

// Regions, component uses and fills add no node of their own: the tree holds
// elements only.
struct InstanceNode {
  std::string name;             // the instance path
  std::optional<Value> text;    // from a text binding
  std::optional<Value> second;  // from the second text binding
  std::vector<InstanceBinding> bindings;
  std::vector<InstanceNode> children;
  std::uint32_t template_node = 0;
  std::uint32_t binding_list_word = 0;  // kept from the node's binding list
};

// The fill carries the scopes of the place where it was written, which its
// code sees wherever the outlet is.
struct SlotFill {
  bool has_content = false;
  std::uint32_t arm = 0;
  Rc<Scope> chain;
  std::uint32_t slot_key = 0;
};

}  // namespace telso
