// Facts about nodes that translation, publication and layout read from the
// plan without running it: interactivity, style facts, overflow clipping.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motion/transition.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// Nodes that take input (text inputs, controls, pressables without href)
// and every structural ancestor of them.
std::set<uint32_t> collect_interactive_ancestors(const Plan& plan);

// A node with no handlers and no focus, tab index, href or autofocus property.
bool node_is_inert(const Plan& plan, const NodeRow& row);

// A non-literal `type` binding whose code a TextInput's `type` binding shares.
bool shared_type_binding(const Plan& plan, const BindingRow& binding);

struct TextInputFacts {
  bool has_type = false;
  StringId type = 0;
  uint32_t reserved = 0;
  uint32_t node = 0;
  uint8_t kind = 0;
  bool is_root = false;        // neither parent nor arm
  bool hook_accepted = false;  // the host hook answered the two bytes 1, 1
  bool has_press = false;
  bool sizes_to_content = false;  // TextInput with field_sizing "content"
};
using TextInputHook = std::function<std::pair<uint8_t, uint8_t>(uint32_t node)>;
TextInputFacts text_input_facts(const Plan& plan, uint32_t node, const TextInputHook* hook);

// Whether the node's background binding decides a native backdrop.
bool background_binding_state(uint32_t node, const Plan& plan);

// The empty text, a path ("/..." but not "//...") or a text with a URL scheme.
bool is_url_or_path(std::string_view text);

// The style record fields that translation fills from literal style bindings.
struct NodeStyleFacts {
  std::array<float, 4> hit_slop{};  // top, right, bottom, left
  uint32_t touch_action = 0;
  uint8_t corner_shape = 0;
  TransitionPart transition;
  TransitionPart layout_transition;
};
bool apply_style_binding_fact(NodeStyleFacts& facts, const Plan& plan, const BindingRow& binding);

// A length in points: a number with a trailing "px" (either case), or a
// unitless zero; none for anything else or a magnitude past the f32 range.
std::optional<float> parse_length_suffix(std::string_view text);

struct OverflowClips {
  bool horizontal = false;
  bool vertical = false;
  friend bool operator==(OverflowClips, OverflowClips) = default;
};
OverflowClips node_overflow_clips(const Plan& plan, const NodeRow& row);

// Width and height of a viewBox "min-x min-y width height".
std::optional<std::pair<float, float>> parse_view_box(std::string_view text);

// Facts of nodes that publication gives a native form: drag handles tied to
// their target ancestor, pan gesture flags, selectable text.
struct NativeNodeFacts {
  enum class Drag : uint8_t { None, Height, Transform };
  Drag drag = Drag::None;
  std::optional<uint32_t> drag_target;  // the nearest ancestor whose id is the named target
  uint32_t pan_flags = 0;               // 0x4 pan, 0x8 pan release, 0x10 pan cancel
  bool selects_text = false;            // user_select "text" on a View
};
struct NativeFacts {
  bool plan_selects_text = false;
  std::map<uint32_t, NativeNodeFacts> nodes;
};
NativeFacts collect_native_node_facts(const Plan& plan);

// A literal value of a layout style binding, with the node and layout slot
// that the layout hooks receive.
struct LiteralLayoutStyle {
  uint32_t node = 0;
  uint16_t slot = 0;
  Value value;
};
// Every literal layout style of the plan: literal bodies, and for a slot read
// of a plain slot its literal initial value and the literals actions store.
std::vector<LiteralLayoutStyle> collect_literal_layout_styles(const Plan& plan);
// The same for one binding, when its layout slot is one layout reads itself.
std::vector<LiteralLayoutStyle> literal_layout_style_of_binding(const Plan& plan, uint32_t node,
                                                                const BindingRow& binding);

// Nodes whose accessibilityRole text is "tabpanel" and whose nearest
// ancestor with a navigationKey property also has navigationBack.
uint64_t count_tab_panels(const Plan& plan);

// The feature counts of inspection: of the given capability keys, the "prop."
// keys whose property has a support level and the keys that resolve to a
// capability (count 1 each), and "navigation.tab-panel" with the count of
// tab panels. `support_level` answers 255 for a property without a level.
std::map<std::string, uint64_t, std::less<>> count_plan_features(
    const Plan& plan, std::span<const std::string_view> keys,
    const std::function<uint8_t(uint16_t)>& support_level);

bool node_has_named_property(const Plan& plan, uint32_t node, std::string_view name);

}  // namespace telso
