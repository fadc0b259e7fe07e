/*
 * Turns visits into plan records and back, and refuses tab values that do not agree with the route
 * table. Decoding goes from tabs to stacks to single entries, and the first bad part makes the
 * whole result empty, so a caller never gets half a router. One set of seen ids passes through all
 * the stacks of a decode. Encoding makes no such checks; both directions rely on the same order of
 * param_names.
 */
#include "engine/core-route/slot_entries.h"

#include <cmath>
#include <utility>

#include "route/route_match.h"
#include "route/url_text.h"

namespace telso {
namespace {

constexpr std::uint64_t kLastEntryIdValue = (1ull << 53) - 1;
// A Router value holding more entries than this is not one the router made.
constexpr std::size_t kMaxSeenIds = std::size_t{1} << 31;

}  // namespace

std::optional<std::string_view> value_text(const Value& value) {
  if (!value.is_text()) return std::nullopt;
  return value.as_text();
}

std::optional<std::uint64_t> entry_id_of(const Value& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.as_number();
  // Written as !(d >= 0) so that NaN, for which d >= 0 is false, is refused too. The range test
  // must come before the cast, which is undefined for a double outside the target's range. 1.5
  // fails at trunc, and 2^53 is one above the limit.
  if (!(d >= 0) || d > static_cast<double>(kLastEntryIdValue) || std::trunc(d) != d)
    return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

std::optional<Visit> location_from_value(const std::vector<std::string>& param_names,
                                         const Value& value) {
  if (!value.is_record()) return std::nullopt;
  const auto items = value.items();
  if (items.size() != 6 || !items[4].is_record() || items[4].items().size() != param_names.size())
    return std::nullopt;
  const auto id = entry_id_of(items[0]);
  const auto name = value_text(items[1]);
  const auto url = value_text(items[2]);
  const auto tab = value_text(items[3]);
  const auto fragment = value_text(items[5]);
  if (!id || !name || !url || !tab || !fragment) return std::nullopt;
  Visit visit{*id, std::string(*name),    std::string(*url), std::string(*tab),
              {},  std::string(*fragment)};
  const auto params = items[4].items();
  for (std::size_t i = 0; i < param_names.size(); ++i) {
    const auto text = value_text(params[i]);
    if (!text) return std::nullopt;
    route_params_set(visit.params, param_names[i], std::string(*text));
  }
  return visit;
}

Value location_to_value(const std::vector<std::string>& param_names, const Visit& visit) {
  std::vector<Value> params;
  params.reserve(param_names.size());
  for (const std::string& name : param_names) {
    // A parameter the visit lacks becomes an empty text, so the record keeps one item for each
    // name and decoding can go by position.
    const std::string* value = route_params_get(visit.params, name);
    params.push_back(Value::text(value ? *value : std::string_view()));
  }
  return Value::record({Value::number(static_cast<double>(visit.id)), Value::text(visit.name),
                        Value::text(visit.url), Value::text(visit.tab),
                        Value::record(std::move(params)), Value::text(visit.fragment)});
}

std::optional<std::vector<Visit>> decode_tab_entries(const SessionRoutes& routes,
                                                     std::string_view tab, std::uint64_t next,
                                                     std::unordered_set<std::uint64_t>& seen,
                                                     std::span<const Value> stack) {
  std::vector<Visit> visits;
  visits.reserve(stack.size());
  for (const Value& item : stack) {
    auto visit = location_from_value(routes.param_names, item);
    if (!visit) return std::nullopt;
    const std::string u = normalize_url(visit->url);
    // The router never stores a network-path location.
    if (is_network_path(u)) return std::nullopt;
    const auto m = match_route_path(routes.routes, u);
    if (!m) return std::nullopt;
    // Order matters in this condition: an id enters seen only after the tab, bound and size tests
    // pass, and insert itself reports a duplicate. With next 3, id 3 is refused, and id 2 passes
    // once.
    if (visit->tab != tab || visit->id >= next || seen.size() >= kMaxSeenIds ||
        !seen.insert(visit->id).second || visit->url != u ||
        routes.routes[m->route].name != visit->name || visit->params != m->params)
      return std::nullopt;
    visits.push_back(std::move(*visit));
  }
  return visits;
}

std::optional<std::vector<Tab>> decode_router_tabs(const SessionRoutes& routes, std::uint64_t next,
                                                   std::span<const Value> tabs) {
  // Declared outside the loop so that ids are unique across the tabs and not just within one
  // stack.
  std::unordered_set<std::uint64_t> seen;
  std::vector<Tab> out;
  out.reserve(tabs.size());
  for (const Value& item : tabs) {
    if (!item.is_record() || item.items().size() != 2 || !item.items()[1].is_list())
      return std::nullopt;
    const auto name = value_text(item.items()[0]);
    if (!name) return std::nullopt;
    for (const Tab& earlier : out)
      if (earlier.name == *name) return std::nullopt;
    auto stack = decode_tab_entries(routes, *name, next, seen, item.items()[1].items());
    if (!stack || stack->empty()) return std::nullopt;
    // The bottom visit's route must bear the tab's name. A projected slot holds its target without
    // that root, so the rule is dropped there.
    if (!routes.projected && stack->front().name != *name) return std::nullopt;
    out.push_back(Tab{std::string(*name), std::move(*stack)});
  }
  return out;
}

}  // namespace telso
