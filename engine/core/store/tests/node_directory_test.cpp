/*
 * Exercises what the store keeps beside a mounted node: its directory record, its child list and
 * its entry in the named directory. Table cases start from a fresh store and call context, because
 * a refusal is left in ctx.trap and later calls on the same context answer with it again. Effects
 * are read back through lookups and through the queue of pending writes. Undo is checked by taking
 * a mark, changing the state and rolling back to the mark.
 */
#include "engine/core/store/node_directory.h"

#include <gtest/gtest.h>

#include "engine/core/store/child_list_attach.h"
#include "engine/core/store/node_property.h"
#include "engine/core/store/tests/store_fixture.h"

namespace telso {
namespace {

// Adds a one-call mount of a node without a parent. The result is dereferenced unchecked, so it
// suits kinds whose mount is expected to succeed.
struct Nodes : StoreFixture {
  CoreId mount(std::uint32_t kind) {
    auto ctx = context();
    return *create_mounted_node(ctx, "", {}, kind, 0, 0, nullptr, {});
  }
};

// Builds a record from the four fields these tests vary. An absent number is not the same as 0: it
// makes the index lookup answer nothing.
NodeDirectoryRecord record(std::uint32_t kind, std::uint8_t native, std::uint32_t view,
                           std::optional<std::uint32_t> number) {
  NodeDirectoryRecord r;
  r.kind = kind;
  r.native = native;
  r.view_kind = view;
  r.number = number;
  return r;
}

TEST(NodeDirectory, RecordNumbersAndNativeViews) {
  struct Case {
    const char* name;
    std::optional<NodeDirectoryRecord> record;
    std::optional<std::uint32_t> index;
    NativeViewIndex view;
  };
  // Kind, native byte and number decide together. Record (6, 1, 3, 9) gives index 9 and view
  // {true, 3, 9}, while the same values under kind 5 give neither. Record (7, 0, 0, 4) has an
  // index but no view, because its native byte is 0.
  const Case cases[] = {
      {"no record", std::nullopt, std::nullopt, {}},
      {"a native view", record(6, 1, 3, 9), 9, {true, 3, 9}},
      {"kind 5 carries no number", record(5, 1, 3, 9), std::nullopt, {}},
      {"a list row", record(7, 0, 0, 4), 4, {}},
      {"a record without a number", record(8, 0, 0, std::nullopt), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes t;
    const CoreId node = t.mount(0);
    auto ctx = t.context();
    // Setting no record on a node that has none is a success, as the first case shows.
    ASSERT_EQ(set_node_directory_record(ctx, node, c.record), CoreStatus::Success);
    EXPECT_EQ(node_record_index(t.store(), node), c.index);
    EXPECT_EQ(node_record_index_2(t.store(), node), c.view);
    // Same index, next generation: an id that names no live node. The lookups must compare the
    // generation too, or they would hand out the record of the node that is in the slot now.
    const CoreId stale{node.index, node.generation + 1};
    EXPECT_EQ(node_directory_record(t.store(), stale), nullptr);
    EXPECT_EQ(node_record_index(t.store(), stale), std::nullopt);
  }

  Nodes t;
  const CoreId node = t.mount(0);
  auto ctx = t.context();
  const StoreMark mark = store_mark(t.store());
  ASSERT_EQ(set_node_directory_record(ctx, node, record(6, 1, 3, 9)), CoreStatus::Success);
  // No record existed when the mark was taken, so rolling back removes the record instead of
  // restoring an older one.
  store_roll_back(t.store(), mark);
  EXPECT_EQ(node_directory_record(t.store(), node), nullptr);
  // Generation 7 is not this node's, so the id is stale. The next call names the live node and
  // still gets StaleSlot, because the context keeps its first refusal.
  EXPECT_EQ(set_node_directory_record(ctx, {node.index, 7}, std::nullopt), CoreStatus::StaleSlot);
  EXPECT_EQ(set_node_directory_record(ctx, node, std::nullopt), CoreStatus::StaleSlot);  // sticky
}

// Converts "red" for view kind 3 and key 12 only.
struct NativeExtension : StyleLiteralExtension {
  // Both general hooks refuse every literal, so a success in the test below must have come through
  // convert_native.
  std::optional<StyleValue> parse(StyleKey, bool, const StyleLiteral&) override {
    return std::nullopt;
  }
  bool accepts_fallback(StyleKey, bool, const StyleLiteral&) override { return false; }
  std::optional<std::uint32_t> convert_native(std::uint32_t view, std::uint16_t key,
                                              const StyleLiteral& literal) override {
    if (view == 3 && key == 12 && literal.kind == StyleLiteral::Kind::Text && literal.text == "red")
      return 0xAB;
    return std::nullopt;
  }
};

TEST(NodeDirectory, NativePropertiesGoThroughTheExtensionForTheNodesView) {
  struct Case {
    const char* name;
    bool view;
    bool extension;
    const char* literal;
    CoreStatus expected;
  };
  const Case cases[] = {
      {"converted", true, true, "red", CoreStatus::Success},
      {"the extension has no answer", true, true, "blue", CoreStatus::MalformedStyle},
      {"no extension", true, false, "red", CoreStatus::MalformedStyle},
      {"no native view", false, true, "red", CoreStatus::MalformedStyle},
  };
  // The property class sits in the low bits, 0 here, and the key starts at bit 16: 12 << 16 is
  // 0xC0000.
  constexpr std::uint32_t kDescriptor = 0 | 12u << 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes t;
    NativeExtension extension;
    const CoreId node = t.mount(0);
    auto ctx = t.context();
    // The two records differ in the native byte alone. View kind 3 is present in both, so the last
    // case shows that the view kind by itself is not enough to reach the extension.
    ASSERT_EQ(
        set_node_directory_record(ctx, node, c.view ? record(6, 1, 3, 1) : record(6, 0, 3, 1)),
        CoreStatus::Success);
    if (c.extension) ctx.extension = &extension;
    // Counted after the mount and the record are done, so the difference is what this one property
    // call queued.
    const std::size_t before = t.store().pending.size();
    EXPECT_EQ(set_node_property(ctx, kDescriptor, node, {PropertyLiteral::Kind::Text, c.literal}),
              c.expected);
    if (is_success(c.expected)) {
      ASSERT_EQ(t.store().pending.size(), before + 1);
      EXPECT_EQ(t.store().pending.back().kind, kWriteResolved);
      // The key is in the upper 32 bits and the converted word in the lower: 12 and 0xAB make
      // 0xC000000AB.
      EXPECT_EQ(t.store().pending.back().payload, std::uint64_t{12} << 32 | 0xAB);
    } else {
      EXPECT_EQ(t.store().pending.size(), before);
      EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.expected));
    }
  }
}

