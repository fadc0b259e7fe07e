// The 60 plan tables: ids, names, row layouts and digests, in one schema.
//
// Each table's fields are listed once, in image order, as F(kind, name, arg);
// the row structs, the image decoder, the reference checks, the code-range walk
// and the test plan writer are all generated from these lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace telso {

// Field kinds: U8, U16, U32 plain numbers; Bool a 0/1 byte; Enum a byte 0..arg;
// Text a StringId; Ref a row id of table arg; OptRef the same with 0xFFFFFFFF
// for none; Range (start, count) rows of table arg; Code and Data (offset,
// length) ranges of the code and data pools.
// clang-format off
#define TELSO_FIELDS_types(F)                                                       \
  F(Enum, kind, 6) F(OptRef, elem, types) F(Range, fields, fields) F(Text, name, 0)
// The Text and the Ref take 4 bytes each, which makes the 8 bytes listed for this table. The
// schema string built from the list is "fields:Text name 0;Ref ty types;".
#define TELSO_FIELDS_fields(F) F(Text, name, 0) F(Ref, ty, types)
// A face holds no link to its family; the faces range of a families row is what ties the two
// together.
#define TELSO_FIELDS_faces(F)                                                           \
  F(Text, source, 0) F(U16, weight_min, 0) F(U16, weight_max, 0) F(U16, stretch_min, 0) \
  F(U16, stretch_max, 0) F(Bool, italic, 0)
#define TELSO_FIELDS_families(F) F(Text, name, 0) F(Range, faces, faces)
// Rows have a fixed width and cannot hold a list, so the members sit in a table of their own and
// the stack keeps just their start and count.
#define TELSO_FIELDS_stacks(F) F(Range, members, stack_members)
// The bound 8 is itself valid, so kind has nine values, 0 to 8.
#define TELSO_FIELDS_stack_members(F) F(Enum, kind, 8) F(OptRef, family, families)
// The width is 4 + 4 + 8 + 4 + 1 + 1 = 22 with no padding. A field added here needs a new byte
// count in TELSO_PLAN_TABLES, or the width assertion stops the build.
#define TELSO_FIELDS_slots(F)                                                                 \
  F(Text, name, 0) F(Ref, ty, types) F(Code, init, 0) F(OptRef, owner, arms) F(Bool, late, 0) \
  F(Bool, persist, 0)
// Tools point here through returns, fails and available, and component_defs through props. All of
// them go by row position, so moving a derive means rewriting those ids and ranges.
#define TELSO_FIELDS_derives(F)                                              \
  F(Text, name, 0) F(Ref, ty, types) F(Code, body, 0) F(OptRef, owner, arms) \
  F(Bool, unsettled, 0)
// args, each and gate are three separate ranges of the one args table. placeholder points back
// into resources itself, so its bound is this table's own row count.
#define TELSO_FIELDS_resources(F)                                                      \
  F(Text, name, 0) F(Text, source, 0) F(Range, args, args) F(U16, context, 0)          \
  F(Ref, ty, types) F(Data, initial, 0) F(Data, initial_args, 0) F(Bool, reader, 0)    \
  F(OptRef, placeholder, resources) F(Data, placeholder_value, 0) F(Range, each, args) \
  F(Bool, transient, 0) F(Bool, keep, 0) F(Range, gate, args)
// The resources to refresh are reached in two steps: the range selects rows of mutation_refreshes,
// and each of those names one resource.
#define TELSO_FIELDS_mutations(F)                                                   \
  F(Text, name, 0) F(Ref, slot, slots) F(Ref, ty, types)                            \
  F(Range, refreshes, mutation_refreshes) F(OptRef, then, actions) F(Enum, mode, 2)
#define TELSO_FIELDS_mutation_refreshes(F) F(Ref, resource, resources)
// One expression per row. Resources, handlers, component_uses and component_use_actions all take
// ranges of this table, so a row inserted in the middle shifts the ranges behind it.
#define TELSO_FIELDS_args(F) F(Code, expr, 0)
#define TELSO_FIELDS_sources(F) F(Text, name, 0) F(Range, params, source_params) F(Ref, ty, types)
#define TELSO_FIELDS_modules(F)                                                          \
  F(Ref, source, sources) F(Text, extension, 0) F(Text, package, 0) F(Text, declared, 0) \
  F(Bool, send, 0) F(Bool, live, 0) F(Text, request, 0) F(Text, sync, 0)                 \
  F(Text, substitute, 0)
