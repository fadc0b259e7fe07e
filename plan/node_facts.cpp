/*
 * Derives facts about nodes from the plan's rows without running it: interactivity, text input
 * traits, overflow clipping, style values, drags and tab panels. The usual path walks a node's
 * bindings with a cursor, filters them by binding kind and key, and reads the expression through
 * the literal and alias recognisers. An expression they cannot read gives no fact. The plan is not
 * modified; results go into new values or into the facts object the caller passes.
 */
#include "plan/node_facts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "motion/parse.h"
#include "num/decimal.h"
#include "plan/accessors.h"
#include "plan/capability.h"
#include "plan/element_kind.h"
#include "plan/keyword_maps.h"
#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/property_registry.h"
#include "plan/template_readers.h"
#include "plan/value_analysis.h"

namespace telso {
namespace {

bool has_property_binding(const Plan& plan, RowRange bindings, uint16_t key) {
  BindingCursor cursor = binding_range(plan, bindings);
  while (auto b = cursor.next_row()) {
    // One range holds both property and style bindings, so the kind is tested along with the key.
    if (is_property_binding(*b) && b->key == key) return true;
  }
  return false;
}

std::optional<float> finite_f32(double d) {
  const float f = static_cast<float>(d);
  // Tested after narrowing because 1e39 is finite as a double but becomes infinity as a float.
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// The text every value agrees on ("none" when nothing was agreed), or none.
std::optional<std::string> agreed_keyword(const std::vector<Value>& values) {
  std::optional<std::string> agreed;
  for (const Value& v : values) {
    if (!agree_on_keyword(agreed, v)) return std::nullopt;
  }
  return agreed.value_or("none");
}

// Tries a direct text literal first. Failing that, it follows aliases, gathers the values the body
// can take and accepts them only if they agree on one keyword. False means the timing could not be
// determined.
bool apply_transition(NodeStyleFacts& facts, const Plan& plan, const BindingRow& binding) {
  const bool layout = binding.key == style_key::layout_transition;
  TransitionPart& part = layout ? facts.layout_transition : facts.transition;
  if (auto id = text_literal_id(code_body(plan, binding.expr))) {
    return parse_motion_timing(part, plan_string(plan, *id), layout);
  }
  const auto resolved = resolve_alias_body(plan, binding.expr);
  if (!resolved) return false;
  // Taken from the resolved range, so an alias that leads to a slot read is handled like the slot
  // read itself.
  const std::span<const uint8_t> body = code_body(plan, *resolved);
  std::optional<std::vector<Value>> values;
  // A slot read is answered from the slot's literal values; other bodies are decoded and analysed.
  // If neither way works, values stays empty and the binding is refused.
  if (auto slot = slot_read_of(body)) {
    values = slot_literal_values(plan, *slot, true);
  } else if (auto decoded = decode_body(body)) {
    ValueSet set;
    VisitedDerives visited;
    if (collect_style_body_values(plan, binding, decoded->instructions, decoded->end, set, visited,
                                  0)) {
      values = std::move(set.values);
    }
  }
  if (!values) return false;
  const auto keyword = agreed_keyword(*values);
  if (!keyword) return false;
  return parse_motion_timing(part, *keyword, layout);
}

// The numbers are also positions in kNames below, so the two orders must stay the same.
enum Overflow : uint8_t { kVisible = 0, kHidden = 1, kScroll = 2, kAuto = 3, kClip = 4 };

std::optional<Overflow> overflow_keyword(std::string_view text) {
  static constexpr std::string_view kNames[] = {"visible", "hidden", "scroll", "auto", "clip"};
  for (uint8_t i = 0; i < 5; ++i) {
    if (text == kNames[i]) return static_cast<Overflow>(i);
  }
  return std::nullopt;
}

// Hidden counts here together with scroll and auto, while clip and visible do not;
// node_overflow_clips relies on that difference.
bool scrolls(Overflow o) {
  return o == kHidden || o == kScroll || o == kAuto;
}

}  // namespace

// Returns the interactive nodes together with the nodes above them, crossing component arms on the
// way up.
std::set<uint32_t> collect_interactive_ancestors(const Plan& plan) {
  std::set<uint32_t> set;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const NodeRow row = plan.nodes.at(i);
    // A pressable node counts only when it has no href binding; text inputs and controls count
    // regardless.
    const bool interactive = is_element(row.kind, ElementKind::TextInput) ||
                             is_element(row.kind, ElementKind::Control) ||
                             (is_element(row.kind, ElementKind::Pressable) &&
                              !has_property_binding(plan, row.bindings, prop_key::href));
    // A node already in the set was reached from an earlier one, and that walk added its ancestors
    // too, so it can be skipped.
    if (!interactive || !set.insert(static_cast<uint32_t>(i)).second) continue;
    std::optional<uint32_t> parent = resolve_component_arm(plan, site_of(row));
    // Stops at the first ancestor already present. If nodes 5 and 6 share parent 2 under root 0,
    // node 5 adds 5, 2 and 0, then node 6 adds itself and stops at 2. A cyclic chain ends the same
    // way.
    while (parent && set.insert(*parent).second) {
      parent = resolve_component_arm(plan, site_of(node_row_at(plan, *parent)));
    }
  }
  return set;
}

bool node_is_inert(const Plan& plan, const NodeRow& row) {
  if (row.handlers.count != 0) return false;
  BindingCursor cursor = binding_range(plan, row.bindings);
  while (auto b = cursor.next_row()) {
    if (!is_property_binding(*b)) continue;
    // Live property ids are their own schema slots.
    if (b->key == prop_key::focusable || b->key == prop_key::tabIndex || b->key == prop_key::href ||
        b->key == prop_key::autofocus) {
      return false;
    }
  }
  return true;
}

// Tells whether a non-literal type binding uses the same code range as the type binding of some
// text input. The given binding is not left out of the search, so one that belongs to a text input
// matches itself.
bool shared_type_binding(const Plan& plan, const BindingRow& binding) {
  if (!is_property_binding(binding) || binding.key != prop_key::type) return false;
  if (literal_of_body(code_body(plan, binding.expr)).is_literal()) return false;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const NodeRow row = plan.nodes.at(i);
    if (!is_element(row.kind, ElementKind::TextInput)) continue;
    BindingCursor cursor = binding_range(plan, row.bindings);
    while (auto b = cursor.next_row()) {
      if (is_property_binding(*b) && b->key == prop_key::type && b->expr == binding.expr) {
        return true;
      }
    }
  }
  return false;
}

