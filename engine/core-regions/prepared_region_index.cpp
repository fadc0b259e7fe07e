/*
 * Prepares a plan's region templates for use at run time and fills the region entries of the
 * links. Preparation builds the templates, checks them, links their handling bodies and records
 * one entry for each region row; the result leaves as an untyped object that later calls downcast
 * again. The template check can also run alone on templates built with empty code, and a selection
 * by feature bits decides whether that check or the links' own applies. The link entries are
 * closures that share one copy of the style judges and refer to the caller's code runner.
 */
#include "engine/core-regions/prepared_region_index.h"

#include <memory>
#include <utility>

#include "engine/core-regions/region_instances.h"
#include "plan/accessors.h"
#include "plan/element_kind.h"
#include "plan/literal.h"
#include "plan/plan_error.h"

namespace telso {

std::uint8_t region_read_flag(const Plan& plan, CodeRange subject) {
  const std::span<const std::uint8_t> body = code_body(plan, subject);
  if (slot_read_of(body)) return 0;
  // An alias index beyond the derive table falls through to 1, the same answer as for a computed
  // subject.
  if (const auto derive = derive_alias_of(body); derive && *derive < plan.derives.size())
    return plan.derives[*derive].unsettled ? 1 : 0;
  return 1;
}

// The stages run in order and the first failure ends the call with its text, so a caller gets
// either a complete index or none.
support::Result<std::shared_ptr<const Typed>, std::string> prepare_region_index(
    const Plan& plan, const BodyLinker& linker, const RegionTemplateCheck* check,
    const TemplateCheckInputs& inputs) {
  auto templates = build_region_templates(plan, linker);
  if (!templates) return support::Err{std::move(templates).error()};
  auto index = std::make_shared<PreparedRegionIndex>();
  // A given check only judges. Just the built-in path fills template_set, so with a given check
  // the loop below has no templates to prepare.
  if (check != nullptr) {
    if (const auto finding = check->check(plan, *templates)) {
      return support::Err{std::string(*finding)};
    }
  } else {
    auto set = region_template_set(plan, *templates, inputs);
    if (!set) return support::Err{std::string(set.error())};
    index->template_set = std::move(set).value();
  }
  for (const auto& [id, record] : index->template_set) {
    PreparedTemplate prepared;
    prepared.counted = record.counted;
    prepared.kind = record.kind;
    for (const HandlingEntry& entry : record.handling) {
      const BindingRow row = row_at(plan.bindings, entry.binding);
      // Linking here makes a body that cannot be linked fail the preparation instead of a later
      // dispatch.
      auto body = linker(plan, code_body(plan, row.expr));
      if (!body) return support::Err{std::move(body).error()};
      prepared.bindings.push_back({entry.code, entry.binding, row.expr, std::move(body).value()});
    }
    index->prepared_templates.emplace(id, std::move(prepared));
  }

  index->root = TemplateKey{false, *region_container(plan)};
  index->plan = &plan;
  for (std::uint32_t r = 0; r < plan.regions.size(); ++r) {
    const RegionRow& row = plan.regions[r];
    // Linked regions are found by the plan's row number, so both lists must keep the same order.
    LinkedRegion& linked = templates->regions[r];
    RegionEntry entry;
    entry.first = linked.source;
    // Only a list region receives a key, which lets region_root_keyed test the key alone without
    // looking at the shape.
    if (linked.shape == RegionShape::List) {
      entry.key = linked.key;
      entry.key_code = code_body(plan, row.key);
    }
    // A subject read straight from a slot gives 0 and no unwrapping; a computed one gives 1 and
    // asks for it.
    entry.unwrap_options = (region_read_flag(plan, row.subject) & 1) != 0;
    index->regions.push_back(std::move(entry));
  }
  // Moved only now, because the template check and the loop above still read through the result.
  index->templates = std::move(*templates);
  return std::shared_ptr<const Typed>(std::move(index));
}

// A foreign object, a missing root template and an empty one all answer false. Beyond that, only
// the first node of the root template is looked at.
bool region_root_keyed(const Typed& object) {
  const auto* index = downcast<PreparedRegionIndex>(&object);
  if (index == nullptr) return false;
  auto root = index->templates.templates.find(index->root);
  if (root == index->templates.templates.end() || root->second.empty()) return false;
  const TemplateNode& first = root->second.front();
  return first.kind == TemplateNodeKind::Region && index->regions.at(first.index).key.has_value();
}

support::Result<ListItemsUpdate, EvalError> region_list_items(const Typed& object, const Plan& plan,
                                                              std::uint32_t region, EvalHost& state,
                                                              ListItemsHost& host,
                                                              CodeRunner& runner) {
  const auto* index = downcast<PreparedRegionIndex>(&object);
  if (index == nullptr) return support::Err{eval_error_at(EvalErrorKind::Malformed, 0)};
  // The region number is a precondition of the call, unlike a foreign object, which is answered
  // with an ordinary error.
  support::expect(region < index->regions.size(), "validated region row");
  // This picks the overload that takes a RegionEntry, so the call does not recurse.
  return region_list_items(index->regions[region], plan, region, state, host, runner);
}

std::optional<std::string_view> engine_region_templates(const Plan& plan,
                                                        const TemplateCheckInputs& inputs) {
  // The check reads the templates' shape, not their code: nothing is linked.
  auto templates = build_region_templates(
      plan, [](const Plan&, std::span<const std::uint8_t>) { return LinkedCode{}; });
  // A failed build yields no finding, which reads the same as a passed check; prepare_region_index
  // is the one that hands out the build error.
  if (!templates) return std::nullopt;
  return check_region_templates(plan, *templates, inputs);
}

std::optional<TemplateCheckEntry> pick_template_check(const ContractLinks& links, const Plan& plan,
                                                      const StyleKeywordParser* style_parser,
                                                      const TemplateHookRecord* hooks) {
  constexpr unsigned kLinkedCheck = 17;
  constexpr unsigned kListCheck = 8;
  if (!links.region_links.region_templates) return std::nullopt;
  // The closure copies the two pointers and not what they point to, so the parser and the hooks
  // must outlive the returned check.
  const TemplateCheckEntry engine_check =
      [style_parser, hooks](const Plan& checked, const PropertyClassifier* classifier) {
        return engine_region_templates(checked, {classifier, style_parser, hooks});
      };
  // Tested before bit 17 so that it wins when both are set: a plan with a List node then gets the
  // engine's check, and one without gets the links' own.
  if (links.has_feature(kListCheck)) {
    for (std::uint32_t n = 0; n < plan.nodes.size(); ++n) {
      if (is_element(node_row_at(plan, n).kind, ElementKind::List)) return engine_check;
    }
  }
  if (links.has_feature(kLinkedCheck)) return links.region_links.region_templates;
  return engine_check;
}

namespace {

// What both checks of the links judge a template's style bindings with.
struct StyleJudges {
  StyleKeywordParser parser;
  TemplateHookRecord hooks;