// Serves both the params and the headers of a fetch. Nothing in the row tells which it is; that
// follows from the range that covers it.
#define TELSO_FIELDS_fetch_parts(F) F(Text, name, 0) F(Text, value, 0)
#define TELSO_FIELDS_fetches(F)                                                 \
  F(Ref, source, sources) F(Text, method, 0) F(Text, url, 0) F(Text, origin, 0) \
  F(Range, params, fetch_parts) F(Range, headers, fetch_parts) F(Text, body, 0) \
  F(Text, document, 0) F(Text, pointer, 0)
#define TELSO_FIELDS_module_events(F)                                                    \
  F(Text, extension, 0) F(Text, package, 0) F(Text, declared, 0) F(Ref, action, actions) \
  F(Text, raised, 0) F(U32, word5, 0) F(U32, word6, 0)
// returns, fails and available may each be none, which still fills 4 bytes in the image, so the
// row stays 35 bytes wide in every case.
#define TELSO_FIELDS_tools(F)                                                          \
  F(Text, name, 0) F(Text, consequence, 0) F(Bool, additive, 0) F(Bool, idempotent, 0) \
  F(Bool, closed, 0) F(Text, description, 0) F(Ref, action, actions)                   \
  F(OptRef, returns, derives) F(OptRef, fails, derives) F(OptRef, available, derives)  \
  F(Text, face, 0)
#define TELSO_FIELDS_source_params(F) F(Ref, ty, types)
// Other tables name an action by its row id and supply arguments, if they have any, from their own
// side. The row itself lists only parameters, written slots and the body.
#define TELSO_FIELDS_actions(F)                                                       \
  F(Text, name, 0) F(Range, params, params) F(Range, writes, writes) F(Code, body, 0)
#define TELSO_FIELDS_params(F) F(Text, name, 0) F(Ref, ty, types)
#define TELSO_FIELDS_writes(F) F(Ref, slot, slots)
// gate and key fill 8 bytes each whether or not the Bool before them is set, because Code has no
// none value as OptRef has.
#define TELSO_FIELDS_timers(F)                                                          \
  F(Bool, change, 0) F(U8, wait, 0) F(U32, max_ms, 0) F(U32, tolerance_ms, 0)           \
  F(U32, interval_ms, 0) F(Ref, action, actions) F(Bool, once, 0) F(Bool, frame, 0)     \
  F(Text, name, 0) F(Bool, gated, 0) F(Code, gate, 0) F(Bool, keyed, 0) F(Code, key, 0)
// tracks to clock_out are six Code fields in a row, 48 of the 74 bytes. Swapping two of them keeps
// the width, so the assertion stays silent and only the digest shows the change.
#define TELSO_FIELDS_sequences(F)                                                            \
  F(Text, name, 0) F(Bool, gated, 0) F(Code, gate, 0) F(Bool, keyed, 0) F(Code, key, 0)      \
  F(Code, tracks, 0) F(Code, bpm, 0) F(Code, from, 0) F(Code, count_in, 0) F(Code, clock, 0) \
  F(Code, clock_out, 0) F(OptRef, ended, actions)
// parent and arm give the place of the region in the tree. resolve_component_arm takes the parent
// node when there is one and otherwise goes on through the arm that encloses the region.
#define TELSO_FIELDS_regions(F)                                                      \
  F(Enum, kind, 2) F(OptRef, parent, nodes) F(OptRef, arm, arms) F(U32, position, 0) \
  F(Code, subject, 0) F(Code, key, 0) F(Range, arms, arms)
// Gives the way from an arm to its region in one step. The arms range of the region describes the
// same tie from the other side, so the two have to be kept in step.
#define TELSO_FIELDS_arms(F) F(Ref, region, regions)
#define TELSO_FIELDS_surface_args(F) F(Text, name, 0) F(Code, expr, 0)
#define TELSO_FIELDS_surfaces(F) F(Enum, mode, 1) F(Text, name, 0) F(Range, args, surface_args)
// kind is a U8 and not an Enum, so the schema states no upper bound for it. The handlers of a node
// are the rows start to start + count - 1, which node_event_handler scans in that order.
#define TELSO_FIELDS_nodes(F)                                                            \
  F(U8, kind, 0) F(OptRef, parent, nodes) F(OptRef, arm, arms) F(U32, position, 0)       \
  F(Range, bindings, bindings) F(Range, handlers, handlers) F(OptRef, surface, surfaces)