TextInputFacts text_input_facts(const Plan& plan, uint32_t node, const TextInputHook* hook) {
  const NodeRow row = node_row_at(plan, node);
  TextInputFacts facts;
  if (auto type = find_binding(plan, row.bindings, prop_key::type)) {
    facts.has_type = true;
    facts.type = *type;
  }
  facts.node = node;
  facts.kind = row.kind;
  facts.is_root = !row.parent && !row.arm;
  // Both the pointer and the function it points to may be empty, so both are tested before the
  // call. Only the exact pair {1, 1} counts as accepted.
  if (hook && *hook) facts.hook_accepted = (*hook)(node) == std::pair<uint8_t, uint8_t>{1, 1};
  for (uint32_t i = 0; i < row.handlers.count; ++i) {
    if (row_at(plan.handlers, row.handlers.start + i).event == 0) facts.has_press = true;
  }
  if (is_element(row.kind, ElementKind::TextInput)) {
    BindingCursor cursor = binding_range(plan, row.bindings);
    while (auto b = cursor.next_row()) {
      // Field sizing is read for text inputs alone, and only a direct text literal can set the
      // fact.
      if (!is_style_binding(*b) || b->key != style_key::field_sizing) continue;
      const auto id = text_literal_id(code_body(plan, b->expr));
      if (id && plan_string(plan, *id) == "content") facts.sizes_to_content = true;
    }
  }
  return facts;
}

bool background_binding_state(uint32_t node, const Plan& plan) {
  if (node == kNoNode) return false;
  // Without a route inspector or split in the plan the answer is false, and the bindings are not
  // walked.
  if (plan.route_inspectors.empty() && plan.route_splits.empty()) return false;
  bool any = false;
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    if (!is_style_binding(*b) || b->key != style_key::background_color) continue;
    // A single written background binding decides the answer. True needs at least one background
    // binding and none that is written.
    if (b->written) return false;
    any = true;
  }
  return any;
}

