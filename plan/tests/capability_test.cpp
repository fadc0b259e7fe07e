/*
 * Checks how dotted capability keys such as "style.opacity" turn into Capability values, and how a
 * plan turns into a count of such keys. The first tests feed literal keys to the matchers and
 * compare kind and payload, including keys that must come back not linked. Others walk the style
 * registry and the builtin ids, so that names and ids defined elsewhere stay in step with the
 * lookup. The last test builds a small Plan by hand and compares the complete map that
 * collect_plan_capabilities fills.
 */
#include "plan/capability.h"

#include <gtest/gtest.h>

#include <vector>

#include "plan/builtin_names.h"
#include "plan/element_kind.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

using K = CapabilityKind;

// The payload numbers are exact ids, so renumbering a node, style or layout slot breaks a row
// here. Near misses sit beside real keys: "types.kind.record" is Core while "types.kind.recordx"
// is not linked, so a matching prefix is not enough.
TEST(CapabilityKeys, LookupTable) {
  struct Case {
    const char* key;
    Capability expected;
  };
  const Case cases[] = {
      {"stdlib.formatDate", Capability::of(K::Builtin)},
      {"stdlib.map", Capability::not_linked()},
      {"stdlib.t", Capability::not_linked()},
      {"stdlib.escapeHtml", Capability::of(K::Builtin)},
      {"stdlib.nosuch", Capability::not_linked()},
      // "stdlib." prefixed keys never reach the main table.
      {"stdlib.table.nodes", Capability::not_linked()},
      {"types.kind.record", Capability::of(K::Core)},
      {"types.kind.recordx", Capability::not_linked()},
      {"slots.init", Capability::of(K::Core)},
      {"slots.late", Capability::of(K::Core)},
      {"style.opacity", Capability::paint_style(48)},
      {"style.scroll_edge_effect_hidden", Capability::paint_style(255)},
      {"style.width", Capability::layout_style(1)},
      {"style.field_sizing", Capability::layout_style(87)},
      {"prop.fontShorthand", Capability::layout_style(18)},
      {"node.Image", Capability::node(12)},
      {"node.Head", Capability::node(10)},
      {"node.List", Capability::not_linked()},
      {"node.SvgFe", Capability::not_linked()},
      {"prop.navigationBar", Capability::prop(6, 7)},
      {"prop.accessibilityRole", Capability::prop(3, 0)},
      {"prop.type", Capability::of(K::PropType)},
      {"style.placeholder_color", Capability::of(K::PlaceholderColor)},
      {"handlers.event.panrelease", Capability::of(K::Core)},
      {"handlers.event.pancancel", Capability::not_linked()},
      {"routes.paint.boot", Capability::not_linked()},
      {"timers.wait.7", Capability::not_linked()},
      {"command.postMessage", Capability::of(K::Core)},
      {"", Capability::not_linked()},
      {"table.node", Capability::not_linked()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_capability_key(c.key), c.expected) << c.key;
  }
}

// The answer depends on which matcher is asked. "node.Image" is node 12 in the LookupTable test,
// node 0 from match_extra_capability_key and not linked from match_capability_key, so swapping one
// call for another silently changes the result.
TEST(CapabilityKeys, ShortLists) {
  EXPECT_EQ(match_style_capability_override("style.opacity"), Capability::layout_style(64));
  EXPECT_EQ(match_style_capability_override("style.white_space"), Capability::layout_style(60));
  EXPECT_EQ(match_style_capability_override("style.overflow_wrap"), Capability::of(K::Core));
  EXPECT_EQ(match_style_capability_override("style.width"), Capability::not_linked());

  EXPECT_EQ(match_extra_capability_key("node.Image"), Capability::node(0));
  EXPECT_EQ(match_extra_capability_key("style.text_overflow"), Capability::layout_style(61));
  EXPECT_EQ(match_extra_capability_key("prop.imageSource"), Capability::prop(6, 10));
  EXPECT_EQ(match_extra_capability_key("layout.image-paint-order"), Capability::of(K::Core));
  EXPECT_EQ(match_extra_capability_key("node.Text"), Capability::not_linked());

  EXPECT_EQ(match_capability_key("node.List"), Capability::node(6));
  EXPECT_EQ(match_capability_key("handlers.event.reorderdrop"), Capability::of(K::Core));
  EXPECT_EQ(match_capability_key("node.Image"), Capability::not_linked());
}