#define TELSO_FIELDS_activity_slots(F) F(Text, name, 0) F(Ref, root, nodes)
// expr begins at byte 3 of the row, after one byte of kind and two of key. Image fields are thus
// not aligned, and a row has to be decoded field by field instead of being overlaid with the
// struct.
#define TELSO_FIELDS_bindings(F)                                       \
  F(Enum, kind, 1) F(U16, key, 0) F(Code, expr, 0) F(Bool, written, 0)
// Uses the same bindings table as nodes, so a scan over all bindings also meets those that belong
// to a look.
#define TELSO_FIELDS_looks(F) F(Ref, node, nodes) F(U8, state, 0) F(Range, bindings, bindings)
// event may be 0 to 91. Raising the bound for a new event alters the schema string and with it the
// table's digest.
#define TELSO_FIELDS_handlers(F) F(Enum, event, 91) F(Ref, action, actions) F(Range, args, args)
// parent points into this same table. render, activate and presentation accept 0 to 3, while paint
// accepts only 0 and 1.
#define TELSO_FIELDS_routes(F)                                                          \
  F(Text, name, 0) F(Text, pattern, 0) F(OptRef, parent, routes) F(Bool, tab, 0)        \
  F(Bool, notfound, 0) F(Enum, render, 3) F(Enum, activate, 3) F(Enum, paint, 1)        \
  F(Text, pages, 0) F(Data, pages_args, 0) F(Enum, presentation, 3) F(Text, detents, 0)
#define TELSO_FIELDS_keyframes(F) F(Text, name, 0) F(Text, css, 0)
#define TELSO_FIELDS_sounds(F)                                                         \
  F(Text, src, 0) F(U32, word1, 0) F(U32, word2, 0) F(U8, byte3, 0) F(Text, digest, 0)
#define TELSO_FIELDS_profiles(F) F(Text, name, 0) F(Text, src, 0) F(Text, intent, 0)
#define TELSO_FIELDS_theme(F)                                         \
  F(Text, name, 0) F(Text, role, 0) F(Text, value, 0) F(U8, byte3, 0) \
  F(Range, slices, theme_slices)
#define TELSO_FIELDS_theme_slices(F) F(Text, value, 0)
#define TELSO_FIELDS_axes(F) F(Text, name, 0) F(Text, values, 0)
#define TELSO_FIELDS_icons(F)                                                           \
  F(Text, name, 0) F(Text, sf, 0) F(Text, view_box, 0) F(Text, path, 0) F(Text, svg, 0)
#define TELSO_FIELDS_hatches(F) F(Text, word, 0) F(U16, word1, 0)
#define TELSO_FIELDS_views(F)                                                     \
  F(Text, tag, 0) F(Text, extension, 0) F(Text, package, 0) F(Bool, displayed, 0) \
  F(Text, binds, 0) F(Text, agent, 0)
#define TELSO_FIELDS_texts(F) F(Text, key, 0) F(Text, text, 0)
#define TELSO_FIELDS_locales(F)                                              \
  F(Text, name, 0) F(Bool, rtl, 0) F(Text, format, 0) F(Range, texts, texts)
#define TELSO_FIELDS_query_params(F) F(Text, name, 0)
#define TELSO_FIELDS_list_maxima(F) F(U32, maximum, 0)
// arm marks the root of the component: resolve_component_arm compares it with the arm it has
// reached to find the definition it is leaving.
#define TELSO_FIELDS_component_defs(F) F(Text, name, 0) F(Ref, arm, arms) F(Range, props, derives)
// parent and arm place the use in the tree in the same form as for nodes and regions, which lets a
// climb out of a component go on from here.
#define TELSO_FIELDS_component_uses(F)                                      \
  F(Ref, def, component_defs) F(OptRef, parent, nodes) F(OptRef, arm, arms) \
  F(U32, position, 0) F(Range, args, args)
// default_value and enum_values are Text, which has no none value, so every row carries a string
// id in both, required or not.
#define TELSO_FIELDS_route_params(F)                                                          \
  F(Ref, route, routes) F(Text, name, 0) F(Bool, is_query, 0) F(Enum, kind, 4)                \
  F(Bool, identity, 0) F(Bool, required, 0) F(Text, default_value, 0) F(Text, enum_values, 0)