bool is_url_or_path(std::string_view text) {
  if (text.empty()) return true;
  // Accepts `/` and `/a` but refuses `//host`, where the second slash would begin a host name.
  if (text[0] == '/') return text.size() == 1 || text[1] != '/';
  const size_t colon = text.find(':');
  // Without a leading slash a scheme is required, so a relative path such as `images/a.png` is
  // refused.
  if (colon == std::string_view::npos || colon == 0) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text[0])) return false;
  // Covers the characters between the first letter and the colon, which may also be digits, plus,
  // minus or dot. The text after the colon is not examined.
  for (char c : text.substr(1, colon - 1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<float> parse_length_suffix(std::string_view text) {
  bool px = false;
  // The size test guards the two reads from the end. The unit is accepted in either case, so `4PX`
  // works.
  if (text.size() >= 2) {
    const char p = text[text.size() - 2];
    const char x = text[text.size() - 1];
    px = (p == 'p' || p == 'P') && (x == 'x' || x == 'X');
  }
  const std::string_view number = px ? text.substr(0, text.size() - 2) : text;
  // At most seven characters keeps the value at or below 9999999, which fits an int32_t and is
  // exact as a float.
  if (px && number.size() <= 7) {
    // Whole pixels, the common form, without the decimal reader.
    const std::string_view digits = number.starts_with('-') ? number.substr(1) : number;
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      int32_t value = 0;
      for (char c : digits) value = value * 10 + (c - '0');
      // The lengths differ only when a minus sign was removed, so `-12px` gives -12.
      return static_cast<float>(number.size() != digits.size() ? -value : value);
    }
  }
  if (!is_decimal_literal(number)) return std::nullopt;
  const auto value = decimal_literal_f64(number);
  // The range is checked on the double, before the cast to float at the end.
  if (!value || std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::nullopt;
  }
  if (!px) {
    // A length without a unit must be zero.
    const std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
    // Only the part before the exponent is searched, so `0e5` passes as zero while `12` is
    // refused.
    if (mantissa.find_first_of("123456789") != std::string_view::npos) return std::nullopt;
  }
  return static_cast<float>(*value);
}

// Returns true when the binding's value was understood and stored in facts, and false when the key
// is not handled here or its value cannot be read.
bool apply_style_binding_fact(NodeStyleFacts& facts, const Plan& plan, const BindingRow& binding) {
  const uint16_t key = binding.key;
  if (key > 255) return false;
  // The range test and the index below rely on the hit slop keys being consecutive from top to
  // left.
  if (key >= style_key::hit_slop_top && key <= style_key::hit_slop_left) {
    const auto literal = literal_of_range(plan, binding.expr);
    if (!literal) return false;
    std::optional<float> extent;
    // A number is taken as it is, while a text goes through the length reader. The number 8 is
    // therefore accepted, but the text `8` without a unit is not.
    if (literal->is_number()) {
      extent = finite_f32(literal->as_number());
    } else if (literal->is_text()) {
      extent = parse_length_suffix(literal->as_text());
    }
    if (!extent) return false;
    // Negative extents are stored as 0, so `-4px` does not shrink the area.
    facts.hit_slop[key - style_key::hit_slop_top] = std::max(*extent, 0.0f);
    return true;
  }
  if (key == style_key::transition || key == style_key::layout_transition) {
    return apply_transition(facts, plan, binding);
  }
  if (key == style_key::touch_action || key == style_key::corner_shape) {
    // These two styles need a direct text literal; aliases and slot reads are not followed.
    const auto id = text_literal_id(code_body(plan, binding.expr));
    if (!id) return false;
    const std::string_view text = plan_string(plan, *id);
    if (key == style_key::touch_action) {
      static constexpr std::string_view kActions[] = {"auto", "none", "pan-x", "pan-y"};
      for (uint32_t i = 0; i < 4; ++i) {
        if (text == kActions[i]) {
          // The position in kActions is the stored value, so reordering the names would change the
          // fact: `pan-x` is stored as 2.
          facts.touch_action = i;
          return true;
        }
      }
      return false;
    }
    if (text == "round") {
      facts.corner_shape = 0;
      return true;
    }
    if (text == "squircle" || text == "-telso-continuous") {
      facts.corner_shape = 1;
      return true;
    }
    return false;
  }
  return false;
}

OverflowClips node_overflow_clips(const Plan& plan, const NodeRow& row) {
  Overflow x = kVisible;
  // Scroll views and lists start with a vertical auto, which holds unless a literal overflow_y
  // replaces it.
  Overflow y =
      is_element(row.kind, ElementKind::ScrollView) || is_element(row.kind, ElementKind::List)
          ? kAuto
          : kVisible;
  BindingCursor cursor = binding_range(plan, row.bindings);
  while (auto b = cursor.next_row()) {
    if (!is_style_binding(*b) ||
        (b->key != style_key::overflow_x && b->key != style_key::overflow_y)) {
      continue;
    }
    const auto id = text_literal_id(code_body(plan, b->expr));
    // An expression that is not a text literal leaves the axis as it was. Among recognised
    // literals for one axis, the last binding wins.
    if (!id) continue;
    if (auto o = overflow_keyword(plan_string(plan, *id))) {
      (b->key == style_key::overflow_x ? x : y) = *o;
    }
  }
  // An axis clips by its own value or because the other axis scrolls. With x visible and y auto
  // both clip; with x visible and y clip, only y does.
  return {x != kVisible || scrolls(y), y != kVisible || scrolls(x)};
}

// Reads exactly four numbers and returns the last two as width and height, so `0 0 24 24` gives 24
// and 24. The first two must still be valid numbers.
std::optional<std::pair<float, float>> parse_view_box(std::string_view text) {
  float numbers[4];
  size_t count = 0;
  size_t i = 0;
  auto separator = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
  };
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    // Reached when the text ends in separators, which would otherwise produce an empty piece that
    // fails to parse.
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    // Refuses a fifth number before it could be written past the end of the array.
    if (count == 4) return std::nullopt;
    const auto n = parse_general_float(text.substr(start, i - start));
    if (!n) return std::nullopt;
    const auto f = finite_f32(*n);
    if (!f || !std::isfinite(*n)) return std::nullopt;
    numbers[count++] = *f;
  }
  if (count != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
  return std::pair{numbers[2], numbers[3]};
}

