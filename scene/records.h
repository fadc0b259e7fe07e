// The record of every scene table, field by field: little-endian words in
// the order the tables fix, each size and every checked or text field's
// offset asserted against the shared numbering. Fields named opaque_<offset>
// are carried from publisher to host unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/api/telso_scene.h"
#include "scene/scene_tables.h"

namespace telso::scene_row {

// A text field: `count` bytes of the text arena (table 66) from `offset`.
struct TextPair {
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};
// Two words without padding and aligned to four bytes, so a pair can begin at any multiple of
// four: at 4 in Label, at 60 in FieldHints.
static_assert(sizeof(TextPair) == 8);

// The records the host's C interface reads under their C names.
using Node = TelsoSceneNode;
using Entry = TelsoSceneEntry;
using Paint = TelsoScenePaint;
using TextColour = TelsoSceneTextColour;
using VectorPaint = TelsoSceneVectorPaint;
using Removal = TelsoSceneRemoval;

// The plain words of these records have no default values, unlike TextPair. `Text{}` zeroes the
// whole record, while `Text t;` leaves node and opaque_12 unset.
struct Text {
  std::uint32_t node;
  TextPair text;
  std::uint32_t opaque_12;
};
// The pair follows node directly, giving 12 bytes. Its 4-byte alignment is what keeps the compiler
// from adding a gap.
struct Label {
  std::uint32_t node;
  TextPair label;
};
struct Authored {
  std::uint32_t node;
  std::uint32_t role;  // accessibility role, unchecked here
  std::uint32_t opaque_8, opaque_12;
};
struct Font {
  std::uint32_t node;
  float size;
};
// The order is top, right, bottom, left. Four floats of the same size can change places without
// altering the record's size, so the asserts below would not notice a reordering.
struct Slop {  // hit-area outsets
  std::uint32_t node;
  float top, right, bottom, left;
};
struct Site {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8;
};
// The 64-bit field needs an offset divisible by eight. padding_4 spells out the gap the compiler
// would otherwise insert, and the two closing words bring the size to 24, a multiple of eight, so
// no tail padding follows.
struct PaintOrder {
  std::uint32_t node;
  std::uint32_t padding_4;
  std::uint64_t opaque_8;  // the host orders the node's layer by it
  std::uint32_t opaque_16, opaque_20;
};
struct ClipRect {
  std::uint32_t node;
  float opaque_4, opaque_8, opaque_12, opaque_16;
};
struct Heading {
  std::uint32_t node;
  std::uint32_t level;
  float opaque_8;
  std::uint32_t opaque_12;
};
// Nineteen words, 76 bytes. The opaque words hold places between named fields, so removing one
// would shift everything after it; the asserts on overflow, slant, hyphens and edge pin four
// points along the record.
struct TextStyle {
  std::uint32_t node;
  std::uint32_t weight, alignment, own_weight, line_height_set;
  float opaque_20, opaque_24;
  std::uint32_t opaque_28;
  std::uint32_t overflow, whitespace;
  float opaque_40;
  std::uint32_t slant, numeric, decoration, direction;
  std::uint32_t opaque_60;
  std::uint32_t hyphens, trim, edge;
};
struct ImageSource {
  std::uint32_t node;
  std::uint32_t kind;
  TextPair source;
};
// The palette is three groups of 12 bytes, each two opaque words followed by a role, so role n
// lies at 32 + 12n: 44, 56 and 68. palette_count sits just before the first group, at 32, and the
// groups take up their space whatever it holds.
struct ImageStyle {
  std::uint32_t node;
  std::uint32_t fit, extend, tint;
  std::uint32_t opaque_16, opaque_20;
  std::uint32_t symbol_ink, symbol_rendering, palette_count;
  std::uint32_t opaque_36, opaque_40, palette_1_role;
  std::uint32_t opaque_48, opaque_52, palette_2_role;
  std::uint32_t opaque_60, opaque_64, palette_3_role;
};
// Fifteen words precede the placeholder, which puts its pair at offset 60 and the record's end at
// 68. A new hint would move the pair and fail the table's text offset check.
struct FieldHints {
  std::uint32_t node;
  std::uint32_t capitalization, keyboard, returnkey, content;
  std::uint32_t correction_off, spelling_off, multiple, markdown, content_sizing;
  std::uint32_t substitutions_off;  // a set of three bits
  std::uint32_t secure, coloured;
  std::uint32_t light, dark;  // apply when coloured is 1
  TextPair placeholder;
};
// Six words come before the pair, so the text lies at 24 and the record takes 32 bytes.
struct Dialog {
  std::uint32_t node;
  std::uint32_t kind, commanded, closedby, has_detents, grabber;
  TextPair text;
};
struct DialogPart {
  std::uint32_t node;
  std::uint32_t opaque_4;
  std::uint32_t part, style;
};
struct Invocation {
  std::uint32_t node;
  std::uint32_t opaque_4;
  std::uint32_t command;  // 1 show-modal .. 6 toggle-popover
};
struct Effect {
  std::uint32_t node;
  float opacity;
  std::uint32_t interactive, disabled_styled;
};
struct SnapPort {
  std::uint32_t node;
  std::uint32_t axes;  // a non-empty set of two axis bits
  std::uint32_t mandatory;
  float opaque_12, opaque_16, opaque_20, opaque_24;
};
struct SnapArea {
  std::uint32_t node;
  std::uint32_t opaque_4;
  std::uint32_t x_align, y_align;
  float opaque_16, opaque_20, opaque_24, opaque_28;
};
struct Href {
  std::uint32_t node;
  std::uint32_t external, springload;
  TextPair text;
};
// The floats run from 8 to 31 and one more opaque word follows, so the text pair starts at 36
// rather than straight after them.
struct Gesture {
  std::uint32_t node;
  std::uint32_t opaque_4;
  float opaque_8, opaque_12, opaque_16, opaque_20, opaque_24, opaque_28;
  std::uint32_t opaque_32;
  TextPair text;
};
struct Reorder {
  std::uint32_t node;
  std::uint32_t role;
  std::uint32_t opaque_8, opaque_12, opaque_16, opaque_20, opaque_24;
  float opaque_28;
  TextPair text;
};
// Ten words come before the title, placing its pair at 40. title_weight at 28 and
// implicit_backgrounds at 36 are separated by one opaque word that must stay.
struct Chrome {
  std::uint32_t node;
  std::uint32_t bar, mode, large;
  std::uint32_t opaque_16, opaque_20, opaque_24;
  std::uint32_t title_weight;
  std::uint32_t opaque_32;
  std::uint32_t implicit_backgrounds;
  TextPair title;
};
struct ChromeItem {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8, opaque_12, opaque_16, opaque_20;
  TextPair text;
};
struct ViewportFit {
  std::uint32_t node;
  std::uint32_t cover;
};
struct Covered {
  std::uint32_t node;
  std::uint32_t whole;
};
struct VideoMedia {
  std::uint32_t node;
  std::uint32_t opaque_4;
  std::uint32_t fit;
  TextPair source;
};
struct NativeViewData {
  std::uint32_t node;
  TextPair text;
};
// Ten words, 40 bytes. The opaque pair at 24 and 28 separates the tint settings from the button
// ones, which begin at 32.
struct Material {
  std::uint32_t node;
  std::uint32_t material, group;
  float opaque_12;
  std::uint32_t interactive, tinted;
  std::uint32_t opaque_24, opaque_28;
  std::uint32_t button_style, control_size;
};
struct TabBar {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8;
  std::uint32_t hidden;
  std::uint32_t opaque_16, opaque_20;
};
struct TabBarAccessory {
  std::uint32_t node;
  std::uint32_t opaque_4;
};
struct TabBarItem {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8, opaque_12;
  TextPair text;
};
struct BoxShadow {
  std::uint32_t node;
  TextPair text;  // base64 of a "TLSH" shadow payload
};
// A fixed-size record with no count: the ten floats end at 44, three words follow, and the blocks
// begin at 56. Each block is one word and nine floats, 40 bytes, so seven of them end the record
// at 336.
struct Transform {
  struct Block {
    std::uint32_t opaque_0;
    float opaque[9];
  };
  std::uint32_t node;
  float opaque_4[10];
  std::uint32_t opaque_44, opaque_48, opaque_52;
  Block blocks[7];
};
struct MenuCommand {
  std::uint32_t node;
  std::uint32_t opaque_4;
  TextPair text;
};
struct FormControl {
  std::uint32_t node;
  std::uint32_t opaque_4;
  float opaque_8, opaque_12, opaque_16, opaque_20;
};
struct Shortcut {
  std::uint32_t node;
  TextPair text;
};
struct ContextMenu {
  std::uint32_t node;
  std::uint32_t opaque_4;
};
struct DocumentTitle {
  std::uint32_t node;
  TextPair text;
};
struct ColourScope {
  std::uint32_t node;
  std::uint32_t scheme, accent;
  std::uint32_t opaque_12, opaque_16;
  std::uint32_t caret;
  std::uint32_t opaque_24, opaque_28;
};
struct ScrollExtent {
  std::uint32_t node;
  float opaque_4, opaque_8;
  std::uint32_t keyboard_dismissal;
};
// Has the same field layout as ClipRect but stays a type of its own, because the size check below
// finds a record's table by the type's name.
struct FieldInsets {
  std::uint32_t node;
  float opaque_4, opaque_8, opaque_12, opaque_16;
};
struct WebViewSource {
  std::uint32_t node;
  TextPair source;
};
struct AdvisoryTitle {
  std::uint32_t node;
  TextPair text;
};
struct PointerTarget {
  std::uint32_t node;
  std::uint32_t down, motion, up;
  TextPair text;
};
// Thirteen words precede the text, so the pair lies at 52 and the record ends at 60. Floats and
// integers alternate from 36 to 48 without gaps because both are four bytes wide.
struct DragOffer {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8, opaque_12, opaque_16, opaque_20;
  std::uint32_t has_pictures, drag_start, drag_end, lift_shape;
  float opaque_40;
  float lift_radius;
  std::uint32_t lift_ground;
  TextPair text;
};
struct DropTarget {
  std::uint32_t node;
  std::uint32_t opaque_4;
  std::uint32_t drag_enter, drag_over, drag_leave;
  TextPair text;
};
struct PressCue {
  std::uint32_t node;
  std::uint32_t cue;
};
struct ForegroundBlur {
  std::uint32_t node;
  float opaque_4;
};
struct ScrollEdge {
  std::uint32_t node;
  std::uint32_t effect;
  std::uint32_t soft, hard, hidden;  // sets of six bits
};
struct Refresh {
  std::uint32_t node;
  std::uint32_t flags;
};
struct PressFeedback {
  std::uint32_t node;
  float opacity, scale;
  std::uint32_t opaque_12, opaque_16;
  std::uint32_t flags;
};
// The animations themselves are text of varying length, so the row holds just a reference to them
// and stays at 16 bytes.
struct KeyframeAnim {
  std::uint32_t node;
  std::uint32_t flags;  // bit 0: the wire holds enter animations, bit 1: exit ones
  TextPair wire;        // the motion wire in base64
};
// Both stop lists are stored in full: one is a count and 16 slots of 8 bytes, 132 bytes in all,
// whatever the count says. With the lists starting at 20, the second lies at 152 and the record
// ends at 284. Changing the number of slots moves the second list as well as the end.
struct LinearGradient {
  struct Stop {
    float position;
    std::uint32_t colour;
  };
  struct Stops {
    std::uint32_t count;
    Stop slots[16];
  };
  std::uint32_t node;
  float opaque_4, opaque_8, opaque_12, opaque_16;
  Stops stops[2];
};
struct TextSelection {
  std::uint32_t node;
  std::uint32_t enabled;
};
// flags fills the word before the 64-bit field, so opaque_8 reaches its 8-byte boundary without
// explicit padding, and the record is 16 bytes.
struct KeyboardHints {
  std::uint32_t node;
  std::uint32_t flags;
  std::uint64_t opaque_8;
};
struct ScrollPlacement {
  std::uint32_t node;
  std::uint32_t opaque_4, opaque_8;
  std::uint32_t kind;
  std::uint32_t opaque_16;
  float total;
};
// The four bytes together fill one word, so the record is 8 bytes with no padding.
struct BorderPattern {
  std::uint32_t node;
  std::uint8_t styles[4];  // per side: 0, or 4 dash, or 5 dot
};
struct SystemBars {
  std::uint32_t node;
  std::uint32_t style, visibility, fade;
};

// Whether a record type has its table's size and text pair.
constexpr bool fits(SceneTable table, std::size_t size, std::optional<std::size_t> text_at) {
  const auto shape = scene_table_shape(static_cast<std::uint32_t>(table));
  // A table id without a shape fails here too, so a record cannot be matched with a table the
  // numbering does not know.
  if (!shape || shape->record_bytes != size) return false;
  // Presence is compared before position. A record that has a text pair therefore fails when it is
  // registered without one, and after this line both sides hold an offset or neither does.
  if (shape->text_at.has_value() != text_at.has_value()) return false;
  return !text_at || *shape->text_at == *text_at;
}

// T names both the record type and its SceneTable member, so the two must be spelled alike;
// renaming one without the other stops the build. A failed assert reports the record's name.
#define TELSO_SCENE_RECORD(T) static_assert(fits(SceneTable::T, sizeof(T), std::nullopt), #T)
#define TELSO_SCENE_TEXT_RECORD(T, pair) \
  static_assert(fits(SceneTable::T, sizeof(T), offsetof(T, pair)), #T)
// Complements the size check, which cannot see two fields of equal width change places: swapping
// overflow and slant in TextStyle would still give 76 bytes.
#define TELSO_SCENE_AT(T, field, at) static_assert(offsetof(T, field) == (at), #T "." #field)

TELSO_SCENE_RECORD(Node);
TELSO_SCENE_TEXT_RECORD(Text, text);
TELSO_SCENE_TEXT_RECORD(Label, label);
TELSO_SCENE_RECORD(Authored);
TELSO_SCENE_RECORD(Font);
TELSO_SCENE_RECORD(Slop);
// This record is declared by the C interface, so the pair is located through its first field,
// url_offset, rather than through a TextPair member.
TELSO_SCENE_TEXT_RECORD(Entry, url_offset);
TELSO_SCENE_RECORD(Site);
TELSO_SCENE_RECORD(Paint);
TELSO_SCENE_RECORD(PaintOrder);
TELSO_SCENE_RECORD(TextColour);
TELSO_SCENE_RECORD(ClipRect);
TELSO_SCENE_RECORD(Heading);
TELSO_SCENE_RECORD(TextStyle);
TELSO_SCENE_TEXT_RECORD(ImageSource, source);
TELSO_SCENE_RECORD(ImageStyle);
TELSO_SCENE_TEXT_RECORD(FieldHints, placeholder);
TELSO_SCENE_TEXT_RECORD(Dialog, text);
TELSO_SCENE_RECORD(DialogPart);
TELSO_SCENE_RECORD(Invocation);
TELSO_SCENE_RECORD(Effect);
TELSO_SCENE_RECORD(SnapPort);
TELSO_SCENE_RECORD(SnapArea);
TELSO_SCENE_TEXT_RECORD(Href, text);
TELSO_SCENE_TEXT_RECORD(Gesture, text);
TELSO_SCENE_TEXT_RECORD(Reorder, text);
TELSO_SCENE_TEXT_RECORD(Chrome, title);
TELSO_SCENE_TEXT_RECORD(ChromeItem, text);
TELSO_SCENE_RECORD(ViewportFit);
TELSO_SCENE_RECORD(Covered);
TELSO_SCENE_TEXT_RECORD(VideoMedia, source);
TELSO_SCENE_TEXT_RECORD(NativeViewData, text);
TELSO_SCENE_RECORD(Material);
TELSO_SCENE_RECORD(TabBar);
TELSO_SCENE_RECORD(TabBarAccessory);
TELSO_SCENE_TEXT_RECORD(TabBarItem, text);
TELSO_SCENE_TEXT_RECORD(BoxShadow, text);
TELSO_SCENE_RECORD(Transform);
TELSO_SCENE_TEXT_RECORD(MenuCommand, text);
TELSO_SCENE_RECORD(FormControl);
TELSO_SCENE_TEXT_RECORD(Shortcut, text);
TELSO_SCENE_RECORD(ContextMenu);
TELSO_SCENE_TEXT_RECORD(DocumentTitle, text);
TELSO_SCENE_RECORD(ColourScope);
TELSO_SCENE_TEXT_RECORD(VectorPaint, path_offset);
TELSO_SCENE_RECORD(ScrollExtent);
TELSO_SCENE_RECORD(FieldInsets);
TELSO_SCENE_TEXT_RECORD(WebViewSource, source);
TELSO_SCENE_TEXT_RECORD(AdvisoryTitle, text);
TELSO_SCENE_TEXT_RECORD(PointerTarget, text);
TELSO_SCENE_TEXT_RECORD(DragOffer, text);
TELSO_SCENE_TEXT_RECORD(DropTarget, text);
TELSO_SCENE_RECORD(PressCue);
TELSO_SCENE_RECORD(ForegroundBlur);
TELSO_SCENE_RECORD(ScrollEdge);
TELSO_SCENE_RECORD(Refresh);
TELSO_SCENE_RECORD(PressFeedback);
TELSO_SCENE_TEXT_RECORD(KeyframeAnim, wire);
TELSO_SCENE_RECORD(LinearGradient);
TELSO_SCENE_RECORD(TextSelection);
TELSO_SCENE_RECORD(KeyboardHints);
TELSO_SCENE_RECORD(ScrollPlacement);
TELSO_SCENE_RECORD(BorderPattern);
TELSO_SCENE_RECORD(SystemBars);
// Written out in full because the table is called Removals and the type Removal, while the macro
// needs one name for both.
static_assert(fits(SceneTable::Removals, sizeof(Removal), std::nullopt));

// The fields whose offsets the tables fix by number, beyond the first word.
TELSO_SCENE_AT(Node, flags, 12);
TELSO_SCENE_AT(Node, children_offset, 32);
// Entry does not begin with its node as the structs declared in this namespace do, so code that
// reads a row's first word as the node id would be wrong for it.
TELSO_SCENE_AT(Entry, node, 8);
TELSO_SCENE_AT(Entry, outlet, 12);
TELSO_SCENE_AT(Entry, presentation, 20);
TELSO_SCENE_AT(Entry, column, 40);
TELSO_SCENE_AT(Paint, top, 12);
TELSO_SCENE_AT(Paint, left, 48);
TELSO_SCENE_AT(Paint, bottom_left_y, 88);
TELSO_SCENE_AT(PaintOrder, opaque_8, 8);
TELSO_SCENE_AT(Heading, level, 4);
TELSO_SCENE_AT(TextStyle, overflow, 32);
TELSO_SCENE_AT(TextStyle, slant, 44);
TELSO_SCENE_AT(TextStyle, hyphens, 64);
TELSO_SCENE_AT(TextStyle, edge, 72);
TELSO_SCENE_AT(ImageStyle, symbol_ink, 24);
// The three roles are checked one by one, 12 bytes apart, so a word added inside any palette group
// is caught at the next role.
TELSO_SCENE_AT(ImageStyle, palette_1_role, 44);
TELSO_SCENE_AT(ImageStyle, palette_2_role, 56);
TELSO_SCENE_AT(ImageStyle, palette_3_role, 68);
TELSO_SCENE_AT(FieldHints, substitutions_off, 40);
TELSO_SCENE_AT(FieldHints, coloured, 48);
TELSO_SCENE_AT(Dialog, grabber, 20);
TELSO_SCENE_AT(DialogPart, part, 8);
TELSO_SCENE_AT(Invocation, command, 8);
TELSO_SCENE_AT(Effect, interactive, 8);
TELSO_SCENE_AT(SnapArea, x_align, 8);
TELSO_SCENE_AT(Reorder, opaque_28, 28);
TELSO_SCENE_AT(Chrome, title_weight, 28);
TELSO_SCENE_AT(Chrome, implicit_backgrounds, 36);
TELSO_SCENE_AT(VideoMedia, fit, 8);
TELSO_SCENE_AT(Material, interactive, 16);
TELSO_SCENE_AT(Material, button_style, 32);
TELSO_SCENE_AT(TabBar, hidden, 12);
TELSO_SCENE_AT(Transform, opaque_44, 44);
// Ten floats after node end at 44 and three words end at 56, where the first block must start.
TELSO_SCENE_AT(Transform, blocks, 56);
TELSO_SCENE_AT(ColourScope, caret, 20);
TELSO_SCENE_AT(VectorPaint, radius, 44);
TELSO_SCENE_AT(ScrollExtent, keyboard_dismissal, 12);
TELSO_SCENE_AT(DragOffer, has_pictures, 24);
TELSO_SCENE_AT(DragOffer, lift_radius, 44);
TELSO_SCENE_AT(DragOffer, lift_ground, 48);
TELSO_SCENE_AT(DropTarget, drag_enter, 8);
TELSO_SCENE_AT(ScrollEdge, hidden, 16);
TELSO_SCENE_AT(PressFeedback, flags, 20);
TELSO_SCENE_AT(LinearGradient, stops, 20);
// 20 + 4 + 16 * 8 = 152, which checks the size of a whole stop list along with its position.
TELSO_SCENE_AT(LinearGradient, stops[1], 152);
TELSO_SCENE_AT(KeyboardHints, opaque_8, 8);
TELSO_SCENE_AT(ScrollPlacement, kind, 12);
TELSO_SCENE_AT(ScrollPlacement, total, 20);
TELSO_SCENE_AT(Removal, table, 8);
// Rows of these three types must sit at addresses divisible by eight to be read in place; the
// other asserts cover sizes and offsets but not this.
static_assert(alignof(PaintOrder) == 8 && alignof(KeyboardHints) == 8 && alignof(Entry) == 8);

#undef TELSO_SCENE_RECORD
#undef TELSO_SCENE_TEXT_RECORD
#undef TELSO_SCENE_AT

}  // namespace telso::scene_row