#define TELSO_FIELDS_redirects(F)                                                           \
  F(Text, from_pattern, 0) F(Ref, to_route, routes) F(Text, param_map, 0) F(U32, status, 0)
// resources is a Text here, so a visitor gets a string id and not a range of the resources table.
// hold_slot is the one reference that may be none; both routes must be given.
#define TELSO_FIELDS_route_guards(F)                                        \
  F(Ref, route, routes) F(Code, predicate, 0) F(Ref, redirect_to, routes)   \
  F(Text, slot_name, 0) F(Text, resources, 0) F(Text, pending_component, 0) \
  F(OptRef, hold_slot, slots)
#define TELSO_FIELDS_route_splits(F)                                                        \
  F(Ref, route, routes) F(U32, word1, 0) F(U32, word2, 0) F(U32, word3, 0) F(U32, word4, 0)
#define TELSO_FIELDS_route_windows(F) F(Ref, route, routes) F(U32, word1, 0)
// Adds slots and actions to a definition by pointing at it through def, so the row layout and
// digest of component_defs do not depend on them.
#define TELSO_FIELDS_component_def_frames(F)                                         \
  F(Ref, def, component_defs) F(Range, slots, slots) F(Range, action_props, actions)
#define TELSO_FIELDS_component_use_actions(F) F(Ref, target, actions) F(Range, curried, args)
// The region of slot_arm counts as a component boundary in resolve_component_arm; a row with none
// there is skipped by that test.
#define TELSO_FIELDS_component_use_frames(F)                                  \
  F(Ref, use_id, component_uses) F(Range, action_args, component_use_actions) \
  F(OptRef, slot_arm, arms)
#define TELSO_FIELDS_component_slots(F)                                     \
  F(Ref, def, component_defs) F(OptRef, parent, nodes) F(OptRef, arm, arms) \
  F(U32, position, 0)
#define TELSO_FIELDS_route_inspectors(F) F(Ref, route, routes)
#define TELSO_FIELDS_resource_pages(F)                                            \
  F(Ref, resource, resources) F(Ref, cursor_ty, types) F(Code, query_key_expr, 0) \
  F(Code, next_expr, 0) F(U32, max_pages, 0)
// clang-format on

// T(id, name, RowType, row bytes); ids 46 to 59 are extension tables.
#define TELSO_PLAN_TABLES(T)                              \
  T(0, types, TypeRow, 17)                                \
  T(1, fields, FieldRow, 8)                               \
  T(2, faces, FaceRow, 13)                                \
  T(3, families, FamilyRow, 12)                           \
  T(4, stacks, StackRow, 8)                               \
  T(5, stack_members, StackMemberRow, 5)                  \
  T(6, slots, SlotRow, 22)                                \
  T(7, derives, DeriveRow, 21)                            \
  T(8, resources, ResourceRow, 69)                        \
  T(9, mutations, MutationRow, 25)                        \
  T(10, mutation_refreshes, MutationRefreshRow, 4)        \
  T(11, args, ArgRow, 8)                                  \
  T(12, sources, SourceRow, 16)                           \
  T(13, modules, ModuleRow, 30)                           \
  T(14, fetch_parts, FetchPartRow, 8)                     \
  T(15, fetches, FetchRow, 44)                            \
  T(16, module_events, ModuleEventRow, 28)                \
  T(17, tools, ToolRow, 35)                               \
  T(18, source_params, SourceParamRow, 4)                 \
  T(19, actions, ActionRow, 28)                           \
  T(20, params, ParamRow, 8)                              \
  T(21, writes, WriteRow, 4)                              \
  T(22, timers, TimerRow, 42)                             \
  T(23, sequences, SequenceRow, 74)                       \
  T(24, regions, RegionRow, 37)                           \
  T(25, arms, ArmRow, 4)                                  \
  T(26, surface_args, SurfaceArgRow, 12)                  \
  T(27, surfaces, SurfaceRow, 13)                         \
  T(28, nodes, NodeRow, 33)                               \
  T(29, activity_slots, ActivitySlotRow, 8)               \
  T(30, bindings, BindingRow, 12)                         \
  T(31, looks, LookRow, 13)                               \
  T(32, handlers, HandlerRow, 13)                         \
  T(33, routes, RouteRow, 34)                             \
  T(34, keyframes, KeyframeRow, 8)                        \
  T(35, sounds, SoundRow, 17)                             \
  T(36, profiles, ProfileRow, 12)                         \
  T(37, theme, ThemeRow, 21)                              \
  T(38, theme_slices, ThemeSliceRow, 4)                   \
  T(39, axes, AxisRow, 8)                                 \
  T(40, icons, IconRow, 20)                               \
  T(41, hatches, HatchRow, 6)                             \
  T(42, views, ViewRow, 21)                               \
  T(43, texts, TextRow, 8)                                \
  T(44, locales, LocaleRow, 17)                           \
  T(45, query_params, QueryParamRow, 4)                   \
  T(46, list_maxima, ListMaximumRow, 4)                   \
  T(47, component_defs, ComponentDefRow, 16)              \
  T(48, component_uses, ComponentUseRow, 24)              \
  T(49, route_params, RouteParamRow, 20)                  \
  T(50, redirects, RedirectRow, 16)                       \
  T(51, route_guards, RouteGuardRow, 32)                  \
  T(52, route_splits, RouteSplitRow, 20)                  \
  T(53, route_windows, RouteWindowRow, 8)                 \
  T(54, component_def_frames, ComponentDefFrameRow, 20)   \
  T(55, component_use_actions, ComponentUseActionRow, 12) \
  T(56, component_use_frames, ComponentUseFrameRow, 16)   \
  T(57, component_slots, ComponentSlotRow, 16)            \
  T(58, route_inspectors, RouteInspectorRow, 4)           \
  T(59, resource_pages, ResourcePageRow, 28)

