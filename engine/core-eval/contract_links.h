// ContractLinks: the application's build-time descriptor: which engine
// facilities are linked for this plan (layout driver, evaluator, router
// table, data book, region and rows entries), its feature bits and surface.
// The engine reads entries by name; an absent entry is an empty function.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core-data/data_book.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-layout/layout_driver.h"
#include "engine/core/core_id.h"
#include "engine/core/rc.h"
#include "engine/core/type_tag.h"

namespace telso {

class Plan;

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

struct DataLinks {
  std::function<std::unique_ptr<DataBook>(const Plan&)> link_data_book;
  std::uint8_t flags[8] = {1, 0, 0, 0, 1, 1, 1, 0};
};

struct ContractLinks {
  std::function<std::unique_ptr<LayoutDriver>()> layout_driver_factory;
  std::function<RunOutcome(const LinkedCode&, const Plan&, EvalHost&)> evaluator;
  // Answers whether a router slot value decodes into a router.
  std::function<bool(const Value&)> launch_route_check;
  // Absent in the build's record; the session fills it in at launch.
  std::function<bool(const Value&)> launch_route_check_projected;
  std::function<bool(const Plan&)> code_uses_load_index;
  std::function<bool()> all_bodies_linked;
  DataLinks data_links;
  RegionLinks region_links;
  std::uint32_t features = kBuildFeatures;
  std::uint8_t surface = kSurfaceUnfixed;

  static constexpr std::uint32_t kBuildFeatures = 0x00565186;
  static constexpr std::uint8_t kSurfaceUnfixed = 255;

  bool has_feature(unsigned bit) const { return bit < 32 && (features >> bit) & 1u; }
};

// The session's own copy of the record, taken at launch: the projected route
// check filled in and an unfixed surface replaced by the host's.
inline ContractLinks take_contract_links(const ContractLinks& build, std::uint8_t host_surface,
                                         std::function<bool(const Value&)> projected_check) {
  ContractLinks copy = build;
  copy.launch_route_check_projected = std::move(projected_check);
  if (copy.surface == ContractLinks::kSurfaceUnfixed) copy.surface = host_surface;
  return copy;
}

}  // namespace telso
