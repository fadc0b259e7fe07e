/*
 * Turns numbered parts of a plan into dotted string keys such as style.opacity or
 * handlers.event.press, and turns such keys into Capability values. Name tables indexed by number
 * supply the words, and a flat key table supplies the answers. lookup_capability_key is the
 * general lookup, while the match_ functions answer small separate key sets and use not_linked to
 * mean no match. collect_plan_capabilities goes the other way: it walks the plan's tables and
 * counts in the caller's CapabilityCounts the keys they use, without looking up a single one. The
 * only state kept between calls is the style table that style_capability builds on first use.
 */
#include "plan/capability.h"

#include <array>

#include "plan/builtin_names.h"
#include "plan/element_kind.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

// One row of the key table. Several keys may share a capability, so the mapping can't be reversed:
// node.View, node.Control and node.Pressable are all node(0), and node.Head shares node(10) with
// the SVG shapes.
struct KeyEntry {
  // The whole key including its family prefix, compared exactly and with case. It views a string
  // literal, so the row owns nothing.
  std::string_view key;
  // Handed back by value from lookup_capability_key. The number inside is separate from the
  // position in the name tables: Image is element kind 2, yet its row holds node(12).
  Capability capability;
};

// Searched in order; keys are unique.
constexpr KeyEntry kKeys[] = {
    {"prop.text", Capability::prop(2, 0)},
    {"prop.imageSource", Capability::prop(6, 10)},
    {"prop.placeholder", Capability::prop(6, 12)},
    {"prop.accessibilityLabel", Capability::prop(6, 4)},
    {"prop.testId", Capability::prop(6, 0)},
    {"prop.href", Capability::prop(6, 11)},
    {"prop.value", Capability::prop(6, 5)},
    {"prop.accessibilityRole", Capability::prop(3, 0)},
    {"prop.accessibilityHeadingLevel", Capability::prop(4, 0)},
    {"prop.semanticTag", Capability::prop(6, 1)},
    {"prop.id", Capability::prop(6, 9)},
    {"prop.navigationKey", Capability::prop(6, 2)},
    {"prop.navigationBack", Capability::prop(6, 3)},
    {"prop.navigationScroll", Capability::prop(6, 8)},
    {"prop.navigationBar", Capability::prop(6, 7)},
    {"prop.type", Capability::of(CapabilityKind::PropType)},
    {"style.placeholder_color", Capability::of(CapabilityKind::PlaceholderColor)},
    {"style.z_index", Capability::paint_style(35)},
    {"style.background_color", Capability::paint_style(47)},
    {"style.opacity", Capability::paint_style(48)},
    {"style.border_radius_top_left", Capability::paint_style(49)},
    {"style.border_radius_top_right", Capability::paint_style(50)},
    {"style.border_radius_bottom_right", Capability::paint_style(51)},
    {"style.border_radius_bottom_left", Capability::paint_style(52)},
    {"style.border_color_top", Capability::paint_style(53)},
    {"style.border_color_right", Capability::paint_style(54)},
    {"style.border_color_bottom", Capability::paint_style(55)},
    {"style.border_color_left", Capability::paint_style(56)},
    {"style.box_shadow", Capability::paint_style(57)},
    {"style.caret_color", Capability::paint_style(58)},
    {"style.translate", Capability::paint_style(60)},
    {"style.scale", Capability::paint_style(61)},
    {"style.rotate", Capability::paint_style(62)},
    {"style.object_fit", Capability::paint_style(63)},
    {"style.transition", Capability::paint_style(76)},
    {"style.tint_color", Capability::paint_style(86)},
    {"style.fill", Capability::paint_style(97)},
    {"style.stroke", Capability::paint_style(98)},
    {"style.stroke_width", Capability::paint_style(99)},
    {"style.stroke_opacity", Capability::paint_style(106)},
    {"style.r", Capability::paint_style(110)},
    {"style.animation", Capability::paint_style(111)},
    {"style.transform_origin", Capability::paint_style(117)},
    {"style.filter", Capability::paint_style(133)},
    {"style.background_image", Capability::paint_style(141)},
    {"style.exit_animation", Capability::paint_style(142)},
    {"style.layout_transition", Capability::paint_style(143)},
    {"style.press_scale", Capability::paint_style(144)},
    {"style.accent_color", Capability::paint_style(145)},
    {"style.translate_z", Capability::paint_style(158)},
    {"style.symbol_rendering", Capability::paint_style(162)},
    {"style.symbol_palette", Capability::paint_style(163)},
    {"style.press_haptic", Capability::paint_style(166)},
    {"style.scroll_edge_effect", Capability::paint_style(168)},
    {"style.translate_percent", Capability::paint_style(179)},
    {"style.color_scheme", Capability::paint_style(192)},
    {"style.press_opacity", Capability::paint_style(212)},
    {"style.press_background_color", Capability::paint_style(213)},
    {"style.press_opacity_to", Capability::paint_style(215)},
    {"style.glass_tint", Capability::paint_style(234)},
    {"style.scroll_edge_effect_hidden", Capability::paint_style(255)},
    {"node.Control", Capability::node(0)},
    {"node.Pressable", Capability::node(0)},
    {"node.TextInput", Capability::node(2)},
    {"node.Text", Capability::node(1)},
    {"node.ScrollView", Capability::node(6)},
    {"node.Image", Capability::node(12)},
    {"node.Canvas", Capability::node(24)},
    {"node.WebView", Capability::node(23)},
    {"node.Video", Capability::node(25)},
    {"node.NativeView", Capability::node(26)},
    {"node.Svg", Capability::node(14)},
    {"node.SvgCircle", Capability::node(10)},
    {"node.SvgEllipse", Capability::node(10)},
    {"node.SvgGroup", Capability::node(10)},
    {"node.SvgLine", Capability::node(10)},
    {"node.SvgPath", Capability::node(10)},
    {"node.SvgPolygon", Capability::node(10)},
    {"node.SvgPolyline", Capability::node(10)},
    {"node.SvgRect", Capability::node(10)},
    {"node.View", Capability::node(0)},
    {"node.Head", Capability::node(10)},
    {"style.width", Capability::layout_style(1)},
    {"style.height", Capability::layout_style(2)},
    {"style.text_color", Capability::layout_style(3)},
    {"style.font_size", Capability::layout_style(4)},
    {"style.direction", Capability::layout_style(5)},
    {"style.display", Capability::layout_style(6)},
    {"style.flex_direction", Capability::layout_style(7)},
    {"style.align_items", Capability::layout_style(8)},
    {"style.box_sizing", Capability::layout_style(12)},
    {"style.flex_shrink", Capability::layout_style(13)},
    {"style.position_type", Capability::layout_style(14)},
    {"style.text_align", Capability::layout_style(15)},
    {"style.font_weight", Capability::layout_style(16)},
    {"style.appearance", Capability::layout_style(17)},
    {"prop.fontShorthand", Capability::layout_style(18)},
    {"style.top", Capability::layout_style(19)},
    {"style.right", Capability::layout_style(20)},
    {"style.bottom", Capability::layout_style(21)},
    {"style.left", Capability::layout_style(22)},
    {"style.flex_wrap", Capability::layout_style(23)},
    {"style.row_gap", Capability::layout_style(24)},
    {"style.column_gap", Capability::layout_style(25)},
    {"style.justify_content", Capability::layout_style(26)},
    {"style.align_content", Capability::layout_style(27)},
    {"style.padding_top", Capability::layout_style(28)},
    {"style.padding_right", Capability::layout_style(29)},
    {"style.padding_bottom", Capability::layout_style(30)},
    {"style.padding_left", Capability::layout_style(31)},
    {"style.min_width", Capability::layout_style(32)},
    {"style.min_height", Capability::layout_style(33)},
    {"style.max_width", Capability::layout_style(34)},
    {"style.max_height", Capability::layout_style(35)},
    {"style.border_width_top", Capability::layout_style(36)},
    {"style.border_width_right", Capability::layout_style(37)},
    {"style.border_width_bottom", Capability::layout_style(38)},
    {"style.border_width_left", Capability::layout_style(39)},
    {"style.border_style_top", Capability::layout_style(40)},
    {"style.border_style_right", Capability::layout_style(41)},
    {"style.border_style_bottom", Capability::layout_style(42)},
    {"style.border_style_left", Capability::layout_style(43)},
    {"style.align_self", Capability::layout_style(44)},
    {"style.overflow_x", Capability::layout_style(45)},
    {"style.overflow_y", Capability::layout_style(46)},
    {"style.flex_grow", Capability::layout_style(47)},
    {"style.flex_basis", Capability::layout_style(48)},
    {"style.margin_top", Capability::layout_style(49)},
    {"style.margin_right", Capability::layout_style(50)},
    {"style.margin_bottom", Capability::layout_style(51)},
    {"style.margin_left", Capability::layout_style(52)},
    {"style.line_height", Capability::layout_style(53)},
    {"style.font_style", Capability::layout_style(54)},
    {"style.font_variant_numeric", Capability::layout_style(55)},
    {"style.font_family", Capability::layout_style(56)},
    {"style.grid_template_columns", Capability::layout_style(57)},
    {"style.letter_spacing", Capability::layout_style(58)},
    {"style.line_clamp", Capability::layout_style(59)},
    {"style.white_space", Capability::layout_style(60)},
    {"style.text_overflow", Capability::layout_style(61)},
    {"style.text_decoration_line", Capability::layout_style(62)},
    {"style.pointer_events", Capability::layout_style(63)},
    {"style.scroll_snap_type", Capability::layout_style(65)},
    {"style.scroll_snap_align", Capability::layout_style(66)},
    {"style.aspect_ratio", Capability::layout_style(67)},
    {"style.overflow_wrap", Capability::layout_style(68)},
    {"style.hyphens", Capability::layout_style(69)},
    {"style.text_wrap_style", Capability::layout_style(70)},
    {"style.text_transform", Capability::layout_style(71)},
    {"style.grid_column", Capability::layout_style(72)},
    {"style.grid_row", Capability::layout_style(73)},
    {"style.safe_area", Capability::layout_style(74)},
    {"style.scrollbar_width", Capability::layout_style(75)},
    {"style.scroll_padding_top", Capability::layout_style(76)},
    {"style.scroll_padding_right", Capability::layout_style(77)},
    {"style.scroll_padding_bottom", Capability::layout_style(78)},
    {"style.scroll_padding_left", Capability::layout_style(79)},
    {"style.scroll_margin_top", Capability::layout_style(80)},
    {"style.scroll_margin_right", Capability::layout_style(81)},
    {"style.scroll_margin_bottom", Capability::layout_style(82)},
    {"style.scroll_margin_left", Capability::layout_style(83)},
    {"style.justify_items", Capability::layout_style(84)},
    {"style.text_box_trim", Capability::layout_style(85)},
    {"style.text_box_edge", Capability::layout_style(86)},
    {"style.field_sizing", Capability::layout_style(87)},
    {"style-binding.implied", Capability::of(CapabilityKind::Core)},
    {"header.router", Capability::of(CapabilityKind::Core)},
    {"table.routes", Capability::of(CapabilityKind::Core)},
    {"table.query_params", Capability::of(CapabilityKind::Core)},
    {"table.theme", Capability::of(CapabilityKind::Core)},
    {"header.app_id", Capability::of(CapabilityKind::Core)},
    {"header.surface", Capability::of(CapabilityKind::Core)},
    {"header.snapshot_entry", Capability::of(CapabilityKind::Core)},
    {"header.snapshot_refresh", Capability::of(CapabilityKind::Core)},
    {"table.activity_slots", Capability::of(CapabilityKind::Core)},
    {"table.surfaces", Capability::of(CapabilityKind::Core)},
    {"table.surface_args", Capability::of(CapabilityKind::Core)},
    {"surfaces.mode.named", Capability::of(CapabilityKind::Core)},
    {"surfaces.mode.positional", Capability::of(CapabilityKind::Core)},
    {"nodes.surface", Capability::of(CapabilityKind::Core)},
    {"pool.strings", Capability::of(CapabilityKind::Core)},
    {"pool.code", Capability::of(CapabilityKind::Core)},
    {"pool.data", Capability::of(CapabilityKind::Core)},
    {"table.sources", Capability::of(CapabilityKind::Core)},
    {"table.source_params", Capability::of(CapabilityKind::Core)},
    {"table.resources", Capability::of(CapabilityKind::Core)},
    {"resources.args", Capability::of(CapabilityKind::Core)},
    {"resources.context", Capability::of(CapabilityKind::Core)},
    {"resources.gate", Capability::of(CapabilityKind::Core)},
    {"resources.placeholder_value", Capability::of(CapabilityKind::Core)},
    {"resources.initial", Capability::of(CapabilityKind::Core)},
    {"resources.initial_args", Capability::of(CapabilityKind::Core)},
    {"resources.reader", Capability::of(CapabilityKind::Core)},
    {"resources.keep", Capability::of(CapabilityKind::Core)},
    {"resource.sources", Capability::of(CapabilityKind::Core)},
    {"completion.sources", Capability::of(CapabilityKind::Core)},
    {"completion.fetches", Capability::of(CapabilityKind::Core)},
    {"resource.fetches", Capability::of(CapabilityKind::Core)},
    {"table.fetches", Capability::of(CapabilityKind::Core)},
    {"table.fetch_parts", Capability::of(CapabilityKind::Core)},
    {"fetches.params", Capability::of(CapabilityKind::Core)},
    {"fetches.headers", Capability::of(CapabilityKind::Core)},
    {"fetches.method", Capability::of(CapabilityKind::Core)},
    {"fetches.body", Capability::of(CapabilityKind::Core)},
    {"fetches.pointer", Capability::of(CapabilityKind::Core)},
    {"fetches.document", Capability::of(CapabilityKind::Core)},
    {"send.fetches", Capability::of(CapabilityKind::Core)},
    {"table.mutations", Capability::of(CapabilityKind::Core)},
    {"mutations.mode.newest", Capability::of(CapabilityKind::Core)},
    {"mutations.mode.queue", Capability::of(CapabilityKind::Core)},
    {"mutations.mode.parallel", Capability::of(CapabilityKind::Core)},
    {"mutations.refreshes", Capability::of(CapabilityKind::Core)},
    {"table.mutation_refreshes", Capability::of(CapabilityKind::Core)},
    {"table.faces", Capability::of(CapabilityKind::Core)},
    {"table.families", Capability::of(CapabilityKind::Core)},
    {"table.stacks", Capability::of(CapabilityKind::Core)},
    {"table.stack_members", Capability::of(CapabilityKind::Core)},
    {"table.arms", Capability::of(CapabilityKind::Core)},
    {"table.regions", Capability::of(CapabilityKind::Core)},
    {"table.component_defs", Capability::of(CapabilityKind::Core)},
    {"table.component_uses", Capability::of(CapabilityKind::Core)},
    {"table.component_def_frames", Capability::of(CapabilityKind::Core)},
    {"table.component_use_actions", Capability::of(CapabilityKind::Core)},
    {"table.component_use_frames", Capability::of(CapabilityKind::Core)},
    {"table.component_slots", Capability::of(CapabilityKind::Core)},
    {"table.nodes", Capability::of(CapabilityKind::Core)},
    {"table.bindings", Capability::of(CapabilityKind::Core)},
    {"table.types", Capability::of(CapabilityKind::Core)},
    {"table.list_maxima", Capability::of(CapabilityKind::Core)},
    {"table.fields", Capability::of(CapabilityKind::Core)},
    {"table.slots", Capability::of(CapabilityKind::Core)},
    {"slots.late", Capability::of(CapabilityKind::Core)},
    {"slots.persist", Capability::of(CapabilityKind::Core)},
    {"table.derives", Capability::of(CapabilityKind::Core)},
    {"table.actions", Capability::of(CapabilityKind::Core)},
    {"table.handlers", Capability::of(CapabilityKind::Core)},
    {"table.args", Capability::of(CapabilityKind::Core)},
    {"table.hatches", Capability::of(CapabilityKind::Core)},
    {"table.icons", Capability::of(CapabilityKind::Core)},
    {"table.keyframes", Capability::of(CapabilityKind::Core)},
    {"table.params", Capability::of(CapabilityKind::Core)},
    {"table.writes", Capability::of(CapabilityKind::Core)},
    {"table.timers", Capability::of(CapabilityKind::Core)},
    {"table.modules", Capability::of(CapabilityKind::Core)},
    {"modules.live", Capability::of(CapabilityKind::Core)},
    {"modules.request", Capability::of(CapabilityKind::Core)},
    {"modules.substitute", Capability::of(CapabilityKind::Core)},
    {"resource.modules.live", Capability::of(CapabilityKind::Core)},
    {"completion.modules.live", Capability::of(CapabilityKind::Core)},
    {"completion.timers.interval_ms", Capability::of(CapabilityKind::Core)},
    {"timers.interval_ms", Capability::of(CapabilityKind::Core)},
    {"completion.timers.frame", Capability::of(CapabilityKind::Core)},
    {"timers.frame", Capability::of(CapabilityKind::Core)},
    {"completion.timers.change", Capability::of(CapabilityKind::Core)},
    {"timers.change", Capability::of(CapabilityKind::Core)},
    {"timers.once", Capability::of(CapabilityKind::Core)},
    {"timers.gated", Capability::of(CapabilityKind::Core)},
    {"timers.gate", Capability::of(CapabilityKind::Core)},
    {"timers.keyed", Capability::of(CapabilityKind::Core)},
    {"timers.key", Capability::of(CapabilityKind::Core)},
    {"table.views", Capability::of(CapabilityKind::Core)},
    {"style.resize", Capability::of(CapabilityKind::Core)},
    {"style.rotate_axis", Capability::of(CapabilityKind::Core)},
    {"layout.positioned-paint-order", Capability::of(CapabilityKind::Core)},
    {"style.stroke_linecap", Capability::of(CapabilityKind::Core)},
    {"style.stroke_linejoin", Capability::of(CapabilityKind::Core)},
    {"style.stroke_dasharray", Capability::of(CapabilityKind::Core)},
    {"style.stroke_dashoffset", Capability::of(CapabilityKind::Core)},
    {"style.stroke_miterlimit", Capability::of(CapabilityKind::Core)},
    {"style.fill_rule", Capability::of(CapabilityKind::Core)},
    {"style.clip_rule", Capability::of(CapabilityKind::Core)},
    {"style.fill_opacity", Capability::of(CapabilityKind::Core)},
    {"style.cx", Capability::of(CapabilityKind::Core)},
    {"style.cy", Capability::of(CapabilityKind::Core)},
    {"style.rx", Capability::of(CapabilityKind::Core)},
    {"style.ry", Capability::of(CapabilityKind::Core)},
    {"style.x", Capability::of(CapabilityKind::Core)},
    {"style.y", Capability::of(CapabilityKind::Core)},
    {"style.cursor", Capability::of(CapabilityKind::Core)},
    {"style.corner_shape", Capability::of(CapabilityKind::Core)},
    {"style.position_area", Capability::of(CapabilityKind::Core)},
    {"style.touch_action", Capability::of(CapabilityKind::Core)},
    {"style.hit_slop_top", Capability::of(CapabilityKind::Core)},
    {"style.hit_slop_right", Capability::of(CapabilityKind::Core)},
    {"style.hit_slop_bottom", Capability::of(CapabilityKind::Core)},
    {"style.hit_slop_left", Capability::of(CapabilityKind::Core)},
    {"routes.pattern.root", Capability::of(CapabilityKind::Core)},
    {"routes.pattern.parameter", Capability::of(CapabilityKind::Core)},
    {"routes.pattern.literal", Capability::of(CapabilityKind::Core)},
    {"routes.tab", Capability::of(CapabilityKind::Core)},
    {"routes.notfound", Capability::of(CapabilityKind::Core)},
    {"routes.parent", Capability::of(CapabilityKind::Core)},
    {"routes.activate.inferred", Capability::of(CapabilityKind::Core)},
    {"routes.paint.settled", Capability::of(CapabilityKind::Core)},
    {"resources.each", Capability::of(CapabilityKind::Core)},
    {"routes.render.client", Capability::of(CapabilityKind::Core)},
    {"routes.render.build", Capability::of(CapabilityKind::Core)},
    {"routes.render.request", Capability::of(CapabilityKind::Core)},
    {"routes.pages", Capability::of(CapabilityKind::Core)},
    {"routes.pages_args", Capability::of(CapabilityKind::Core)},
    {"routes.presentation.push", Capability::of(CapabilityKind::Core)},
    {"routes.presentation.sheet", Capability::of(CapabilityKind::Core)},
    {"routes.presentation.full-screen", Capability::of(CapabilityKind::Core)},
    {"routes.presentation.modal-on-compact", Capability::of(CapabilityKind::Core)},
    {"table.route_params", Capability::of(CapabilityKind::Core)},
    {"table.redirects", Capability::of(CapabilityKind::Core)},
    {"table.route_guards", Capability::of(CapabilityKind::Core)},
    {"table.route_splits", Capability::of(CapabilityKind::Core)},
    {"table.route_windows", Capability::of(CapabilityKind::Core)},
    {"table.route_inspectors", Capability::of(CapabilityKind::Core)},
    {"command.openWindow", Capability::of(CapabilityKind::Core)},
    {"route_params.kind.text", Capability::of(CapabilityKind::Core)},
    {"route_params.kind.safe-uint", Capability::of(CapabilityKind::Core)},
    {"route_params.kind.safe-int", Capability::of(CapabilityKind::Core)},
    {"route_params.kind.bool", Capability::of(CapabilityKind::Core)},
    {"route_params.kind.enum", Capability::of(CapabilityKind::Core)},
    {"regions.kind.when", Capability::of(CapabilityKind::Core)},
    {"regions.kind.each", Capability::of(CapabilityKind::Core)},
    {"regions.kind.match", Capability::of(CapabilityKind::Core)},
    {"slots.owner", Capability::of(CapabilityKind::Core)},
    {"nodes.arm", Capability::of(CapabilityKind::Core)},
    {"handlers.event.press", Capability::of(CapabilityKind::Core)},
    {"handlers.event.navigate", Capability::of(CapabilityKind::Core)},
    {"routes.navigation-effect", Capability::of(CapabilityKind::Core)},
    {"handlers.event.input", Capability::of(CapabilityKind::Core)},
    {"handlers.event.change", Capability::of(CapabilityKind::Core)},
    {"handlers.event.submit", Capability::of(CapabilityKind::Core)},
    {"handlers.event.close", Capability::of(CapabilityKind::Core)},
    {"handlers.event.cancel", Capability::of(CapabilityKind::Core)},
    {"handlers.event.focus", Capability::of(CapabilityKind::Core)},
    {"handlers.event.blur", Capability::of(CapabilityKind::Core)},
    {"handlers.event.focusin", Capability::of(CapabilityKind::Core)},
    {"handlers.event.focusout", Capability::of(CapabilityKind::Core)},
    {"handlers.event.key", Capability::of(CapabilityKind::Core)},
    {"handlers.event.keycapture", Capability::of(CapabilityKind::Core)},
    {"handlers.event.keyup", Capability::of(CapabilityKind::Core)},
    {"handlers.event.scroll", Capability::of(CapabilityKind::Core)},
    {"handlers.event.scrollend", Capability::of(CapabilityKind::Core)},
    {"handlers.event.refresh", Capability::of(CapabilityKind::Core)},
    {"handlers.event.hover", Capability::of(CapabilityKind::Core)},
    {"handlers.event.contextmenu", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dragstart", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dragend", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dragenter", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dragover", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dragleave", Capability::of(CapabilityKind::Core)},
    {"handlers.event.drop", Capability::of(CapabilityKind::Core)},
    {"handlers.event.load", Capability::of(CapabilityKind::Core)},
    {"handlers.event.message", Capability::of(CapabilityKind::Core)},
    {"handlers.event.heightrelease", Capability::of(CapabilityKind::Core)},
    {"handlers.event.detentrelease", Capability::of(CapabilityKind::Core)},
    {"handlers.event.swipeleft", Capability::of(CapabilityKind::Core)},
    {"handlers.event.swiperight", Capability::of(CapabilityKind::Core)},
    {"handlers.event.transformrelease", Capability::of(CapabilityKind::Core)},
    {"handlers.event.transformgeometry", Capability::of(CapabilityKind::Core)},
    {"handlers.event.dblclick", Capability::of(CapabilityKind::Core)},
    {"handlers.event.longpress", Capability::of(CapabilityKind::Core)},
    {"handlers.event.keyboardgeometrychange", Capability::of(CapabilityKind::Core)},
    {"handlers.event.panrelease", Capability::of(CapabilityKind::Core)},
    {"command.showModal", Capability::of(CapabilityKind::Core)},
    {"command.close", Capability::of(CapabilityKind::Core)},
    {"command.focus", Capability::of(CapabilityKind::Core)},
    {"command.blur", Capability::of(CapabilityKind::Core)},
    {"command.preventDefault", Capability::of(CapabilityKind::Core)},
    {"command.haptic", Capability::of(CapabilityKind::Core)},
    {"command.reload", Capability::of(CapabilityKind::Core)},
    {"command.setScheme", Capability::of(CapabilityKind::Core)},
    {"command.deliveryActivate", Capability::of(CapabilityKind::Core)},
    {"command.postMessage", Capability::of(CapabilityKind::Core)},
};
// The array takes its size from its initializer, so a row lost or added by accident would still
// compile without this check. Change the number together with the rows. It can't notice a
// duplicate key, and in that case the earlier row would win.
static_assert(std::size(kKeys) == 369);

// Position is the type kind number, so 0 is number and 6 is record. Reordering would rename the
// kinds that collect_plan_capabilities reports. lookup_capability_key also scans this list, so a
// name added here is at once accepted as a core types.kind. key.
constexpr std::string_view kTypeKindNames[] = {"number", "bool", "string", "unit",
                                               "option", "list", "record"};

// Position is the event number stored in a handler row, so new names belong at the end: inserting
// one in the middle would shift the numbers after it. Being listed here only gives an event a
// name. Whether its key is linked is decided by the key tables; wheel, for example, has no
// handlers.event.wheel row above.
constexpr std::string_view kEventNames[] = {
    "press",
    "change",
    "hover",
    "focus",
    "blur",
    "key",
    "submit",
    "load",
    "message",
    "contextmenu",
    "dblclick",
    "swiperight",
    "scroll",
    "navigate",
    "heightrelease",
    "transformgeometry",
    "transformrelease",
    "reorderdrop",
    "reachstart",
    "reachend",
    "loadedmetadata",
    "durationchange",
    "timeupdate",
    "play",
    "playing",
    "pause",
    "ended",
    "waiting",
    "seeking",
    "seeked",
    "ratechange",
    "volumechange",
    "error",
    "canplay",
    "pan",
    "select",
    "refresh",
    "input",
    "cancel",
    "panrelease",
    "pointerdown",
    "pointerup",
    "pointermove",
    "copy",
    "cut",
    "paste",
    "selectionchange",
    "beforeunload",
    "wheel",
    "drop",
    "resize",
    "seekbackward",
    "seekforward",
    "seekto",
    "previoustrack",
    "nexttrack",
    "stop",
    "fullscreenchange",
    "keyup",
    "keycapture",
    "intersect",
    "focusin",
    "focusout",
    "close",
    "toggle",
    "scrollend",
    "beforeinput",
    "midimessage",
    "dragenter",
    "dragleave",
    "currententrychange",
    "navigatesuccess",
    "navigateerror",
    "atompress",
    "newwindow",
    "download",
    "capture",
    "userpromptopened",
    "enterpictureinpicture",
    "leavepictureinpicture",
    "pictureinpictureerror",
    "historyswipe",
    "swipeleft",
    "scrolldragstart",
    "scrolldragend",
    "detentrelease",
    "longpress",
    "keyboardgeometrychange",
    "dragstart",
    "dragend",
    "dragover",
    "pancancel",
};
// Pins the count, so valid event numbers are 0 to 91. It catches a missing or extra name but not
// two names that were swapped.
static_assert(std::size(kEventNames) == 92);

// Position is the element kind number: 0 is View, 4 is List and 37 is SvgFe. The spelling matters
// as well, because element_kind_key puts node. in front of it and the result has to equal a key in
// the tables letter for letter.
constexpr std::string_view kElementKindNames[] = {
    "View",
    "Text",
    "Image",
    "ScrollView",
    "List",
    "TextInput",
    "Pressable",
    "Svg",
    "Control",
    "NativeView",
    "Canvas",
    "WebView",
    "Video",
    "Head",
    "SvgGroup",
    "SvgPath",
    "SvgPolyline",
    "SvgPolygon",
    "SvgCircle",
    "SvgLine",
    "SvgRect",
    "SvgEllipse",
    "SvgViewport",
    "SvgDefs",
    "SvgLinearGradient",
    "SvgRadialGradient",
    "SvgStop",
    "SvgUse",
    "SvgSymbol",
    "SvgClipPath",
    "SvgText",
    "SvgTSpan",
    "SvgMarker",
    "SvgMask",
    "SvgPattern",
    "SvgForeignObject",
    "SvgFilter",
    "SvgFe",
};
// element_kind_name checks its argument against kElementKindCount and not against the array's own
// size, so the two must agree or the index could run past the end.
static_assert(std::size(kElementKindNames) == kElementKindCount);

}  // namespace

