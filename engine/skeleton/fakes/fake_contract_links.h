// An application descriptor for tests: every entry linked to a fake, with
// chosen entries left absent so the engine's "unlinked" paths can be reached.
#pragma once

#include <deque>
#include <initializer_list>
#include <memory>

#include "engine/core-eval/contract_links.h"
#include "engine/skeleton/fakes/fake_data_book.h"
#include "engine/skeleton/fakes/recording_layout_driver.h"

namespace telso::fakes {

// Answers runs from a script (a Unit value once it is used up) and counts
// the instructions it was given.
struct FakeEvaluator {
  std::deque<RunOutcome> outcomes;
  std::vector<std::size_t> runs;  // instruction count of each run

  RunOutcome run(const LinkedCode& code) {
    runs.push_back(code.instructions.size());
    if (outcomes.empty()) return {};
    RunOutcome o = std::move(outcomes.front());
    outcomes.pop_front();
    return o;
  }
};

enum class LinkEntry {
  LayoutDriverFactory,
  Evaluator,
  LaunchRouteCheck,
  CodeUsesLoadIndex,
  AllBodiesLinked,
  LinkDataBook,
};

// `evaluator` must outlive the links.
inline ContractLinks fake_contract_links(FakeEvaluator& evaluator,
                                         std::initializer_list<LinkEntry> absent = {}) {
  auto missing = [&](LinkEntry e) {
    for (LinkEntry a : absent) {
      if (a == e) return true;
    }
    return false;
  };
  ContractLinks links;
  if (!missing(LinkEntry::LayoutDriverFactory)) {
    links.layout_driver_factory = [] { return std::make_unique<RecordingLayoutDriver>(); };
  }
  if (!missing(LinkEntry::Evaluator)) {
    links.evaluator = [&evaluator](const LinkedCode& code, const Plan&, EvalHost&) {
      return evaluator.run(code);
    };
  }
  if (!missing(LinkEntry::LaunchRouteCheck))
    links.launch_route_check = [](const Value&) { return true; };
  if (!missing(LinkEntry::CodeUsesLoadIndex)) {
    links.code_uses_load_index = [](const Plan&) { return false; };
  }
  if (!missing(LinkEntry::AllBodiesLinked)) links.all_bodies_linked = [] { return true; };
  if (!missing(LinkEntry::LinkDataBook)) {
    links.data_links.link_data_book = [](const Plan&) { return std::make_unique<FakeDataBook>(); };
  }
  return links;
}

}  // namespace telso::fakes