TEST(NodeDirectory, AttachChildList) {
  struct Case {
    const char* name;
    std::uint32_t kind;
    bool stale;
    bool twice;
    std::uint32_t phase;
    CoreStatus expected;
  };
  // Kinds 0, 1 and 4 take a child list, while 2, 12 and 34 refuse one. A second list and a wrong
  // generation share the answer StaleBase, unlike the directory record setter, which answers
  // StaleSlot for a wrong generation.
  const Case cases[] = {
      {"a container", 0, false, false, 0, CoreStatus::Success},
      {"a text node", 1, false, false, 0, CoreStatus::Success},
      {"an inline span", 4, false, false, 0, CoreStatus::Success},
      {"a second list", 0, false, true, 0, CoreStatus::StaleBase},
      {"another generation", 0, true, false, 0, CoreStatus::StaleBase},
      {"a leaf kind", 12, false, false, 0, CoreStatus::TypeMismatch},
      {"a text field", 2, false, false, 0, CoreStatus::TypeMismatch},
      {"kind 34", 34, false, false, 0, CoreStatus::TypeMismatch},
      {"a demand phase", 0, false, false, 1, CoreStatus::InvalidPhase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nodes t;
    const CoreId node = t.mount(c.kind);
    const CoreId asked = c.stale ? CoreId{node.index, node.generation + 1} : node;
    auto ctx = t.context();
    if (c.twice) {
      ASSERT_EQ(attach_child_list(ctx, node), CoreStatus::Success);
    }
    // Taken after the optional first attach, so in the "second list" case the count must not grow
    // from the refused attempt.
    const std::size_t journal = t.store().journal.size();
    // The phase is changed after the set-up, so the mount itself runs before the demand phase is
    // put in place.
    t.core.demand.phase_word = c.phase;
    EXPECT_EQ(attach_child_list(ctx, asked), c.expected);
    if (is_success(c.expected)) {
      ASSERT_NE(child_list(t.store(), node), nullptr);
      EXPECT_EQ(child_list(t.store(), node)->count(), 0u);
    } else {
      EXPECT_EQ(ctx.trap, static_cast<std::uint8_t>(c.expected));
      EXPECT_EQ(t.store().journal.size(), journal);
      // A refusal leaves things as they were: the list from the first attach survives, and the
      // other refused cases still have none.
      EXPECT_EQ(child_list(t.store(), node) != nullptr, c.twice);
    }
  }
  Nodes t;
  const CoreId node = t.mount(0);
  auto ctx = t.context();
  // A node without a list and a node with an empty list look the same to the iterator: both end at
  // once.
  EXPECT_FALSE(node_children_iterator(t.store(), node).next());
  const StoreMark mark = store_mark(t.store());
  ASSERT_EQ(attach_child_list(ctx, node), CoreStatus::Success);
  EXPECT_FALSE(node_children_iterator(t.store(), node).next());
  const CoreId a = *create_mounted_node(ctx, "", {true, node}, 0, 0, 0, nullptr, {});
  const CoreId b = *create_mounted_node(ctx, "", {true, node}, 0, 0, 0, nullptr, {});
  // Mounting under a node that has a list appends to that list, so the iterator gives the children
  // in mount order.
  OrderTreeIterator children = node_children_iterator(t.store(), node);
  EXPECT_EQ(children.next(), a);
  EXPECT_EQ(children.next(), b);
  EXPECT_FALSE(children.next());
  store_roll_back(t.store(), mark);
  // The mark predates the attach, so the list itself goes and not just the two children in it.
  EXPECT_EQ(child_list(t.store(), node), nullptr);
}

TEST(NodeDirectory, NamedAttributesAndTextContentReachTheNamedDirectory) {
  Nodes t;
  const CoreId node = t.mount(4);
  auto ctx = t.context();
  // Class 6 in the low byte and attribute 3 from bit 8, which makes 0x306. Setting it files the
  // node under a name in the named directory.
  constexpr std::uint32_t kName = 6 | 3u << 8;
  // Counts the nodes filed under a name. It answers 0 both when the name has no entry and when its
  // entry has no members.
  const auto names = [&](std::string_view name) {
    const NamedCollision* e = directory_find_name(t.store().named, name);
    std::size_t n = 0;
    if (e) e->members.for_each([&](std::uint64_t, const NameMember&) { ++n; });
    return n;
  };
  ASSERT_EQ(set_node_property(ctx, kName, node, {PropertyLiteral::Kind::Text, "main"}),
            CoreStatus::Success);
  EXPECT_EQ(names("main"), 1u);
  EXPECT_EQ(t.store().pending.back().kind, kWriteElementType);
  // The flag keeps the name as it is.
  ASSERT_EQ(set_node_property(ctx, kName | 0x8000, node, {PropertyLiteral::Kind::Text, "side"}),
            CoreStatus::Success);
  // With bit 15 set the call succeeds without touching the directory, so "side" is not filed and
  // "main" stays.
  EXPECT_EQ(names("side"), 0u);
  EXPECT_EQ(names("main"), 1u);

  const StoreMark mark = store_mark(t.store());
  // An absent literal takes the name away again.
  ASSERT_EQ(set_node_property(ctx, kName, node, {}), CoreStatus::Success);
  EXPECT_EQ(names("main"), 0u);
  // Text content: the span becomes a text node and its entry is flagged.
  ASSERT_EQ(set_node_property(ctx, 2, node, {PropertyLiteral::Kind::Text, "hello"}),
            CoreStatus::Success);
  EXPECT_EQ(live_node(t.store(), node)->kind, 1u);
  EXPECT_EQ(t.store().named.by_index.find(node.index)->flag, 1);
  // One rollback undoes three changes of different sorts: the removed name, the switch from kind 4
  // to kind 1, and the flag on the entry.
  store_roll_back(t.store(), mark);
  EXPECT_EQ(names("main"), 1u);
  EXPECT_EQ(live_node(t.store(), node)->kind, 4u);
  EXPECT_EQ(t.store().named.by_index.find(node.index)->flag, 0);

  ASSERT_EQ(set_node_property(ctx, 2, node, {PropertyLiteral::Kind::Text, "hello"}),
            CoreStatus::Success);
  // Taking the text away reverses the switch, so the node is an inline span again and its flag is
  // cleared.
  ASSERT_EQ(set_node_property(ctx, 2, node, {}), CoreStatus::Success);
  EXPECT_EQ(live_node(t.store(), node)->kind, 4u);
  EXPECT_EQ(t.store().named.by_index.find(node.index)->flag, 0);

  // A later node at the same index replaces the earlier node's entry.
  NamedDirectory& named = t.store().named;
  // This id is never mounted. set_node_name works on the store directly and files it all the same,
  // which lets the test act as if the slot had been reused.
  const CoreId later{node.index, node.generation + 1};
  EXPECT_EQ(set_node_name(t.store(), later, "next"), CoreStatus::Success);
  EXPECT_EQ(names("main"), 0u);
  EXPECT_EQ(names("next"), 1u);
  // Entries are keyed by index alone, so a slot has one entry and the generation in it tells whose
  // it is.
  EXPECT_EQ(named.by_index.find(node.index)->generation, later.generation);
}

}  // namespace
}  // namespace telso