// Gives the bare name without the node. prefix, or nullopt for a number outside the table. The
// view points at a literal and stays valid for the whole run.
std::optional<std::string_view> element_kind_name(uint16_t kind) {
  if (kind >= kElementKindCount) return std::nullopt;
  return kElementKindNames[kind];
}

// Same contract as element_kind_name, for type kinds: 0 to 6 have names and 7 upwards gives
// nullopt, which collect_plan_capabilities turns into the word unknown.
std::optional<std::string_view> type_kind_name(uint8_t kind) {
  if (kind >= std::size(kTypeKindNames)) return std::nullopt;
  return kTypeKindNames[kind];
}

// Numbers 92 to 255 fit in the uint8_t but have no name and give nullopt, so a caller has to
// handle the empty case before using the result.
std::optional<std::string_view> handler_event_name(uint8_t event) {
  if (event >= std::size(kEventNames)) return std::nullopt;
  return kEventNames[event];
}

// Linked is the default answer and the list holds the exceptions. There is no range check: an id
// of 63 or more would come back as Builtin, so callers must stay below kBuiltinCount, as the loop
// in lookup_capability_key does.
Capability builtin_capability(uint8_t id) {
  // `t`, `map`, `filter`, the three hit-testing builtins, `rangeFrame` and
  // `sharedFiles` are not linked into this build.
  for (uint8_t unlinked : {25, 26, 27, 42, 43, 44, 59, 60}) {
    // Ids 26, 27, 42, 43, 44, 59 and 60 repeat values of the Builtin enum, and 25 has no
    // enumerator there. If builtins are renumbered, this list has to move with them.
    if (id == unlinked) return Capability::not_linked();
  }
  return Capability::of(CapabilityKind::Builtin);
}

