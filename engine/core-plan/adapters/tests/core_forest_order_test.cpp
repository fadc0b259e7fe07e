// The list forest's ordered windows over the core store's node tree.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core-plan/adapters/core_forest_order.h"
#include "engine/core-plan/forest/forest_state.h"

namespace telso {

// Defined in telso and not in the unnamed namespace below, because the builder interface names
// this type and one declared in there would be a different type. It can be empty, as in_scope
// ignores it.
struct ListScope {};

namespace {

struct NoteState final : ListWindowState {
  TypeTag type_tag() const override { return TypeTag::of<NoteState>(); }
  void roll_back() override {}
};

// Builds a window of 10 bytes for every affected list; the node order is
// the core's.
struct OrderedBuilder final : ForestListBuilder {
  explicit OrderedBuilder(ForestNodeOrder& order) : order(order) {}
  ForestNodeOrder& order;
  // Nodes in the order build_window was called, which shows both which lists were opened and in
  // what sequence.
  std::vector<NodeIdentity> built;

  std::vector<WindowPort> ordered_ports() override { return order.ordered_ports(); }
  std::optional<std::vector<std::uint32_t>> position_path(NodeIdentity node) override {
    return order.position_path(node);
  }
  bool in_scope(NodeIdentity, const ListScope&) override { return true; }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> build_window(
      NodeIdentity node, const ForestListRecord&, std::uint64_t, const WindowBuilderArguments&) override {
    built.push_back(node);
    auto window = std::make_shared<OpenedWindow>();
    // A fixed charge turns the forest's total into a count of windows: two built make 20.
    window->charge = 10;
    window->node = node;
    window->state = std::make_shared<NoteState>();
    return window;
  }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> create_window(
      std::string_view, std::uint64_t, const WindowBuilderArguments&, TabWindowsHost*) override {
    // Creating and refreshing both answer an error, so build_window is the one way this builder
    // yields a window.
    return support::Err{EvalError{}};
  }
  ListRefreshFacts refresh_facts(const ForestListRecord&) override { return {}; }
  support::Result<std::shared_ptr<OpenedWindow>, EvalError> refresh_window(
      const ForestListRecord&, const std::vector<std::string>&, bool, std::uint64_t,
      const WindowBuilderArguments&, TabWindowsHost*) override {
    return support::Err{EvalError{}};
  }
};

// A core state with an empty store. Each mount runs in a call context of its own, so no status is
// carried from one mount to the next.
struct CoreTree {
  CoreState core;
  CoreTree() { core.store = std::make_shared<CoreStoreParts>(); }
  CoreId mount(std::optional<CoreId> parent, std::optional<CoreId> anchor = {}) {
    CoreCallContext ctx{core, {}};
    // Optional ids become pairs of a flag and an id; when the flag is false, the id is just a
    // default one.
    auto node = create_mounted_node(ctx, "t", {parent.has_value(), parent.value_or(CoreId{})}, 0,
                                    0, 0, nullptr, {anchor.has_value(), anchor.value_or(CoreId{})});
    support::expect(node.ok(), "a mounted node");
    return *node;
  }
};

TEST(CoreForestOrder, ListNodesOpenInTheTreesDocumentOrder) {
  CoreTree tree;
  CoreStoreParts& store = *tree.core.store;
  const CoreId root = tree.mount({});
  // Mounting without an anchor appends, so the root's children start as inbox, panel, drafts, and
  // the panel's as sent, gone.
  const CoreId inbox = tree.mount(root);
  const CoreId panel = tree.mount(root);
  const CoreId sent = tree.mount(panel);
  const CoreId gone = tree.mount(panel);
  const CoreId drafts = tree.mount(root);
  const CoreId cut = tree.mount(gone);  // a list under a node that is removed
  // Drafts moves first; the removed node's list is cut off from the root.
  ASSERT_EQ(move_node_before(store, drafts, root, {true, inbox}), CoreStatus::Success);
  // Only gone is removed by name. Its child cut still gets a directory record below, so the list
  // filter would accept it and its absence from the ports must come from the tree walk.
  ASSERT_EQ(remove_node_state(store, gone, {}), CoreStatus::Success);

  auto directory = std::make_shared<ForestDirectory>();
  // The panel gets no record, so it has no port, yet it still takes up a position in its
  // descendants' paths.
  for (const auto& [node, name] : {std::pair{inbox, "inbox"}, {sent, "sent"}, {drafts, "drafts"},
                                   {cut, "cut"}}) {
    ForestListRecord record;
    record.name = name;
    directory->names[name] = forest_identity(node);
    directory->records[forest_identity(node)] = std::move(record);
  }
  // The predicate reads the directory by reference at each call, so the directory pointer has to
  // outlive the order.
  CoreForestNodeOrder order(store, root, [&](NodeIdentity node) {
    return directory->records.contains(node);
  });

  const auto ports = order.ordered_ports();
  ASSERT_EQ(ports.size(), 3u);
  // After the move the root's children are drafts 0, inbox 1 and panel 2. Sent is the panel's
  // first child, hence {2, 0}.
  const std::vector<std::pair<CoreId, std::vector<std::uint32_t>>> expected = {
      {drafts, {0}}, {inbox, {1}}, {sent, {2, 0}}};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i].node, forest_identity(expected[i].first)) << i;
    EXPECT_EQ(ports[i].path, expected[i].second) << i;
    EXPECT_NE(ports[i].buffer, nullptr);
  }
  // position_path does not consult the list filter, so the missing path is due to the tree alone.
  EXPECT_EQ(order.position_path(forest_identity(cut)), std::nullopt);
  // The round trip must keep both halves of the id: the index from the low 32 bits and the
  // generation from the high ones.
  EXPECT_EQ(core_node_of(forest_identity(sent)), sent);

  OrderedBuilder builder(order);
  SessionListForest forest(directory, &builder);
  const ListScope scope;
  // A node cut off from the root has no position path.
  EXPECT_EQ(forest.open_ordered_windows(forest_identity(cut), scope, {}).error().kind,
            EvalErrorKind::Malformed);
  // The lists before the panel's list open, in document order.
  ASSERT_TRUE(forest.open_ordered_windows(forest_identity(sent), scope, {}));
  EXPECT_EQ(builder.built, (std::vector<NodeIdentity>{forest_identity(drafts),
                                                      forest_identity(inbox)}));
  // Two windows at 10 each; the target list itself is neither built nor charged.
  EXPECT_EQ(forest.state().window_charge, 20u);
  ASSERT_TRUE(forest.state().ordered_ports);
  // Three ports were ordered and two of them opened, which leaves one.
  EXPECT_EQ(forest.state().ordered_ports->size(), 1u);
}

}  // namespace
}  // namespace telso