TEST(CapabilityKeys, KindsAndPayloads) {
  const Capability c = Capability::prop(6, 12);
  EXPECT_EQ(c.kind(), K::Prop);
  EXPECT_EQ(c.prop_group(), 6);
  EXPECT_EQ(c.prop_member(), 12);
  EXPECT_EQ(Capability::node(26).mount_kind(), 26u);
  EXPECT_EQ(Capability::layout_style(64).layout_slot(), 64);
  // Every paint style key carries the registry id of its own name.
  for (const RegistryEntry& e : style_registry()) {
    const Capability cap = lookup_capability_key("style." + std::string(e.name));
    // Style keys that resolve to another kind carry no paint id and are skipped; "style.width",
    // for one, is layout slot 1.
    if (cap.kind() == K::PaintStyle) {
      EXPECT_EQ(cap.style_id(), e.key) << e.name;
    }
  }
}

TEST(CapabilityKeys, Builtins) {
  int linked = 0;
  // The uint8_t counter would wrap to 0 before reaching a count above 255, so kBuiltinCount has to
  // stay within that for the loop to end.
  for (uint8_t id = 0; id < kBuiltinCount; ++id) {
    const Capability by_key = lookup_capability_key("stdlib." + std::string(builtin_name(id)));
    EXPECT_EQ(by_key, builtin_capability(id));
    linked += by_key.linked();
  }
  // linked() adds 1 or 0 per id and the sum must be 55, so linking one more builtin means changing
  // this figure.
  EXPECT_EQ(linked, 63 - 8);
}

TEST(CapabilityKeys, ElementKindKeys) {
  EXPECT_EQ(element_kind_key(0), "node.View");
  EXPECT_EQ(element_kind_key(37), "node.SvgFe");
  // An id without a name still gets a key, with the number kept in it.
  EXPECT_EQ(element_kind_key(38), "node.unknown-38");
  EXPECT_EQ(element_kind_name(22), "SvgViewport");
}

TEST(CapabilityKeys, KeysNeedCode) {
  auto any = [](std::string_view) { return true; };
  auto only_send = [](std::string_view op) { return op == "Send"; };
  using Keys = std::vector<std::string_view>;
  EXPECT_FALSE(keys_need_code(Keys{"opcode.Number", "opcode.Return", "opcode.Str"}, any));
  EXPECT_FALSE(keys_need_code(Keys{"prop.text", "opcode", "style.width"}, any));
  EXPECT_TRUE(keys_need_code(Keys{"prop.text", "prop.href"}, any));
  // The predicate sees the opcode name without its "opcode." prefix, since only_send compares
  // against plain "Send".
  EXPECT_TRUE(keys_need_code(Keys{"opcode.Send"}, only_send));
  EXPECT_FALSE(keys_need_code(Keys{"opcode.Add"}, only_send));
}

TEST(CapabilityKeys, PlanCapabilities) {
  // Text 0 is empty, so the route's text columns count as absent.
  Plan plan;
  plan.strings = StringPool::from_texts({"", "GET"});
  plan.types = {{1, std::nullopt, {}, 0}, {6, std::nullopt, {}, 0}};
  plan.timers.resize(3);
  // The third timer keeps its defaults and adds no timers.wait key to the expected map.
  plan.timers[0].wait = 7;
  plan.timers[1].wait = 120;
  plan.timers[1].gated = true;
  plan.routes.resize(1);
  plan.routes[0].paint = 1;
  plan.routes[0].render = 2;
  // Event 14 appears twice and event 91 once, which gives the counts 2 for heightrelease and 1 for
  // pancancel below.
  plan.handlers = {{14, 0, {}}, {14, 0, {}}, {91, 0, {}}};

  CapabilityCounts counts;
  collect_plan_capabilities(plan, counts);
  const std::map<std::string, uint64_t, std::less<>> expected = {
      {"handlers.event.heightrelease", 2},
      {"handlers.event.pancancel", 1},
      {"routes.activate.inferred", 1},
      {"routes.paint.boot", 1},
      {"routes.presentation.push", 1},
      {"routes.render.cached", 1},
      {"timers.gate", 1},
      {"timers.gated", 1},
      {"timers.wait.120", 1},
      {"timers.wait.7", 1},
      {"types.kind.bool", 1},
      {"types.kind.record", 1},
  };
  // Comparing whole maps makes an unexpected extra key fail just like a wrong count.
  EXPECT_EQ(counts.counts, expected);
  // A key can be counted for a plan and still not be linked; collecting does not filter by the
  // lookup.
  EXPECT_FALSE(lookup_capability_key("routes.render.cached").linked());
}

}  // namespace
}  // namespace telso