// Resolves a key in stages: builtins by name, then slots.init, then type kinds, then the table.
// The result is not_linked when no stage knows the key, so a misspelled key and an unsupported
// feature look the same to the caller. Matching is exact, with no trimming or case folding.
Capability lookup_capability_key(std::string_view key) {
  constexpr std::string_view kStdlib = "stdlib.";
  constexpr std::string_view kTypeKind = "types.kind.";
  // For the 7-character prefix the size test reads as longer than 6, so a key that is just the
  // prefix gets in with an empty rest. The substr below can't throw, because its start is at most
  // the key's length.
  if (key.size() > kStdlib.size() - 1 && key.starts_with(kStdlib)) {
    const std::string_view rest = key.substr(kStdlib.size());
    // Compares against the builtins one by one, since there is no index from name to id. The loop
    // bound also keeps the argument inside the range that builtin_name and builtin_capability
    // require.
    for (uint8_t id = 0; id < kBuiltinCount; ++id) {
      if (builtin_name(id) == rest) return builtin_capability(id);
    }
    // A stdlib. key is settled here and never reaches the table, so adding a stdlib. row to kKeys
    // would have no effect.
    return Capability::not_linked();
  }
  // This key has no row in kKeys, so without this line the slots.init that
  // collect_plan_capabilities counts would resolve to not_linked.
  if (key == "slots.init") return Capability::of(CapabilityKind::Core);
  // Unlike the stdlib. branch, this one has no return for a failed match. A key such as
  // types.kind.unknown goes on to the table, finds no row there and ends as not_linked.
  if (key.size() > kTypeKind.size() - 1 && key.starts_with(kTypeKind)) {
    const std::string_view rest = key.substr(kTypeKind.size());
    for (std::string_view name : kTypeKindNames) {
      if (name == rest) return Capability::of(CapabilityKind::Core);
    }
  }
  for (const KeyEntry& entry : kKeys) {
    // Comparing sizes first rejects most rows without looking at their characters. The equality
    // test alone would give the same result.
    if (entry.key.size() == key.size() && entry.key == key) return entry.capability;
  }
  return Capability::not_linked();
}