// Must be the highest id plus one. kTables is filled in the order of the T list but indexed by id,
// so the list also has to stay sorted by id without gaps.
inline constexpr uint8_t kTableCount = 60;
// The id of list_maxima. Ids 0 to 45 lie below it and 46 to 59 make up the extension tables.
inline constexpr uint8_t kFirstExtensionTable = 46;

// Each enumerator takes its value from the id in the T list, so it can be cast to the uint8_t the
// lookup functions expect.
enum class TableId : uint8_t {
#define TELSO_TABLE_ENUM(id, name, Row, bytes) name = id,
  TELSO_PLAN_TABLES(TELSO_TABLE_ENUM)
#undef TELSO_TABLE_ENUM
};

// The three range structs have the same shape but are distinct types, so a code range cannot be
// passed where rows or data are expected.
struct RowRange {
  uint32_t start = 0;
  uint32_t count = 0;
  friend bool operator==(RowRange, RowRange) = default;
};
struct CodeRange {
  uint32_t offset = 0;
  uint32_t length = 0;
  friend bool operator==(CodeRange, CodeRange) = default;
};
struct DataRange {
  uint32_t offset = 0;
  uint32_t length = 0;
  friend bool operator==(DataRange, DataRange) = default;
};

// The row macros paste the kind from a field list onto these prefixes. A new kind needs an entry
// in each of the three groups, TYPE, WIDTH and ARG, and a method in the visitors.
#define TELSO_FIELD_TYPE_U8 uint8_t
#define TELSO_FIELD_TYPE_U16 uint16_t
#define TELSO_FIELD_TYPE_U32 uint32_t
#define TELSO_FIELD_TYPE_Bool bool
#define TELSO_FIELD_TYPE_Enum uint8_t
#define TELSO_FIELD_TYPE_Text uint32_t
#define TELSO_FIELD_TYPE_Ref uint32_t
// The optional takes more memory than the 4 bytes in the image, so sizeof a row struct is not its
// image width; kBytes is.
#define TELSO_FIELD_TYPE_OptRef std::optional<uint32_t>
#define TELSO_FIELD_TYPE_Range RowRange
#define TELSO_FIELD_TYPE_Code CodeRange
#define TELSO_FIELD_TYPE_Data DataRange

// Bytes in the image, not in memory. They are added up for each row and compared with the width in
// the T list.
#define TELSO_FIELD_WIDTH_U8 1
#define TELSO_FIELD_WIDTH_U16 2
#define TELSO_FIELD_WIDTH_U32 4
#define TELSO_FIELD_WIDTH_Bool 1
#define TELSO_FIELD_WIDTH_Enum 1
#define TELSO_FIELD_WIDTH_Text 4
#define TELSO_FIELD_WIDTH_Ref 4
// None is the id 0xFFFFFFFF, so no extra flag byte is needed.
#define TELSO_FIELD_WIDTH_OptRef 4
// Two 32-bit numbers, as for Code and Data.
#define TELSO_FIELD_WIDTH_Range 8
#define TELSO_FIELD_WIDTH_Code 8
#define TELSO_FIELD_WIDTH_Data 8

