// The numbering of the scene tables, their record sizes and text fields, and
// the names of tables, node kinds and accessibility roles. Publisher,
// revision, held scene, snapshot and host all use this one numbering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/api/telso_scene.h"
#include "scene/revision.h"

namespace telso {

enum class SceneTable : std::uint32_t {
  Node = 0,
  Text,
  Label,
  Authored,
  Font,
  Slop,
  Entry,
  Site,
  Paint,
  PaintOrder,
  TextColour,
  ClipRect,
  Heading,
  TextStyle,
  ImageSource,
  ImageStyle,
  FieldHints,
  Dialog,
  DialogPart,
  Invocation,
  Effect,
  SnapPort,
  SnapArea,
  Href,
  Gesture,
  Reorder,
  Chrome,
  ChromeItem,
  ViewportFit,
  Covered,
  VideoMedia,
  NativeViewData,
  Material,
  TabBar,
  TabBarAccessory,
  TabBarItem,
  BoxShadow,
  Transform,
  MenuCommand,
  FormControl,
  Shortcut,
  ContextMenu,
  DocumentTitle,
  ColourScope,
  VectorPaint,
  ScrollExtent,
  FieldInsets,
  WebViewSource,
  AdvisoryTitle,
  PointerTarget,
  DragOffer,
  DropTarget,
  PressCue,
  ForegroundBlur,
  ScrollEdge,
  Refresh,
  PressFeedback,
  KeyframeAnim,
  LinearGradient,
  TextSelection,
  KeyboardHints,
  ScrollPlacement,
  BorderPattern,
  SystemBars,
  IdList = 64,    // roots, then the children runs of the node records
  Removals = 65,  // TelsoSceneRemoval rows
  TextBytes = 66,
  Pairs = 71,  // records of two u32 words
};

// One scene table's fixed record size and, where its rows carry a text, the
// offset of the (offset, count) pair that names it in the text bytes.
struct SceneTableShape {
  std::uint32_t record_bytes = 0;
  std::optional<std::uint32_t> text_at;
};

namespace scene_detail {

inline constexpr std::uint32_t kNoText = 0xFFFFFFFF;

// Indexed by table id for 0..66; table 71 is answered apart.
inline constexpr std::array<std::array<std::uint32_t, 2>, 67> kShapes = {{
    {40, kNoText}, {16, 4},        {12, 4},       {16, kNoText}, {8, kNoText},   {20, kNoText},
    {48, 24},      {12, kNoText},  {92, kNoText}, {24, kNoText}, {12, kNoText},  {20, kNoText},
    {16, kNoText}, {76, kNoText},  {16, 8},       {72, kNoText}, {68, 60},       {32, 24},
    {16, kNoText}, {12, kNoText},  {16, kNoText}, {28, kNoText}, {32, kNoText},  {20, 12},
    {44, 36},      {40, 32},       {48, 40},      {32, 24},      {8, kNoText},   {8, kNoText},
    {20, 12},      {12, 4},        {40, kNoText}, {24, kNoText}, {8, kNoText},   {24, 16},
    {12, 4},       {336, kNoText}, {16, 8},       {24, kNoText}, {12, 4},        {8, kNoText},
    {12, 4},       {32, kNoText},  {64, 56},      {16, kNoText}, {20, kNoText},  {12, 4},
    {12, 4},       {24, 16},       {60, 52},      {28, 20},      {8, kNoText},   {8, kNoText},
    {20, kNoText}, {8, kNoText},   {24, kNoText}, {16, 8},       {284, kNoText}, {8, kNoText},
    {16, kNoText}, {24, kNoText},  {8, kNoText},  {16, kNoText}, {4, kNoText},   {16, kNoText},
    {1, kNoText},
}};

inline constexpr std::string_view kTableNames =
    "Node Text Label Authored Font Slop Entry Site Paint PaintOrder TextColour ClipRect Heading "
    "TextStyle ImageSource ImageStyle FieldHints Dialog DialogPart Invocation Effect SnapPort "
    "SnapArea Href Gesture Reorder Chrome ChromeItem ViewportFit Covered VideoMedia NativeViewData "
    "Material TabBar TabBarAccessory TabBarItem BoxShadow Transform MenuCommand FormControl "
    "Shortcut ContextMenu DocumentTitle ColourScope VectorPaint ScrollExtent FieldInsets "
    "WebViewSource AdvisoryTitle PointerTarget DragOffer DropTarget PressCue ForegroundBlur "
    "ScrollEdge Refresh PressFeedback KeyframeAnim LinearGradient TextSelection KeyboardHints "
    "ScrollPlacement BorderPattern SystemBars";

inline constexpr std::string_view kNodeKindNames =
    "Box Text Pressable Button Field Scroll Image Svg SvgPart Checkbox Switch Radio Select Range "
    "File Date Time DateTimeLocal Progress NativeView Canvas WebView Video Head";

inline constexpr std::string_view kRoleNames =
    "none text heading button textbox list image alert alertdialog application article banner "
    "blockquote caption cell checkbox code columnheader combobox comment complementary "
    "contentinfo definition deletion dialog directory document emphasis feed figure form generic "
    "graphics-document graphics-object graphics-symbol grid gridcell group insertion link "
    "listbox listitem log main mark marquee math menu menubar menuitem menuitemcheckbox "
    "menuitemradio meter navigation note option paragraph progressbar radio radiogroup region "
    "row rowgroup rowheader scrollbar search searchbox sectionfooter sectionheader separator "
    "slider spinbutton status strong subscript suggestion superscript switch tab table tablist "
    "tabpanel term time timer toolbar tooltip tree treegrid treeitem";

}  // namespace scene_detail

// The shape of table `id`, or none for a number that names no table.
constexpr std::optional<SceneTableShape> scene_table_shape(std::uint32_t id) {
  if (id == static_cast<std::uint32_t>(SceneTable::Pairs)) return SceneTableShape{8, std::nullopt};
  if (id >= scene_detail::kShapes.size()) return std::nullopt;
  const auto& row = scene_detail::kShapes[id];
  SceneTableShape shape{row[0], std::nullopt};
  if (row[1] != scene_detail::kNoText) shape.text_at = row[1];
  return shape;
}

// The index-th piece of a list of words split at single spaces, counting
// from 0; empty past the last piece.
constexpr std::string_view nth_word(std::string_view list, std::uint32_t index) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < index; ++i) {
    const std::size_t space = list.find(' ', start);
    if (space == std::string_view::npos) return {};
    start = space + 1;
  }
  const std::size_t end = list.find(' ', start);
  return list.substr(start, end == std::string_view::npos ? list.size() - start : end - start);
}