// Maps a style id to its capability through a table of 256 entries, so the linear key search runs
// once per registry entry and not on each call. Ids of 256 and above give not_linked.
Capability style_capability(uint16_t style_id) {
  // The lambda runs on the first call only, and C++ makes the initialization of a local static
  // thread-safe. Later calls just read the table, so changes to the registry after that first call
  // would not be seen.
  static const std::array<Capability, 256> kByStyle = [] {
    std::array<Capability, 256> table;
    // The registry's numeric key picks the slot and its name picks the answer. An entry named
    // opacity becomes style.opacity and gets paint_style(48), while a name without a row in kKeys
    // gets not_linked. Slots that no registry entry fills keep a default-constructed Capability.
    for (const RegistryEntry& entry : style_registry()) {
      // The index is unchecked, so registry keys must stay below 256. The joined string is a
      // temporary that lives until the end of this statement, which is long enough because
      // lookup_capability_key only compares the key.
      table[entry.key] = lookup_capability_key("style." + std::string(entry.name));
    }
    return table;
  }();
  // The bounds check is needed because style_id is 16 bits wide and can go up to 65535, far past
  // the table's last index of 255.
  return style_id < kByStyle.size() ? kByStyle[style_id] : Capability::not_linked();
}

// Answers for a handful of style keys separately from the main table. Two differ from it:
// style.opacity is layout_style(64) here but paint_style(48) there, and style.overflow_wrap is
// Core here but layout_style(68) there. The other three repeat the table's values, so a change to
// one of those has to be made in both places.
Capability match_style_capability_override(std::string_view key) {
  if (key == "style.opacity") return Capability::layout_style(64);
  if (key == "style.white_space") return Capability::layout_style(60);
  if (key == "style.text_overflow") return Capability::layout_style(61);
  if (key == "style.text_decoration_line") return Capability::layout_style(62);
  if (key == "style.overflow_wrap") return Capability::of(CapabilityKind::Core);
  // Means that there is no override, not that the style is unsupported: style.width ends here
  // although the main table links it.
  return Capability::not_linked();
}

