// ContractLinks: the application's build-time descriptor: which engine
// facilities are linked for this plan (layout driver, evaluator, route
// table, style and paint, directory, data book, region and rows entries, the
// value, reader and string routines, the pre-linked routines), its feature
// bits and surface. The engine reads entries by name; an absent entry is an
// empty function and means the feature is not in this build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-data/data_book.h"
#include "engine/core-data/data_book_link.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-eval/route_table_link.h"
#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_id.h"
#include "engine/core/core_status.h"
#include "engine/core/paint_value.h"
#include "engine/core/rc.h"
#include "engine/core/type_tag.h"

namespace telso {

class Plan;
struct CoreState;
struct ComputedStyle;
struct InspectionCounts;
// The rows code's records, which the rows entries only pass through.
struct RowsState;
struct KeyedRowsJob;
// The style code's records behind the paint entries.
struct PaintPlan;
struct PaintOptions;
struct PaintResult;
struct PaintContext;

// The region code's records; the region entries only pass them through.
struct Scope;
class ListItemsHost;
struct ListItemsUpdate;
// The instances an instantiation answers, with their three shared holds.
struct RegionInstances;
// What an instantiation binds the template's slots from.
struct SlotContext;
// A caller's refinement of how the template check classifies a property.
class PropertyClassifier;
// The template check a prepared index runs in place of the linked one.
class RegionTemplateCheck;

// The region entries of the links, each reached by name. The prepared region
// index travels as an untyped shared object; an entry handed anything else
// answers Malformed at pc 0.
struct RegionLinks {
  using BodyLinker = std::function<support::Result<LinkedCode, std::string>(
      const Plan&, std::span<const std::uint8_t>)>;

