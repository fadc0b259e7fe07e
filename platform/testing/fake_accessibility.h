// A scriptable accessibility tree that records what was set and pressed.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"

namespace platform {

// Tests build nodes with add() or the menu helpers, and the attribute queries answer from them by
// element id. An unknown element or a missing attribute reads as nothing, so a test scripts only
// what it needs. There is no locking, so calls must not overlap between threads.
class FakeAccessibility final : public Accessibility {
 public:
  // Attributes are kept by value type, and a name is looked up only in the map for the type asked:
  // a title in `texts` is not seen by bool_attribute.
  struct Node {
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> bools;
    std::map<std::string, AxElement> elements;
    std::map<std::string, std::vector<AxElement>> lists;
    std::map<std::string, AxRange> ranges;
    int press_error = 0;  // what pressing it answers
  };

  // Script.
  bool is_trusted = true;
  std::map<int, AxElement> applications;  // by pid
  std::map<std::uint64_t, Node> nodes;

  // Record.
  std::vector<std::pair<AxElement, double>> timeouts;
  // The text joins name and value, as in "AXEnabled=true".
  std::vector<std::pair<AxElement, std::string>> bools_set;
  std::vector<AxElement> pressed;
  // Counts attribute lookups, including those that find nothing.
  int reads = 0;

  AxElement add(Node node) {
    // The id is the node count plus one: 1 in an empty tree, 3 after two nodes. Erasing a node
    // could make a later id repeat one in use and replace its node.
    const AxElement element{nodes.size() + 1};
    nodes[element.id] = std::move(node);
    return element;
  }
  // Throws std::out_of_range for an unknown element. The reference stays valid while other nodes
  // are added, as std::map does not move its entries.
  Node& node(AxElement element) { return nodes.at(element.id); }

  // Menus: an item (a leaf when `submenus` is empty), a menu of items, and
  // an application whose menu bar holds the given top-level items.
  AxElement menu_item(std::string title, std::vector<AxElement> submenus = {},
                      bool enabled = true) {
    Node n;
    n.texts["AXTitle"] = std::move(title);
    n.lists["AXChildren"] = std::move(submenus);
    n.bools["AXEnabled"] = enabled;
    return add(std::move(n));
  }
  AxElement menu(std::vector<AxElement> items) {
    Node n;
    n.texts["AXRole"] = "AXMenu";
    n.lists["AXChildren"] = std::move(items);
    return add(std::move(n));
  }
  AxElement application(int pid, std::vector<AxElement> top_items) {
    Node bar;
    bar.lists["AXChildren"] = std::move(top_items);
    Node app;
    // The bar is added first because the application refers to its element. In an empty tree the
    // bar gets id 1 and the application id 2.
    app.elements["AXMenuBar"] = add(std::move(bar));
    const AxElement element = add(std::move(app));
    applications[pid] = element;
    return element;
  }

  bool trusted() const override { return is_trusted; }
  std::optional<AxElement> application_element(int pid) override {
    auto it = applications.find(pid);
    if (it == applications.end()) return std::nullopt;
    return it->second;
  }
  void set_messaging_timeout(AxElement element, double seconds) override {
    timeouts.emplace_back(element, seconds);
  }
  void set_bool_attribute(AxElement element, std::string_view name, bool value) override {
    // Only recorded: a later bool_attribute still gives the scripted value.
    bools_set.emplace_back(element, std::string(name) + "=" + (value ? "true" : "false"));
  }
  std::optional<AxElement> element_attribute(AxElement element, std::string_view name) override {
    return find(element, &Node::elements, name);
  }
  std::vector<AxElement> children(AxElement element, std::string_view name) override {
    // A missing list and an empty one look the same to the caller.
    return find(element, &Node::lists, name).value_or(std::vector<AxElement>{});
  }
  std::optional<std::string> text_attribute(AxElement element, std::string_view name) override {
    return find(element, &Node::texts, name);
  }
  std::optional<bool> bool_attribute(AxElement element, std::string_view name) override {
    return find(element, &Node::bools, name);
  }
  std::optional<AxRange> range_attribute(AxElement element, std::string_view name) override {
    return find(element, &Node::ranges, name);
  }
  int perform_action(AxElement element, std::string_view action) override {
    if (action != "AXPress") return -25206;  // kAXErrorActionUnsupported
    // The press is recorded even when the scripted answer is an error, whereas an unsupported
    // action leaves no record.
    pressed.push_back(element);
    return node(element).press_error;
  }

 private:
  // `member` picks the map to search, and with it the type returned.
  template <typename Value>
  std::optional<Value> find(AxElement element, std::map<std::string, Value> Node::*member,
                            std::string_view name) {
    ++reads;
    auto node_it = nodes.find(element.id);
    if (node_it == nodes.end()) return std::nullopt;
    const auto& values = node_it->second.*member;
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace platform