// Covers the style overrides plus some keys that the main table answers differently or lacks. It
// doesn't fall back to lookup_capability_key, so a not_linked result only says that this set has
// no answer.
Capability match_extra_capability_key(std::string_view key) {
  // An override counts as found when it is linked, which works because the override function
  // returns a linked value for the keys it knows. An override that was meant to be not_linked
  // could not be told apart from a miss here.
  if (Capability c = match_style_capability_override(key); c.linked()) return c;
  // Gives node(0), the capability the main table uses for node.View, where the table itself has
  // node(12) for this key.
  if (key == "node.Image") return Capability::node(0);
  if (key == "prop.imageSource") return Capability::prop(kPropGroupNamed, 10);
  // Of these keys only layout.positioned-paint-order also has a row in the main table. The others
  // would be not_linked if lookup_capability_key alone were asked.
  for (std::string_view core :
       {"command.openURL", "value.prop.href", "command.scrollBy", "command.scrollIntoView",
        "layout.image-paint-order", "layout.positioned-paint-order"}) {
    if (key == core) return Capability::of(CapabilityKind::Core);
  }
  return Capability::not_linked();
}

// A further set that stands apart from the main table: none of its keys has a row there. As in
// match_extra_capability_key, not_linked means no match in this set.
Capability match_capability_key(std::string_view key) {
  // Lists get node(6), the same capability the main table gives node.ScrollView.
  if (key == "node.List") return Capability::node(6);
  // The three handler keys are what collect_plan_capabilities produces for events 17 to 19, so
  // handler rows with those events resolve here and not through lookup_capability_key.
  // command.scrollIntoView is accepted by match_extra_capability_key too.
  for (std::string_view core :
       {"prop.virtualized", "prop.reachMargin", "prop.initialItemCount", "command.scrollIntoView",
        "handlers.event.reachend", "handlers.event.reachstart", "handlers.event.reorderdrop"}) {
    if (key == core) return Capability::of(CapabilityKind::Core);
  }
  return Capability::not_linked();
}

