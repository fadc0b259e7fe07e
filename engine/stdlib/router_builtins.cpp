// The router, entry and host-answered builtins. A router change decodes the
// router value through the session's route table, runs one router operation
// and answers the new router value; a refused change is reported to the host
// and answers the router unchanged, never failing the call. `frame` and
// `measure` are answered by the evaluation host itself.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core-eval/route_table_link.h"
#include "engine/stdlib/builtin_call.h"
#include "engine/stdlib/builtin_table.h"

namespace telso::stdlib {
namespace {

// Back carries no argument and Select's text is passed on as given; for the other changes,
// change_router first turns the text into the table's canonical URL.
constexpr bool takes_url(RouterChange change) {
  return change != RouterChange::Back && change != RouterChange::Select;
}

// A missing table, a non-text argument or an undecodable router ends in TypeMismatch before the
// change runs. A refused change returns None like a successful one, so the return value alone does
// not tell the two apart.
template <RouterChange Change>
EvalErrorKind change_router(BuiltinCall& call, Value& result) {
  RouteTableLink* routes = call.vm.host->route_table();
  if (!routes) return call.type_mismatch();
  std::string argument;
  // Back is registered with one argument, so argument 1 must not be read for it; the compile-time
  // condition drops this block from its instantiation.
  if constexpr (Change != RouterChange::Back) {
    std::string_view text;
    if (!call.text_arg(1, text)) return call.type_mismatch();
    argument = takes_url(Change) ? routes->canonical_url(text) : std::string(text);
  }
  std::optional<RouterState> state = routes->router_from_slot(call.arg(0));
  if (!state) return call.type_mismatch();
  RouterOutcome outcome = routes->change(Change, std::move(*state), argument);
  if (outcome.error) {
    call.vm.host->router_error(router_change_name(Change), *outcome.error);
    // The decoded state was moved into the change, so the unchanged router is taken from the
    // argument still held by the call.
    result = call.arg(0);
    return EvalErrorKind::None;
  }
  // The table is asked for again instead of reusing the pointer from before the change, and a host
  // that no longer has one gives a TypeMismatch, not a null dereference.
  RouteTableLink* again = call.vm.host->route_table();
  if (!again) return call.type_mismatch();
  const EvalErrorKind kind = call.checked_result(again->router_to_slot(outcome.state), result);
  // The host hears of a reset after the new router has passed checked_result; a result that fails
  // there sends no notice.
  if (kind == EvalErrorKind::None && Change == RouterChange::Reset) call.vm.host->reset_notice();
  return kind;
}

// The stack of the first tab named like the selected one; empty when no tab
// is.
const std::vector<Visit>& selected_stack(const RouterState& state) {
  // Static, because the function returns a reference. In the other case the reference points into
  // `state`, so the caller must keep that state alive while using it.
  static const std::vector<Visit> kEmpty;
  for (const Tab& tab : state.tabs) {
    if (tab.name == state.tab) return tab.stack;
  }
  return kEmpty;
}

// The router argument decoded through the session's table, or none after
// the call's TypeMismatch.
struct RouterRead {
  RouteTableLink* routes = nullptr;
  std::optional<RouterState> state;
};

// A present state implies a non-null `routes`, since decoding runs through that pointer. Callers
// therefore test the state alone, and a missing table and an undecodable router end in the same
// TypeMismatch.
RouterRead read_router(BuiltinCall& call) {
  RouterRead read;
  read.routes = call.vm.host->route_table();
  if (read.routes) read.state = read.routes->router_from_slot(call.arg(0));
  return read;
}

EvalErrorKind stack(BuiltinCall& call, Value& result) {
  RouterRead read = read_router(call);
  if (!read.state) return call.type_mismatch();
  std::vector<Value> entries;
  for (const Visit& visit : selected_stack(*read.state))
    entries.push_back(read.routes->entry_to_value(visit));
  return call.checked_result(Value::list(std::move(entries)), result);
}

EvalErrorKind top(BuiltinCall& call, Value& result) {
  RouterRead read = read_router(call);
  if (!read.state) return call.type_mismatch();
  const std::vector<Visit>& visits = selected_stack(*read.state);
  // An empty stack has no entry to answer and would make back() undefined, so it fails here, while
  // `stack` answers an empty list and `depth` answers 0 for the same router.
  if (visits.empty()) return call.type_mismatch();
  return call.checked_result(read.routes->entry_to_value(visits.back()), result);
}

EvalErrorKind depth(BuiltinCall& call, Value& result) {
  RouterRead read = read_router(call);
  if (!read.state) return call.type_mismatch();
  result = Value::number(static_cast<double>(selected_stack(*read.state).size()));
  return EvalErrorKind::None;
}

// Each visit's non-empty value of the parameter, bottom first.
EvalErrorKind params(BuiltinCall& call, Value& result) {
  RouterRead read = read_router(call);
  if (!read.state) return call.type_mismatch();
  std::string_view name;
  if (!call.text_arg(1, name)) return call.type_mismatch();
  std::vector<Value> values;
  for (const Visit& visit : selected_stack(*read.state)) {
    // The binary search relies on each visit's params being sorted by name; in an unsorted list a
    // present parameter could be missed.
    const auto it = std::lower_bound(visit.params.begin(), visit.params.end(), name,
                                     [](const std::pair<std::string, std::string>& p,
                                        std::string_view n) { return p.first < n; });
    // lower_bound gives the first name not less than the wanted one, so equality is still to be
    // checked. Skipped visits leave no gap: three visits with values "a", "" and "b" answer
    // ["a","b"], and positions need not match the stack.
    if (it != visit.params.end() && it->first == name && !it->second.empty())
      values.push_back(Value::text(it->second));
  }
  return call.checked_result(Value::list(std::move(values)), result);
}

// The entry argument decoded through the session's table.
std::optional<Visit> read_entry(BuiltinCall& call, RouteTableLink*& routes) {
  // `routes` is set before decoding, so it is non-null whenever an entry comes back.
  routes = call.vm.host->route_table();
  if (!routes) return std::nullopt;
  return routes->entry_from_value(call.arg(0));
}

EvalErrorKind search_param(BuiltinCall& call, Value& result) {
  RouteTableLink* routes = nullptr;
  const std::optional<Visit> entry = read_entry(call, routes);
  if (!entry) return call.type_mismatch();
  std::string_view name;
  if (!call.text_arg(1, name)) return call.type_mismatch();
  // The value is looked up in the entry's URL, not in its decoded params, which is why the table
  // is needed again after decoding.
  return call.text_result(routes->query_param_value(entry->url, name), result);
}

EvalErrorKind fragment(BuiltinCall& call, Value& result) {
  RouteTableLink* routes = nullptr;
  const std::optional<Visit> entry = read_entry(call, routes);
  if (!entry) return call.type_mismatch();
  return call.text_result(entry->fragment, result);
}

// Id must equal the table slot the handler is put in, because it is what tells the host which
// builtin to answer. A host error is moved into the call, and `result` stays untouched.
template <std::uint32_t Id>
EvalErrorKind host_answered(BuiltinCall& call, Value& result) {
  EvalResult answer = call.vm.host->geometry(Id, true, call.arg(0), call.pc);
  if (!answer) return call.fail_error(std::move(answer).error());
  result = std::move(answer).value();
  return EvalErrorKind::None;
}

}  // namespace

// The index is the builtin's id. The handler's template count and the entry's arity must agree:
// one is compiled into the handler, the other is what the table reports.
void add_router_builtins(BuiltinTable& table) {
  table[8] = {builtin_handler<2, change_router<RouterChange::Open>>, 2};
  table[9] = {builtin_handler<2, change_router<RouterChange::Push>>, 2};
  table[10] = {builtin_handler<2, change_router<RouterChange::Replace>>, 2};
  table[11] = {builtin_handler<1, change_router<RouterChange::Back>>, 1};
  table[12] = {builtin_handler<2, change_router<RouterChange::Select>>, 2};
  table[13] = {builtin_handler<2, change_router<RouterChange::Go>>, 2};
  table[14] = {builtin_handler<2, change_router<RouterChange::Reset>>, 2};
  table[15] = {builtin_handler<1, stack>, 1};
  table[16] = {builtin_handler<1, top>, 1};
  table[17] = {builtin_handler<1, depth>, 1};
  table[18] = {builtin_handler<2, params>, 2};
  table[19] = {builtin_handler<2, search_param>, 2};
  table[31] = {builtin_handler<1, host_answered<31>>, 1};
  table[32] = {builtin_handler<1, host_answered<32>>, 1};
  table[61] = {builtin_handler<1, fragment>, 1};
}

}  // namespace telso::stdlib
