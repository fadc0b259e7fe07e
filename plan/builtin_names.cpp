/*
 * Answers two questions about a builtin from its numeric id: its name, and whether its result
 * depends on its arguments alone. Both lookups check the id and then index one constant table, so
 * name and purity cannot drift apart.
 */
#include "plan/builtin_names.h"

#include "support/check.h"

namespace telso {
namespace {

struct BuiltinRow {
  std::string_view name;
  bool pure;  // the answer depends on the arguments alone
};

// A row's position is its id: "performanceNow" is 0, "floor" is 5 and "escapeHtml" is 62.
// Inserting or moving a row renumbers those after it. A row too many does not compile, but a row
// too few leaves an empty name marked not pure at the end.
constexpr BuiltinRow kBuiltins[kBuiltinCount] = {
    {"performanceNow", false},
    {"formatTime", true},
    {"length", true},
    {"isEmpty", true},
    {"toString", true},
    {"floor", true},
    {"max", true},
    {"min", true},
    {"open", false},
    {"push", false},
    {"replace", false},
    {"back", false},
    {"select", false},
    {"go", false},
    {"reset", false},
    {"stack", false},
    {"top", false},
    {"depth", false},
    {"params", false},
    {"searchParam", false},
    {"encodeURIComponent", true},
    {"encodeRouteSegment", true},
    {"includes", true},
    {"trim", true},
    {"first", true},
    {"t", false},
    {"map", false},
    {"filter", false},
    {"join", true},
    {"formatDate", true},
    {"formatNumber", true},
    {"frame", false},
    {"measure", false},
    {"at", true},
    {"startsWith", true},
    {"endsWith", true},
    {"slice", true},
    {"replaceAll", true},
    {"toLowerCase", true},
    {"concat", true},
    {"indexOf", true},
    {"split", true},
    {"elementFromPoint", false},
    {"elementsFromPoint", false},
    {"querySelectorAll", false},
    {"parseNumber", true},
    {"ceil", true},
    {"round", true},
    {"calendarDiff", true},
    {"toFixed", true},
    {"formatDecimal", true},
    {"formatDay", true},
    {"sin", true},
    {"cos", true},
    {"sum", true},
    {"sortBy", true},
    {"toUpperCase", true},
    {"range", true},
    {"flat", true},
    {"rangeFrame", false},
    {"sharedFiles", false},
    {"fragment", false},
    {"escapeHtml", true},
};

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view builtin_name(uint8_t id) {
  support::expect(id < kBuiltinCount, "builtin id below 63");
  return kBuiltins[id].name;
}

bool builtin_is_pure(uint8_t id) {
  // The message spells out 63, so it has to change along with kBuiltinCount.
  support::expect(id < kBuiltinCount, "builtin id below 63");
  return kBuiltins[id].pure;
}

}  // namespace telso
