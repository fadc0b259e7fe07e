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

  RunOutcome run(const LinkedCode& code);
};

enum class LinkEntry {
  CopyTextUnissued,
  LayoutDriverFactory,
  Evaluator,
  RouteTable,
  LaunchRouteCheck,
  CodeUsesLoadIndex,
  AllBodiesLinked,
  FindRoutine,
  LinkDataBook,
};

// `evaluator` must outlive the links. The copy-text probe answers false, the
// route table refuses with "fake route table", the launch checks decode
// through the table they are given, and the routine lookup finds nothing.
ContractLinks fake_contract_links(FakeEvaluator& evaluator,
                                  std::initializer_list<LinkEntry> absent = {});

}  // namespace telso::fakes