// What a visitor receives as its last argument: 0 for kinds without one, the highest value for
// Enum, and a TableId for the kinds that point at rows.
#define TELSO_FIELD_ARG_U8(a) 0
#define TELSO_FIELD_ARG_U16(a) 0
#define TELSO_FIELD_ARG_U32(a) 0
#define TELSO_FIELD_ARG_Bool(a) 0
#define TELSO_FIELD_ARG_Enum(a) a
#define TELSO_FIELD_ARG_Text(a) 0
// Turns the bare table name of the field list into its enumerator, so Ref(ty, types) passes
// TableId::types, which is 0.
#define TELSO_FIELD_ARG_Ref(a) ::telso::TableId::a
#define TELSO_FIELD_ARG_OptRef(a) ::telso::TableId::a
#define TELSO_FIELD_ARG_Range(a) ::telso::TableId::a
#define TELSO_FIELD_ARG_Code(a) 0
#define TELSO_FIELD_ARG_Data(a) 0

// The braces give each member a zero value: 0, false, none for OptRef, and an empty range. A
// default row is therefore fully initialized.
#define TELSO_FIELD_MEMBER(kind, name, arg) TELSO_FIELD_TYPE_##kind name{};
// Calls the visitor method named after the kind, such as v.Text("name", row.name, 0). Calls follow
// the field list, which is image order, so a decoder can read the bytes as it goes.
#define TELSO_FIELD_VISIT(kind, name, arg) v.kind(#name, row.name, TELSO_FIELD_ARG_##kind(arg));
// The leading plus lets the terms follow a 0: for families this becomes 0 +4 +8, which is 12.
#define TELSO_FIELD_SIZE(kind, name, arg) +TELSO_FIELD_WIDTH_##kind
// Adjacent string literals join into one schema text. Kind, name and arg all go into it, so even a
// renamed field changes the digest, though its bytes stay the same.
#define TELSO_FIELD_SCHEMA(kind, name, arg) #kind " " #name " " #arg ";"

// Makes the row struct, a mutable and a const visit_fields, and the width check for one table. The
// const form suits checks that only read, while the mutable one lets a visitor fill in the row.
#define TELSO_ROW_STRUCT(id, name, Row, bytes)                                                     \
  struct Row {                                                                                     \
    static constexpr TableId kTable = TableId::name;                                               \
    static constexpr std::string_view kTableName = #name;                                          \
    static constexpr size_t kBytes = bytes;                                                        \
    static constexpr std::string_view kSchema = #name ":" TELSO_FIELDS_##name(TELSO_FIELD_SCHEMA); \
    TELSO_FIELDS_##name(TELSO_FIELD_MEMBER) friend bool operator==(const Row&,                     \
                                                                   const Row&) = default;          \
  };                                                                                               \
  template <class V>                                                                               \
  void visit_fields(Row& row, V&& v) {                                                             \
    TELSO_FIELDS_##name(TELSO_FIELD_VISIT)                                                         \
  }                                                                                                \
  template <class V>                                                                               \
  void visit_fields(const Row& row, V&& v) {                                                       \
    TELSO_FIELDS_##name(TELSO_FIELD_VISIT)                                                         \
  }                                                                                                \
  static_assert(0 TELSO_FIELDS_##name(TELSO_FIELD_SIZE) == bytes, #name " row width");

// Stands after the range structs, TableId and the field macros because the expansion uses them
// all. Rows refer to each other by id and not by type, so tables such as regions and arms may
// point at each other in any order.
TELSO_PLAN_TABLES(TELSO_ROW_STRUCT)
#undef TELSO_ROW_STRUCT

// "unknown" for ids above 59.
std::string_view plan_table_name(uint8_t id);
// The cast selects the uint8_t overload; without it the call would come back to this function.
inline std::string_view plan_table_name(TableId id) {
  return plan_table_name(static_cast<uint8_t>(id));
}
// Bytes per row; 0 for ids above 59.
size_t plan_table_row_bytes(uint8_t id);

// The digest of the whole format, written by the plan compiler into each image.
uint64_t format_digest();
// The digest of one table's layout, used to admit extension tables; 0 above 59.
uint64_t table_digest(uint8_t id);

}  // namespace telso
