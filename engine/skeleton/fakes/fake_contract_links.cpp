/*
 * Builds a table of application links whose functions give fixed or scripted answers. Links named
 * in the absent list keep their default state, while the style links are set in every case. The
 * evaluator link forwards to a caller-owned FakeEvaluator, which logs instruction counts and
 * consumes its outcomes from the front.
 */
#include "engine/skeleton/fakes/fake_contract_links.h"

#include "engine/core-eval/linked_routines.h"

namespace telso::fakes {

RunOutcome FakeEvaluator::run(const LinkedCode& code) {
  runs.push_back(code.instructions.size());
  if (outcomes.empty()) return {};
  RunOutcome o = std::move(outcomes.front());
  outcomes.pop_front();
  return o;
}

ContractLinks fake_contract_links(FakeEvaluator& evaluator,
                                  std::initializer_list<LinkEntry> absent) {
  // Captures the list by reference, which is sound because it is called only while this function
  // runs and is stored in no link.
  auto missing = [&](LinkEntry e) {
    for (LinkEntry a : absent) {
      if (a == e) return true;
    }
    return false;
  };
  ContractLinks links;
  if (!missing(LinkEntry::CopyTextUnissued)) {
    links.copy_text_unissued = [](const Plan&, std::optional<std::string_view>, bool,
                                  std::uint8_t&) { return false; };
  }
  if (!missing(LinkEntry::LayoutDriverFactory)) {
    // Each call makes a new driver, so layouts share no recorded state through this link.
    links.layout_driver_factory = [] { return std::make_unique<RecordingLayoutDriver>(); };
  }
  if (!missing(LinkEntry::Evaluator)) {
    // Holds a reference, not a copy: outcomes queued after the links are built are still seen, and
    // the plan and host are ignored.
    links.evaluator = [&evaluator](const LinkedCode& code, const Plan&, EvalHost&) {
      return evaluator.run(code);
    };
  }
  if (!missing(LinkEntry::RouteTable)) {
    links.route_table = [](const Plan&,
                           std::string_view) -> support::Result<LaunchRouter, std::string> {
      return support::Err{std::string("fake route table")};
    };
  }
  if (!missing(LinkEntry::LaunchRouteCheck)) {
    // Passes only if the slot decodes to a router. With the fake route table above, the outcome
    // depends on how the link it is given uses that table.
    links.launch_route_check = [](RouteTableLink& routes, const Value& slot) {
      return routes.router_from_slot(slot).has_value();
    };
  }
  if (!missing(LinkEntry::CodeUsesLoadIndex)) {
    links.code_uses_load_index = [](const Plan&) { return false; };
  }
  if (!missing(LinkEntry::AllBodiesLinked)) links.all_bodies_linked = [] { return true; };
  if (!missing(LinkEntry::FindRoutine)) {
    links.find_routine =
        [](std::span<const std::uint8_t>) -> support::Result<LinkedCode, std::string> {
      return support::Err{std::string(kUnlinkedBody)};
    };
  }
  if (!missing(LinkEntry::LinkDataBook)) {
    links.data_links.link_data_book = [](SharedPlan, DataBookLinkInput) -> LinkedDataBook {
      // The explicit base-class pointer gives LinkedDataBook its success value. Each link yields a
      // fresh book with an empty script.
      return std::unique_ptr<DataBook>(std::make_unique<FakeDataBook>());
    };
  }
  // Nothing resolves and nothing is painted; viewport units are unknown.
  links.style_links.computed_value = [](const Plan&, std::uint32_t, const Value&) {
    return ComputedValue{};
  };
  links.style_links.grouped_value = [](std::uint16_t, bool, const Value&, std::uint8_t) {
    return ComputedValue{};
  };
  links.style_links.paint_variants = [](const Plan&, std::uint32_t) {
    return std::optional<PaintVariants>{};
  };
  links.style_links.viewport_length = [](std::uint32_t, float, float, bool) {
    return std::optional<float>{};
  };
  // Passes ownership straight through, with no wrapper around the driver.
  links.style_links.install_viewport_length = [](std::unique_ptr<LayoutDriver> driver) {
    return driver;
  };
  return links;
}

}  // namespace telso::fakes