  TemplateCheckInputs inputs(const PropertyClassifier* classifier) const {
    // An empty parser is passed as null, so a check has one way to see that there is none. The
    // pointers lead into this object, which must therefore live as long as the inputs are used.
    return {classifier, parser ? &parser : nullptr, &hooks};
  }
};

}  // namespace

void link_region_entries(RegionLinks& links, CodeRunner& runner, StyleKeywordParser style_parser,
                         TemplateHookRecord hooks) {
  // Both checks hold one copy of the parser and the hooks.
  auto judges =
      std::make_shared<const StyleJudges>(StyleJudges{std::move(style_parser), std::move(hooks)});
  // Holding the judges by value in the closure keeps them alive for as long as the entry exists,
  // even after the links are copied.
  links.region_templates = [judges](const Plan& plan, const PropertyClassifier* classifier) {
    return engine_region_templates(plan, judges->inputs(classifier));
  };
  links.region_container = region_container;
  // A check passed by the caller takes precedence; the judges then go unused, as they serve only
  // the built-in path.
  links.prepare_region_index = [judges](const Plan& plan, const RegionLinks::BodyLinker& linker,
                                        const PropertyClassifier* classifier,
                                        const RegionTemplateCheck* check) {
    return prepare_region_index(plan, linker, check, judges->inputs(classifier));
  };
  // The runner is captured by reference here and in the list and arm entries below, so these
  // closures add nothing to its lifetime.
  links.region_instantiate = [&runner](const Typed& index, CoreId parent,
                                       const SlotContext& slots) {
    return region_instantiate(index, parent, slots, runner);
  };
  links.region_root_keyed = [](const Typed& index) { return region_root_keyed(index); };
  links.region_list_items = [&runner](const Typed& index, const Plan& plan, std::uint32_t region,
                                      EvalHost& state, ListItemsHost& host) {
    return region_list_items(index, plan, region, state, host, runner);
  };
  links.region_arm_instances = [&runner](const Typed& index, std::uint32_t region,
                                         const Rc<Scope>& scope, EvalHost& host) {
    return region_arm_instances(index, region, scope, host, runner);
  };
}

}  // namespace telso