  // The finding code of a plan whose templates fail the check, else none.
  std::function<std::optional<std::string_view>(const Plan&, const PropertyClassifier*)>
      region_templates;
  // The node that holds the application's regions.
  std::function<std::optional<std::uint32_t>(const Plan&)> region_container;
  // The prepared index, or the check's finding text or the linker's error.
  std::function<support::Result<std::shared_ptr<const Typed>, std::string>(
      const Plan&, const BodyLinker&, const PropertyClassifier*, const RegionTemplateCheck*)>
      prepare_region_index;
  std::function<support::Result<RegionInstances, EvalError>(const Typed& index, CoreId parent,
                                                            const SlotContext& slots)>
      region_instantiate;
  // Whether the root template is a list region with a key body.
  std::function<bool(const Typed& index)> region_root_keyed;
  std::function<support::Result<ListItemsUpdate, EvalError>(
      const Typed& index, const Plan&, std::uint32_t region, EvalHost& state, ListItemsHost& host)>
      region_list_items;
  std::function<support::Result<RegionInstances, EvalError>(
      const Typed& index, std::uint32_t region, const Rc<Scope>& scope, EvalHost& host)>
      region_arm_instances;
};

struct RunOutcome {
  EvalErrorKind status = EvalErrorKind::None;  // None: the run returned `value`
  Value value;
  std::optional<std::uint64_t> pc;
};

// A small constant record the build carries; nothing reads meaning into it.
struct ContractConstants {
  std::uint64_t words[2] = {2, 0};
  std::uint16_t halves[2] = {1, 1};
};

// The route table's answer at launch: the session's table behind the
// machine's link, the Router slot's first value, and the refusal text of a
// launch that had to open "/" instead.
struct LaunchRouter {
  std::shared_ptr<RouteTableLink> routes;
  Value slot;
  std::optional<std::string> launch_refusal;
};

struct NamedStyleLinks {
  std::uint64_t version = 4;
  // Applies a named style value to a node; 255 on success.
  std::function<CoreStatus(CoreState&, CoreId node, std::optional<CoreId> level_node)>
      apply_named_style;
};

struct PaintLinks {
  // The paint plan of the whole plan (the host byte 255: the literal
  // resolver is never asked).
  std::function<std::shared_ptr<const PaintPlan>(const Plan&, const PaintContext&,
                                                 std::uint8_t host_byte)>
      paint_plan_entry;
  // One binding's paint operations as an untyped object; none when it paints
  // nothing.
  std::function<std::shared_ptr<const Typed>(const PaintContext&, std::uint32_t binding)>
      paint_list_entry;
};

struct StyleLinks {
  std::function<CoreStatus(CoreState&, CoreId node, std::span<const std::uint32_t> bindings,
                           ComputedStyle& out)>
      compute_styles_entry;
  // Puts the style code's paint hook into the core layout driver; any other
  // driver comes back unchanged.
  std::function<std::unique_ptr<LayoutDriver>(std::unique_ptr<LayoutDriver>)> install_paint_hook;
  // The core layout driver back, able to build typography-aware
  // measurers; any other driver is destroyed and refused with "typography
  // requires the core layout driver".
  std::function<support::Result<std::unique_ptr<LayoutDriver>, std::string>(
      std::unique_ptr<LayoutDriver>)>
      attach_typography;
  NamedStyleLinks named_style_links;
  std::function<PaintResult(CoreState&, std::uint32_t binding, CoreId node,
                            const PaintOptions& options)>
      paint_entry;
  PaintLinks paint_links;
  // The computed value of one value of the plan's binding row `binding`
  // (kind 255: unresolved).
  std::function<ComputedValue(const Plan&, std::uint32_t binding, const Value& value)>
      computed_value;
  // A grouped custom property of a style property in grouped style 0..5.
  std::function<ComputedValue(std::uint16_t property, bool precomputed, const Value& value,
                              std::uint8_t grouped_style)>
      grouped_value;
  // One style binding's paint variants; none when it paints nothing.
  std::function<std::optional<PaintVariants>(const Plan&, std::uint32_t binding)> paint_variants;
  // A viewport-relative length unit in points; none for a unit the plan's
  // table does not hold.
  std::function<std::optional<float>(std::uint32_t unit, float width, float height,
                                     bool allow_negative)>
      viewport_length;
  // Installs `viewport_length` as the core layout driver's evaluator of
  // viewport-relative lengths (its root font record, number 1024); any
  // other driver comes back unchanged.
  std::function<std::unique_ptr<LayoutDriver>(std::unique_ptr<LayoutDriver>)>
      install_viewport_length;
};

struct DirectoryLinks {
  // Gives a live node of kind 1 or 4 a new shared child list registered in
  // the directory.
  std::function<CoreStatus(CoreState&, CoreId node)> attach_child_list;
  // Keyed row sync starting from one job (list node, generation, rows).
  std::function<CoreStatus(CoreState&, KeyedRowsJob& job)> sync_keyed_rows;
};

// The kept-rows store and a turn's patch travel as untyped shared objects,
// recovered by type inside the entries.
struct RowsLinks {
  std::function<support::Result<std::shared_ptr<Typed>, EvalError>(RowsState&, std::uint32_t list)>
      rows_open_kept;
  std::function<void(Typed& kept, RowsState&, std::string_view key, const Value& value)> rows_apply;
  // No patch (none) when the rows did not change.
  std::function<support::Result<std::shared_ptr<Typed>, EvalError>(const Typed& kept,
                                                                   std::uint32_t list, RowsState&)>
      rows_make_patch;
  std::function<void(std::shared_ptr<Typed> patch, Typed& kept, RowsState&)> rows_apply_patch;
  std::function<bool(const Typed& kept, std::span<const std::string> keys)> rows_touches_kept;
};

struct DataLinks {
  // The session's data book from its plan, or the fix text of the first
  // refusal.
  std::function<LinkedDataBook(SharedPlan plan, DataBookLinkInput input)> link_data_book;
  std::uint8_t flags[8] = {1, 0, 0, 0, 1, 1, 1, 0};
};

// One entry of an engine record's entry list as `collect_kind7_answers`
// reads it: its kind byte and its sixth operation.
struct KindEntry {
  std::uint8_t kind = 0;
  std::function<std::optional<Value>()> sixth;
};

struct NumberLinks {
  // The number as ECMAScript writes it.
  std::function<std::string(double)> number_to_text;
  std::function<void(std::span<const KindEntry> entries, std::vector<Value>& answers)>
      collect_kind7_answers;
};

struct ValueLinks {
  NumberLinks number_links;
  // The support level of a property key (the plan support table).
  std::function<std::uint8_t(std::uint16_t key)> support_level;
};

struct ReaderLinks {
  // Raises finding counts for the plan's doubtful property values.
  std::function<void(const Plan&, bool sheets_allowed, InspectionCounts&)> check_prop_values;
  std::uint64_t version = 188;
};

// The string pool and shared values.
struct StringLinks {
  std::function<std::optional<std::string_view>(const Plan&, std::uint32_t id)> pool_text;
  std::function<std::optional<std::uint32_t>(const Plan&, std::string_view text)> find_text;
  std::function<Value(std::string_view text)> shared_text;
};

using LaunchRouteCheck = std::function<bool(RouteTableLink& routes, const Value& slot)>;

struct ContractLinks {
  ContractConstants contract_constants;
  // Whether a command name is the built-in "copyText" that no plan code
  // issues; `cache` is the caller's byte (2 unknown, else the remembered
  // issue answer).
  std::function<bool(const Plan&, std::optional<std::string_view> name, bool skip,
                     std::uint8_t& cache)>
      copy_text_unissued;
  std::function<std::unique_ptr<LayoutDriver>()> layout_driver_factory;
  std::function<RunOutcome(const LinkedCode&, const Plan&, EvalHost&)> evaluator;
  StyleLinks style_links;
  std::function<support::Result<LaunchRouter, std::string>(const Plan&,
                                                           std::string_view launch_url)>
      route_table;
  // Answers whether a router slot value decodes into a router.
  LaunchRouteCheck launch_route_check;
  // Absent in the build's record; the session fills it in at launch.
  LaunchRouteCheck launch_route_check_projected;
  RegionLinks region_links;
  DirectoryLinks directory_links;
  RowsLinks rows_links;
  std::function<bool(const Plan&)> code_uses_load_index;
  DataLinks data_links;
  ValueLinks value_links;
  ReaderLinks reader_links;
  // The pre-linked instructions of a body found by its bytes, or the text
  // "unlinked Contract body; regenerate the evaluator links".
  std::function<support::Result<LinkedCode, std::string>(std::span<const std::uint8_t> body)>
      find_routine;
  std::function<bool()> all_bodies_linked;
  StringLinks string_links;
  std::uint32_t features = kBuildFeatures;
  std::uint8_t surface = kSurfaceUnfixed;