// Builds the key for an element kind: 4 gives node.List. The result is an owned string, because
// the joined text exists nowhere else.
std::string element_kind_key(uint16_t kind) {
  if (auto name = element_kind_name(kind)) return "node." + std::string(*name);
  // The number stays in the key, so different unknown kinds remain distinct: 38 gives
  // node.unknown-38 and 40 gives node.unknown-40. No table has such a key, so looking one up gives
  // not_linked.
  return "node.unknown-" + std::to_string(kind);
}

// Returns true at the first key that calls for code, so later keys are not looked at. Only the
// opcode and prop families can do so. An empty list, or one holding just node.View and prop.text,
// gives false.
bool keys_need_code(std::span<const std::string_view> keys,
                    const std::function<bool(std::string_view)>& opcode_test) {
  for (std::string_view key : keys) {
    // Splits at the first dot only, so the rest may contain more dots. For value.prop.href the
    // head is value, which means the key is not treated as a prop.
    const size_t dot = key.find('.');
    // A key without a dot has no family and is skipped. Without this check, dot + 1 would wrap
    // round to 0 and the whole key would be taken as its own rest.
    if (dot == std::string_view::npos) continue;
    const std::string_view head = key.substr(0, dot);
    const std::string_view rest = key.substr(dot + 1);
    if (head == "opcode") {
      // Number, Return and Str are ruled out before the callback runs, so opcode_test is never
      // asked about them. For other opcodes its answer decides, and a false simply moves on to the
      // next key.
      if (rest != "Number" && rest != "Return" && rest != "Str" && opcode_test(rest)) return true;
    } else if (head == "prop") {
      // Any prop other than text is enough by itself, without asking opcode_test: prop.href makes
      // the whole answer true.
      if (rest != "text") return true;
    }
  }
  return false;
}