namespace {

bool has_handler(const Plan& plan, const NodeRow& row, uint8_t event) {
  for (uint32_t i = 0; i < row.handlers.count; ++i) {
    if (row_at(plan.handlers, row.handlers.start + i).event == event) return true;
  }
  return false;
}

std::optional<uint32_t> ancestor_with_id(const Plan& plan, uint32_t node, std::string_view id) {
  // Starts at the parent, so a node that carries the id itself is not its own match.
  std::optional<uint32_t> current = node_parent(plan, node);
  // The step limit equals the number of nodes, which is enough for a chain without repeats and
  // ends the walk if parents form a cycle.
  for (size_t steps = 0; current && steps < plan.nodes.size(); ++steps) {
    if (find_binding_text(plan, node_row_at(plan, *current).bindings, prop_key::id) == id) {
      return current;
    }
    current = node_parent(plan, *current);
  }
  return std::nullopt;
}

// Handler event numbers the native facts read.
constexpr uint8_t kHeightRelease = 14;
constexpr uint8_t kTransformGeometry = 15;
constexpr uint8_t kTransformRelease = 16;
constexpr uint8_t kPan = 34;
constexpr uint8_t kPanRelease = 39;
constexpr uint8_t kPanCancel = 91;

}  // namespace

NativeFacts collect_native_node_facts(const Plan& plan) {
  NativeFacts facts;
  facts.plan_selects_text = plan_has_selectable_text(plan);
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const uint32_t node = static_cast<uint32_t>(i);
    const NodeRow row = plan.nodes.at(i);
    NativeNodeFacts f;
    const auto height_for = find_binding_text(plan, row.bindings, prop_key::heightDragFor);
    const auto transform_for = find_binding_text(plan, row.bindings, prop_key::transformDragFor);
    // Height is tried first and wins when both kinds qualify. A heightDragFor without its release
    // handler still lets the transform case be tested.
    if (height_for && has_handler(plan, row, kHeightRelease)) {
      f.drag = NativeNodeFacts::Drag::Height;
      // The target stays empty when no ancestor has the id, but the drag kind is recorded all the
      // same.
      f.drag_target = ancestor_with_id(plan, node, *height_for);
    } else if (transform_for && has_handler(plan, row, kTransformRelease) &&
               has_handler(plan, row, kTransformGeometry)) {
      f.drag = NativeNodeFacts::Drag::Transform;
      f.drag_target = ancestor_with_id(plan, node, *transform_for);
    }
    if (has_handler(plan, row, kPan)) {
      // A pan gives 0x4, a release handler adds 0x8 and a cancel handler adds 0x10, so pan with
      // cancel but no release is 0x14. Release and cancel handlers count for nothing without a pan
      // handler.
      f.pan_flags = has_handler(plan, row, kPanRelease) ? 0xC : 0x4;
      if (has_handler(plan, row, kPanCancel)) f.pan_flags |= 0x10;
    }
    // The plan-wide flag comes first, so the style lookup for the node is skipped when no text in
    // the plan can be selected.
    f.selects_text = facts.plan_selects_text && node_user_select(plan, row) == UserSelect::Text;
    // Nodes without facts are left out, so a missing entry means no drag, no pan and no text
    // selection.
    if (f.drag != NativeNodeFacts::Drag::None || f.pan_flags != 0 || f.selects_text) {
      facts.nodes.emplace(node, f);
    }
  }
  return facts;
}

