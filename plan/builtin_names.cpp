#include "plan/builtin_names.h"

#include "support/check.h"

namespace telso {
namespace {

constexpr std::string_view kNames[kBuiltinCount] = {
    "performanceNow",
    "formatTime",
    "length",
    "isEmpty",
    "toString",
    "floor",
    "max",
    "min",
    "open",
    "push",
    "replace",
    "back",
    "select",
    "go",
    "reset",
    "stack",
    "top",
    "depth",
    "params",
    "searchParam",
    "encodeURIComponent",
    "encodeRouteSegment",
    "includes",
    "trim",
    "first",
    "t",
    "map",
    "filter",
    "join",
    "formatDate",
    "formatNumber",
    "frame",
    "measure",
    "at",
    "startsWith",
    "endsWith",
    "slice",
    "replaceAll",
    "toLowerCase",
    "concat",
    "indexOf",
    "split",
    "elementFromPoint",
    "elementsFromPoint",
    "querySelectorAll",
    "parseNumber",
    "ceil",
    "round",
    "calendarDiff",
    "toFixed",
    "formatDecimal",
    "formatDay",
    "sin",
    "cos",
    "sum",
    "sortBy",
    "toUpperCase",
    "range",
    "flat",
    "rangeFrame",
    "sharedFiles",
    "fragment",
    "escapeHtml",
};

}  // namespace

std::string_view builtin_name(uint8_t id) {
  support::expect(id < kBuiltinCount, "builtin id below 63");
  return kNames[id];
}

}  // namespace telso
