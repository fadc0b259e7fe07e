// PreparedRegionIndex: a plan's region templates checked and linked once at
// launch, shared behind an untyped object; and the region entries of the
// links that recover it by its type.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/contract_links.h"
#include "engine/core-regions/region_list_items.h"
#include "engine/core-regions/region_templates.h"
#include "engine/core-regions/template_check.h"
#include "engine/core-regions/template_rows.h"

namespace telso {

struct PreparedRegionIndex final : Typed {
  RegionTemplates templates;  // the template map, the elements' bindings, the arms' slots
  TemplateSet template_set;   // every node a region may instantiate, with its handling
  // The template set's handling bindings linked, by template id (node index).
  std::map<std::uint32_t, PreparedTemplate> prepared_templates;
  std::vector<RegionEntry> regions;  // by region row
  TemplateKey root;                  // the container's template
  // The plan the index was prepared from; the session drops the index
  // before its plan.
  const Plan* plan = nullptr;

  TypeTag type_tag() const override { return TypeTag::of<PreparedRegionIndex>(); }
};

// How a region's subject reads its value: 0 straight from a slot, a
// derive's own unsettled flag through a derive alias, 1 when it computes.
// Bit 0 asks the item step to unwrap optionals around the list, which only
// a computed or unsettled value may carry.
std::uint8_t region_read_flag(const Plan& plan, CodeRange subject);

// Checks the templates (with `check` in place of the built-in check when
// given) and links every body; answers the finding code or the linker's
// error text. The built-in check reads `inputs` (the classifier, the style
// code's value parser and the capability hook record).
support::Result<std::shared_ptr<const Typed>, std::string> prepare_region_index(
    const Plan& plan, const BodyLinker& linker, const RegionTemplateCheck* check = nullptr,
    const TemplateCheckInputs& inputs = {});

// Whether the root template is a single list region with a key body.
bool region_root_keyed(const Typed& index);

// The item step of list region `region`; an object that is not a prepared
// index answers Malformed at pc 0.
support::Result<ListItemsUpdate, EvalError> region_list_items(const Typed& index, const Plan& plan,
                                                              std::uint32_t region, EvalHost& state,
                                                              ListItemsHost& host,
                                                              CodeRunner& runner);

// The engine's own template check, in the form of the links' entry.
std::optional<std::string_view> engine_region_templates(const Plan& plan,
                                                        const TemplateCheckInputs& inputs);

using TemplateCheckEntry =
    std::function<std::optional<std::string_view>(const Plan&, const PropertyClassifier*)>;

// The check translation runs on a plan: none when the links carry no
// `region_templates` (a plan with regions is then refused); the links' own
// when feature bit 17 is set, else the engine's; and the engine's when bit 8
// is set and some node of the plan is a List. The engine's check judges
// computed style bindings with `style_parser` and the capability hooks of
// `hooks` (the classifier is the caller's of each check).
std::optional<TemplateCheckEntry> pick_template_check(
    const ContractLinks& links, const Plan& plan, const StyleKeywordParser* style_parser = nullptr,
    const TemplateHookRecord* hooks = nullptr);

// Fills the links' region entries with this module's; `runner` must outlive
// the links. The template checks of the entries judge computed style
// bindings with `style_parser` (the style code's value parser; an empty one
// refuses them) and computed paint bindings with the capability hooks of
// `hooks` (without a mode-1 hook they are refused).
void link_region_entries(RegionLinks& links, CodeRunner& runner,
                         StyleKeywordParser style_parser = {}, TemplateHookRecord hooks = {});

}  // namespace telso