namespace {

// Adds one entry for a literal expression, or one for each value a slot read can supply. Other
// expressions add nothing.
void append_literal_layout_styles(const Plan& plan, uint32_t node, const BindingRow& binding,
                                  std::vector<LiteralLayoutStyle>& out) {
  if (!is_style_binding(binding)) return;
  const Capability capability = style_capability(binding.key);
  // The kind is checked before the layout slot is read from the capability.
  if (capability.kind() != CapabilityKind::LayoutStyle) return;
  const uint16_t slot = capability.layout_slot();
  if (auto literal = literal_of_range(plan, binding.expr)) {
    out.push_back({node, slot, std::move(*literal)});
    return;
  }
  // Looks at the expression's own body; an alias that leads to a slot read is not followed here.
  const auto read = slot_read_of(code_body(plan, binding.expr));
  if (!read) return;
  if (auto values = slot_literal_values(plan, *read, false)) {
    for (Value& v : *values) out.push_back({node, slot, std::move(v)});
  }
}

}  // namespace

// Entries come out in node order and, within a node, in binding order.
std::vector<LiteralLayoutStyle> collect_literal_layout_styles(const Plan& plan) {
  std::vector<LiteralLayoutStyle> out;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    BindingCursor cursor = node_bindings(plan, static_cast<uint32_t>(i));
    while (auto b = cursor.next_row()) {
      append_literal_layout_styles(plan, static_cast<uint32_t>(i), *b, out);
    }
  }
  return out;
}

std::vector<LiteralLayoutStyle> literal_layout_style_of_binding(const Plan& plan, uint32_t node,
                                                                const BindingRow& binding) {
  std::vector<LiteralLayoutStyle> out;
  if (!is_style_binding(binding)) return out;
  const Capability capability = style_capability(binding.key);
  // Besides the layout kind, the slot must belong to the literal set, a filter that
  // collect_literal_layout_styles does not apply. The short circuit means the slot is read only
  // for layout styles.
  if (capability.kind() != CapabilityKind::LayoutStyle ||
      !style_property_in_literal_set(capability.layout_slot())) {
    return out;
  }
  append_literal_layout_styles(plan, node, binding, out);
  return out;
}

uint64_t count_tab_panels(const Plan& plan) {
  uint64_t count = 0;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const uint32_t node = static_cast<uint32_t>(i);
    if (find_binding_text(plan, plan.nodes.at(i).bindings, prop_key::accessibilityRole) !=
        "tabpanel") {
      continue;
    }
    std::optional<uint32_t> current = node_parent(plan, node);
    for (size_t steps = 0; current && steps < plan.nodes.size(); ++steps) {
      const RowRange bindings = node_row_at(plan, *current).bindings;
      // The nearest ancestor with a navigationKey decides and the walk stops there, so a panel
      // counts at most once. If that ancestor lacks navigationBack, the panel is not counted, even
      // if one further up has both.
      if (has_property_binding(plan, bindings, prop_key::navigationKey)) {
        if (has_property_binding(plan, bindings, prop_key::navigationBack)) ++count;
        break;
      }
      current = node_parent(plan, *current);
    }
  }
  return count;
}

// Marks the given keys that are in use with 1 and adds a real count for tab panels. Keys that are
// not kept are absent from the map rather than 0.
std::map<std::string, uint64_t, std::less<>> count_plan_features(
    const Plan& plan, std::span<const std::string_view> keys,
    const std::function<uint8_t(uint16_t)>& support_level) {
  std::map<std::string, uint64_t, std::less<>> counts;
  for (std::string_view key : keys) {
    bool kept = lookup_capability_key(key).linked();
    // A property key that is not linked gets a second chance through the callback, which may be
    // empty and is tested for that.
    if (!kept && key.starts_with("prop.") && support_level) {
      // Drops the five characters of `prop.`, so `prop.href` is looked up as `href`.
      const std::string_view name = key.substr(5);
      for (const RegistryEntry& e : property_registry()) {
        if (e.name == name) {
          // A level of 255 drops the key and other levels keep it. The first registry entry with
          // the name settles the matter.
          kept = support_level(e.key) != 255;
          break;
        }
      }
    }
    if (kept) counts.emplace(std::string(key), 1);
  }
  // Assigned last and without a condition, so this entry exists even when the count is 0 and
  // replaces a 1 set by the loop.
  counts["navigation.tab-panel"] = count_tab_panels(plan);
  return counts;
}

bool node_has_named_property(const Plan& plan, uint32_t node, std::string_view name) {
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    if (is_property_binding(*b) && property_name(b->key) == name) return true;
  }
  return false;
}

}  // namespace telso