// "Node" .. "SystemBars" for 0..63; empty for every other id.
constexpr std::string_view scene_table_name(std::uint32_t id) {
  return nth_word(scene_detail::kTableNames, id);
}

// "Box" .. "Head" for node kinds 0..23; empty past them.
constexpr std::string_view scene_node_kind_name(std::uint32_t kind) {
  return nth_word(scene_detail::kNodeKindNames, kind);
}

// "none" .. "treeitem" for roles 0..89; empty past them.
constexpr std::string_view scene_role_name(std::uint32_t role) {
  return nth_word(scene_detail::kRoleNames, role);
}

inline constexpr std::uint32_t kFirstSideTable = 1;
inline constexpr std::uint32_t kLastSideTable = 63;
// The one side table keyed by visit rather than by node.
inline constexpr std::uint32_t kEntryTable = 6;

inline constexpr std::uint32_t kSceneNodeKindCount = 24;
inline constexpr std::uint32_t kSceneRoleCount = 90;
// The node flag of an inert node; held scenes count the nodes that carry it.
inline constexpr std::uint32_t kInertNodeFlag = 0x20000;

static_assert(scene_table_shape(0)->record_bytes == sizeof(TelsoSceneNode));
static_assert(scene_table_shape(6)->record_bytes == sizeof(TelsoSceneEntry));
static_assert(*scene_table_shape(6)->text_at == offsetof(TelsoSceneEntry, url_offset));
static_assert(scene_table_shape(8)->record_bytes == sizeof(TelsoScenePaint));
static_assert(scene_table_shape(10)->record_bytes == sizeof(TelsoSceneTextColour));
static_assert(scene_table_shape(44)->record_bytes == sizeof(TelsoSceneVectorPaint));
static_assert(*scene_table_shape(44)->text_at == offsetof(TelsoSceneVectorPaint, path_offset));
static_assert(scene_table_shape(65)->record_bytes == sizeof(TelsoSceneRemoval));
static_assert(scene_table_name(63) == "SystemBars" && scene_table_name(64).empty());
static_assert(scene_node_kind_name(23) == "Head" && scene_node_kind_name(24).empty());
static_assert(scene_role_name(89) == "treeitem" && scene_role_name(kSceneRoleCount).empty());

}  // namespace telso
