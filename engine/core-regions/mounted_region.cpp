/*
 * Turns an event on a mounted node into the handler to run and its arguments. The node's own
 * argument bodies are evaluated first and the event's value may be added; then template handlers
 * are followed outward through the enclosing instances, each step putting its values in front,
 * until the handler id belongs to no template range. The handler itself is not run here: the
 * caller gets its id, the arguments and the instance reached.
 */
#include "engine/core-regions/mounted_region.h"

#include <algorithm>
#include <iterator>

#include "engine/core-eval/link_body.h"
#include "plan/accessors.h"
#include "plan/literal.h"
#include "support/check.h"

namespace telso {
namespace {

// Events whose value is an argument only when the handler has room for it.
constexpr std::uint8_t kValueWhenRoom[] = {13, 49, 64, 65, 87, 90};

EvalError malformed() {
  return eval_error_at(EvalErrorKind::Malformed, 0);
}

// The evaluator's answer: a value, none, or its error.
support::Result<std::optional<Value>, EvalError> evaluate(const MountedRegionState& state,
                                                          const LinkedCode& code) {
  if (!state.links || !state.links->evaluator) return support::Err{malformed()};
  RunOutcome outcome = state.links->evaluator(code, *state.plan, *state.host);
  if (outcome.status != EvalErrorKind::None) {
    EvalError e;
    e.kind = outcome.status;
    e.pc = outcome.pc;
    return support::Err{std::move(e)};
  }
  // A unit result counts as no value, so callers add nothing for it and later arguments move up
  // one place.
  if (outcome.value.is_unit()) return std::optional<Value>();
  return std::optional<Value>(std::move(outcome.value));
}

std::uint64_t parameter_count(const Plan& plan, std::uint32_t handler) {
  // An id past the plan's actions counts as having no parameters, so an event value that needs
  // room is dropped for it.
  if (handler >= plan.actions.size()) return 0;
  return plan.actions[handler].params.count;
}

const TemplateHandlers::Range* range_of(const TemplateHandlers& tables, std::uint32_t handler) {
  for (const TemplateHandlers::Range& r : tables.ranges) {
    // Testing the lower bound first keeps the subtraction from wrapping. With first 100 and count
    // 5, id 104 matches and 105 does not.
    if (handler >= r.first && handler - r.first < r.count) return &r;
  }
  return nullptr;
}

}  // namespace

MountedOutcome run_mounted_region(const MountedRegionState& state, std::uint32_t node,
                                  std::uint32_t generation, std::uint8_t event,
                                  std::optional<Value> event_value) {
  if (!state.has_application) return MountedNoApplication{node, generation};
  std::shared_ptr<const MountedInstance> instance;
  // A node without an instance is no error yet; it matters only if the handler lies in a template
  // range.
  if (auto it = state.instances.find(node); it != state.instances.end()) instance = it->second;

  // The generation is part of the key, so an event carrying a generation with no record ends as no
  // handler.
  auto record = state.nodes.find({node, generation});
  if (record == state.nodes.end()) return MountedNoHandler{node};
  const MountedNode& entry = record->second;
  if (entry.text_flag && event_value) {
    auto text = lookup_string(*state.plan, entry.text);
    support::expect(text.has_value(), "a node text in the plan's strings");
    return MountedNodeText{*text};
  }

  if (!state.links || !state.links->evaluator) return malformed();
  std::vector<Value> arguments;
  arguments.reserve(4);
  for (std::uint32_t i = 0; i < entry.argument_count; ++i) {
    // Added in 64 bits so that a large first index cannot wrap round and pass the bounds check.
    const std::uint64_t at = std::uint64_t{entry.first_argument} + i;
    support::expect(at < state.argument_bodies.size(), "a linked argument body in bounds");
    auto value = evaluate(state, state.argument_bodies[at]);
    if (!value) return std::move(value).error();
    if (*value) arguments.push_back(std::move(**value));
  }
  std::uint32_t handler = entry.handler;
  if (event_value) {
    const bool needs_room = std::find(std::begin(kValueWhenRoom), std::end(kValueWhenRoom),
                                      event) != std::end(kValueWhenRoom);
    // For a listed event such as 13, a handler with two parameters takes the value after one
    // argument but not after two. Other events add it regardless.
    if (!needs_room || arguments.size() < parameter_count(*state.plan, handler))
      arguments.push_back(std::move(*event_value));
  }

  support::expect(state.handlers != nullptr, "the templates' handler tables");
  const TemplateHandlers& tables = *state.handlers;
  std::shared_ptr<const MountedInstance> current = instance;
  int steps = 0;
  for (;;) {
    const TemplateHandlers::Range* range = range_of(tables, handler);
    if (range == nullptr) return MountedHandled{std::move(arguments), handler, std::move(current)};
    // Counts every pass, including those that only move outward past an instance of another
    // template, and fails on the pass after kMaxMountedSteps.
    if (++steps > kMaxMountedSteps) return eval_error_at(EvalErrorKind::CallDepth, 0);
    while (current && !current->has_handlers) current = current->enclosing;
    if (!current) return MountedNoHandler{node};
    if (current->template_id != range->owner) {
      current = current->enclosing;
      continue;
    }
    auto run = tables.runs.find(range->owner);
    const std::uint32_t offset = handler - range->first;
    // The run holds a start and a length; an offset beyond it means this template has no entry for
    // the id.
    if (run == tables.runs.end() || offset >= run->second.second) return MountedNoHandler{node};
    const std::uint32_t at = run->second.first + offset;
    support::expect(at < tables.entries.size(), "a template handler entry in bounds");
    const TemplateHandlers::Entry& step = tables.entries[at];
    // If the arguments are [a] and this step yields x and y, the list becomes [x, y, a]; a further
    // step yielding z makes it [z, x, y, a].
    std::vector<Value> collected;
    for (std::uint32_t b = 0; b < step.body_count; ++b) {
      const std::uint64_t body_at = std::uint64_t{step.first_body} + b;
      support::expect(body_at < tables.bodies.size(), "a template handler body in bounds");
      auto linked = link_body(*state.plan, code_body(*state.plan, tables.bodies[body_at]));
      if (!linked) return malformed();
      auto value = evaluate(state, *linked);
      if (!value) return std::move(value).error();
      if (*value) collected.push_back(std::move(**value));
    }
    // Outer templates' values end up first.
    collected.insert(collected.end(), std::make_move_iterator(arguments.begin()),
                     std::make_move_iterator(arguments.end()));
    arguments = std::move(collected);
    handler = step.next;
    // The next handler id is looked up from the enclosing instance, so one instance never serves
    // two steps.
    current = current->enclosing;
  }
}

}  // namespace telso