namespace {

// Thin writer over the caller's counts. It holds no tallies of its own, so it can be dropped at
// any point without a final step to store results.
class KeyCounter {
 public:
  explicit KeyCounter(CapabilityCounts& context) : context_(context) {}

  // Adds one to the key's count, starting at 1 when the key is new. The map gets its own
  // std::string, so the caller's view only needs to live for the duration of the call.
  void add(std::string_view key) {
    auto it = context_.counts.find(key);
    if (it == context_.counts.end()) {
      context_.counts.emplace(std::string(key), 1);
    } else {
      ++it->second;
    }
  }
  // The key argument is evaluated even when the condition is false. That costs nothing for
  // literals, but a key that has to be built, like timers.wait., is better placed behind a plain
  // if.
  void add_if(bool condition, std::string_view key) {
    if (condition) add(key);
  }
  // Builds prefix plus suffix in one allocation at most, thanks to the reserve. The local string
  // dies on return, which is fine because add copies a key that it has to keep.
  void add_joined(std::string_view prefix, std::string_view suffix) {
    std::string key;
    key.reserve(prefix.size() + suffix.size());
    key.append(prefix).append(suffix);
    add(key);
  }

 private:
  // A reference, so the CapabilityCounts must outlive this object and counts already in it are
  // added to, not replaced.
  CapabilityCounts& context_;
};

// N is deduced from the array, so the bounds check follows the list when a name is added. With
// three names, mode 2 gives the last one and mode 3 gives unknown, which keeps a bad number in the
// plan from reading past the array.
template <size_t N>
std::string_view mode_name(const std::string_view (&names)[N], uint8_t mode) {
  return mode < N ? names[mode] : std::string_view("unknown");
}

}  // namespace