  static constexpr std::uint32_t kBuildFeatures = 0x00565186;
  static constexpr std::uint8_t kSurfaceUnfixed = 255;

  bool has_feature(unsigned bit) const { return bit < 32 && (features >> bit) & 1u; }
};

// The feature bits the engine reads.
enum class LinkFeature : unsigned {
  NativeModules = 2,   // handed to the native-module checks of the inspection
  ListWindows = 8,     // "list.window-unlinked"; the second template check
  PaintOrder = 12,     // "layout.positioned-paint-order"; "layout.image-paint-order"
  TemplateCheck = 17,  // the template check comes from the record
  Timers = 18,         // clear: "timers.unlinked"
  Components = 20,     // clear: "components.unlinked"
};

inline bool has_feature(const ContractLinks& links, LinkFeature feature) {
  return links.has_feature(static_cast<unsigned>(feature));
}

// The texts with which translation refuses a plan that needs an absent entry.
inline constexpr std::string_view kUnlinkedEvaluator = "link the evaluator for a stateful plan";
inline constexpr std::string_view kUnlinkedRouter = "link the declared router";
inline constexpr std::string_view kLaunchRouterRefused = "the route link refuses the launch router";
inline constexpr std::string_view kUnlinkedRegion = "link the declared region";
inline constexpr std::string_view kUnlinkedSources = "link the declared sources";

// The session's own copy of the record, taken at launch: the projected route
// check filled in and an unfixed surface replaced by the host's.
inline ContractLinks take_contract_links(const ContractLinks& build, std::uint8_t host_surface,
                                         LaunchRouteCheck projected_check) {
  ContractLinks copy = build;
  copy.launch_route_check_projected = std::move(projected_check);
  if (copy.surface == ContractLinks::kSurfaceUnfixed) copy.surface = host_surface;
  return copy;
}

}  // namespace telso