// Counts the rows that use a feature, not whether it is supported. Some keys it can produce, such
// as mutations.then or routes.render.cached, have no row in kKeys, and lookup_capability_key
// answers not_linked for them. Counts are never cleared here, so running it for two plans with the
// same context gives their sum.
void collect_plan_capabilities(const Plan& plan, CapabilityCounts& context) {
  KeyCounter keys(context);
  for (const TypeRow& row : plan.types) {
    // Kind 4 is counted as types.kind.option. A kind above 6 is counted as types.kind.unknown, so
    // a bad row still shows up in the counts.
    keys.add_joined("types.kind.", type_kind_name(row.kind).value_or("unknown"));
  }
  for (const SlotRow& row : plan.slots) {
    // A zero length stands for no initializer, so the key counts only the slots that have one. A
    // slot with none of the four features adds nothing at all.
    keys.add_if(row.init.length != 0, "slots.init");
    keys.add_if(row.owner.has_value(), "slots.owner");
    keys.add_if(row.late, "slots.late");
    keys.add_if(row.persist, "slots.persist");
  }
  // Presence is read in the way the field stores it: a count for ranges, a length for code or
  // data, has_value for optionals and the bare flag for booleans. One row can add several keys,
  // but each of them at most once, so a count is a number of resources and not of arguments.
  for (const ResourceRow& row : plan.resources) {
    keys.add_if(row.args.count != 0, "resources.args");
    keys.add_if(row.context != 0, "resources.context");
    keys.add_if(row.initial.length != 0, "resources.initial");
    keys.add_if(row.initial_args.length != 0, "resources.initial_args");
    keys.add_if(row.placeholder.has_value(), "resources.placeholder");
    keys.add_if(row.placeholder_value.length != 0, "resources.placeholder_value");
    keys.add_if(row.each.count != 0, "resources.each");
    keys.add_if(row.gate.count != 0, "resources.gate");
    keys.add_if(row.reader, "resources.reader");
    keys.add_if(row.transient, "resources.transient");
    keys.add_if(row.keep, "resources.keep");
  }
  // Indexed by the row's mode number, so the order is part of the plan format: 0 is newest, 1 is
  // queue and 2 is parallel.
  static constexpr std::string_view kMutationModes[] = {"newest", "queue", "parallel"};
  for (const MutationRow& row : plan.mutations) {
    keys.add_if(row.refreshes.count != 0, "mutations.refreshes");
    keys.add_if(row.then.has_value(), "mutations.then");
    keys.add_joined("mutations.mode.", mode_name(kMutationModes, row.mode));
  }
  for (const FetchRow& row : plan.fetches) {
    // Read once because two tests below use it. A body of graphql adds both fetches.body and
    // fetches.document, while any other non-empty body adds only the first.
    const std::string_view body = plan_string(plan, row.body);
    // Only the exact text GET counts as the default. A lower-case get, or an empty method, would
    // be counted under fetches.method.
    keys.add_if(plan_string(plan, row.method) != "GET", "fetches.method");
    keys.add_if(row.params.count != 0, "fetches.params");
    keys.add_if(row.headers.count != 0, "fetches.headers");
    keys.add_if(!body.empty(), "fetches.body");
    keys.add_if(body == "graphql", "fetches.document");
    keys.add_if(!plan_string(plan, row.pointer).empty(), "fetches.pointer");
  }
  for (const TimerRow& row : plan.timers) {
    keys.add_if(row.change, "timers.change");
    keys.add_if(row.once, "timers.once");
    keys.add_if(row.frame, "timers.frame");
    // The wait value becomes part of the key, so timers with different waits are counted apart: a
    // wait of 2 gives timers.wait.2. The plain if avoids building the number's text when wait is
    // 0.
    if (row.wait != 0) keys.add_joined("timers.wait.", std::to_string(row.wait));
    keys.add_if(row.max_ms != 0, "timers.max_ms");
    keys.add_if(row.tolerance_ms != 0, "timers.tolerance_ms");
    keys.add_if(row.interval_ms != 0, "timers.interval_ms");
    // One flag adds two keys, so the counts of timers.gated and timers.gate rise together. The
    // keyed flag below works the same way.
    if (row.gated) {
      keys.add("timers.gated");
      keys.add("timers.gate");
    }
    if (row.keyed) {
      keys.add("timers.keyed");
      keys.add("timers.key");
    }
  }
  // The caller sets this flag before the call to leave sequences out. With it set, no sequences.
  // key is added, whatever the plan holds.
  if (!context.skip_sequences) {
    for (const SequenceRow& row : plan.sequences) {
      if (row.gated) {
        keys.add("sequences.gated");
        keys.add("sequences.gate");
      }
      if (row.keyed) {
        keys.add("sequences.keyed");
        keys.add("sequences.key");
      }
      // The fields from tracks to clock_out are tested by offset, where the tables above test
      // length or count. Offset 0 therefore means absent here, whatever length goes with it.
      keys.add_if(row.tracks.offset != 0, "sequences.tracks");
      keys.add_if(row.bpm.offset != 0, "sequences.bpm");
      keys.add_if(row.from.offset != 0, "sequences.from");
      keys.add_if(row.count_in.offset != 0, "sequences.count_in");
      keys.add_if(row.clock.offset != 0, "sequences.clock");
      keys.add_if(row.clock_out.offset != 0, "sequences.clock_out");
      keys.add_if(row.ended.has_value(), "sequences.ended");
    }
  }
  // Indexed by the region's kind number: 1 is match and 2 is each. The rows in kKeys list the same
  // kinds in another order, so don't copy the order from there.
  static constexpr std::string_view kRegionKinds[] = {"when", "match", "each"};
  for (const RegionRow& row : plan.regions) {
    keys.add_joined("regions.kind.", mode_name(kRegionKinds, row.kind));
  }
  for (const SurfaceRow& row : plan.surfaces) {
    // There is no unknown case here: mode 0 is named and every other value counts as positional.
    // Each surface adds exactly one key, so the two counts add up to the number of surfaces.
    keys.add(row.mode != 0 ? "surfaces.mode.positional" : "surfaces.mode.named");
  }
  for (const HandlerRow& row : plan.handlers) {
    // Event 0 gives handlers.event.press, and numbers from 92 up give handlers.event.unknown. Two
    // handlers for the same event raise the same count, even if they belong to different elements.
    keys.add_joined("handlers.event.", handler_event_name(row.event).value_or("unknown"));
  }
  // These three lists are indexed by numbers stored in the route row, so their order must follow
  // the plan format: render 3 is request, activate 0 is inferred and presentation 2 is
  // full-screen.
  static constexpr std::string_view kRender[] = {"client", "build", "cached", "request"};
  static constexpr std::string_view kActivate[] = {"inferred", "idle", "never", "interaction"};
  static constexpr std::string_view kPresentation[] = {"push", "sheet", "full-screen",
                                                       "modal-on-compact"};
  // A route adds at least four keys, because render, activate, paint and presentation are counted
  // even at their 0 values. A row of all zeros gives routes.render.client,
  // routes.activate.inferred, routes.paint.settled and routes.presentation.push.
  for (const RouteRow& row : plan.routes) {
    keys.add_if(row.parent.has_value(), "routes.parent");
    keys.add_if(row.tab, "routes.tab");
    keys.add_if(row.notfound, "routes.notfound");
    keys.add_joined("routes.render.", mode_name(kRender, row.render));
    keys.add_joined("routes.activate.", mode_name(kActivate, row.activate));
    // Treated as a flag: any value other than 0 counts as boot, so a number out of range is not
    // reported as unknown here.
    keys.add(row.paint != 0 ? "routes.paint.boot" : "routes.paint.settled");
    // Tests the text that the row refers to, not the reference itself, so a route whose pages
    // string is empty counts as having none.
    keys.add_if(!plan_string(plan, row.pages).empty(), "routes.pages");
    keys.add_if(row.pages_args.length != 0, "routes.pages_args");
    keys.add_joined("routes.presentation.", mode_name(kPresentation, row.presentation));
  }
  // Indexed by the parameter's kind number, with enum last at 4. From 5 upwards mode_name gives
  // unknown, and the key becomes route_params.kind.unknown.
  static constexpr std::string_view kParamKinds[] = {"text", "safe-uint", "safe-int", "bool",
                                                     "enum"};
  for (const RouteParamRow& row : plan.route_params) {
    keys.add_joined("route_params.kind.", mode_name(kParamKinds, row.kind));
  }
}

}  // namespace telso
