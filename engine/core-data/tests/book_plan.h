// A small plan for the book's tests: types, one HTTP source with its fetch
// and a keepable resource, built row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"
#include "plan/value_type.h"

namespace telso::testing {

// Ids handed out are indexes into the plan's tables, so rows may be appended or changed in place
// but not removed or reordered. Texts gather in `strings` and reach the plan only through built().
class BookPlan {
 public:
  // The order matters, because a row can only name ids that already exist: the two scalar types
  // come first, then the record over them, then the list over the record. They get type ids 0, 1,
  // 2 and 3.
  BookPlan() {
    number = type(TypeKind::Number, "Number");
    text_type = type(TypeKind::Text, "Text");
    item = record("Item", {{"id", number}, {"title", text_type}});
    items = list("Items", item);
    params = source("items", {number});
    fetch = add_fetch(params, "GET", "https://example.test/items", "origin", {{"page", "1"}},
                      {{"Accept", "application/json"}}, "", "doc", "/data");
    keepable = resource("items", "items", items, true);
  }

  // Equal texts share one id: a linear search returns the first match before anything is added.
  // The resource's name and its source name, both "items", therefore get the id the source's name
  // already has.
  StringId text(std::string_view s) {
    for (std::size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == s) return static_cast<StringId>(i);
    strings.emplace_back(s);
    return static_cast<StringId>(strings.size() - 1);
  }
  std::uint32_t type(TypeKind kind, std::string_view name) {
    TypeRow row;
    row.kind = static_cast<std::uint8_t>(kind);
    row.name = text(name);
    row.fields = RowRange{static_cast<std::uint32_t>(plan.fields.size()), 0};
    plan.types.push_back(row);
    // Each type gets one maximum row, which keeps both tables on the same index. A 0 sets no
    // maximum.
    plan.list_maxima.push_back(ListMaximumRow{0});
    return static_cast<std::uint32_t>(plan.types.size() - 1);
  }
  std::uint32_t record(std::string_view name,
                       const std::vector<std::pair<std::string, std::uint32_t>>& fields) {
    std::uint32_t t = type(TypeKind::Record, name);
    // The range is taken before the fields are pushed, so its start is the first new row. Item
    // gets start 0 and count 2.
    plan.types[t].fields = RowRange{static_cast<std::uint32_t>(plan.fields.size()),
                                    static_cast<std::uint32_t>(fields.size())};
    for (const auto& [field, ty] : fields) plan.fields.push_back(FieldRow{text(field), ty});
    return t;
  }
  std::uint32_t list(std::string_view name, std::uint32_t elem) {
    std::uint32_t t = type(TypeKind::List, name);
    plan.types[t].elem = elem;
    return t;
  }
  std::uint32_t source(std::string_view name, const std::vector<std::uint32_t>& param_types) {
    SourceRow row;
    row.name = text(name);
    row.params = RowRange{static_cast<std::uint32_t>(plan.source_params.size()),
                          static_cast<std::uint32_t>(param_types.size())};
    for (std::uint32_t t : param_types) plan.source_params.push_back(SourceParamRow{t});
    plan.sources.push_back(row);
    return static_cast<std::uint32_t>(plan.sources.size() - 1);
  }
  // Parameters and headers share one table. For the constructor's fetch the parameters take the
  // range {0, 1} and the headers {1, 1}.
  RowRange parts(const std::vector<std::pair<std::string, std::string>>& pairs) {
    RowRange range{static_cast<std::uint32_t>(plan.fetch_parts.size()),
                   static_cast<std::uint32_t>(pairs.size())};
    for (const auto& [n, v] : pairs) plan.fetch_parts.push_back(FetchPartRow{text(n), text(v)});
    return range;
  }
  std::uint32_t add_fetch(std::uint32_t src, std::string_view method, std::string_view url,
                          std::string_view origin,
                          const std::vector<std::pair<std::string, std::string>>& first,
                          const std::vector<std::pair<std::string, std::string>>& second,
                          std::string_view body, std::string_view document,
                          std::string_view pointer) {
    FetchRow row;
    row.source = src;
    row.method = text(method);
    row.url = text(url);
    row.origin = text(origin);
    row.params = parts(first);
    row.headers = parts(second);
    row.body = text(body);
    row.document = text(document);
    row.pointer = text(pointer);
    plan.fetches.push_back(row);
    return static_cast<std::uint32_t>(plan.fetches.size() - 1);
  }
  std::uint32_t resource(std::string_view name, std::string_view source_name, std::uint32_t ty,
                         bool keep) {
    ResourceRow row;
    row.name = text(name);
    // A resource names its source by text, while a fetch holds the source's row index.
    row.source = text(source_name);
    row.ty = ty;
    row.keep = keep;
    plan.resources.push_back(row);
    return static_cast<std::uint32_t>(plan.resources.size() - 1);
  }

  // Mode 1 queues calls, mode 2 lets them run side by side, and 0 lets the latest win. The
  // refreshed resources are stored as a range of rows, which may be empty.
  std::uint32_t mutation(std::string_view name, std::uint32_t slot, std::uint32_t ty,
                         std::uint8_t mode, const std::vector<std::uint32_t>& refreshes) {
    MutationRow row;
    row.name = text(name);
    row.slot = slot;
    row.ty = ty;
    row.mode = mode;
    row.refreshes = RowRange{static_cast<std::uint32_t>(plan.mutation_refreshes.size()),
                             static_cast<std::uint32_t>(refreshes.size())};
    for (std::uint32_t r : refreshes) plan.mutation_refreshes.push_back(MutationRefreshRow{r});
    plan.mutations.push_back(row);
    return static_cast<std::uint32_t>(plan.mutations.size() - 1);
  }

  // The plan with its string pool; the builder may go on changing rows.
  const Plan& built() {
    // The pool is made anew from all texts so far. A text added after this call needs another one
    // before the plan can show it, while changed rows show at once through the returned reference.
    plan.strings = StringPool::from_texts(strings);
    return plan;
  }
  std::shared_ptr<const Plan> shared() {
    // Run first so that the pool copied below holds every text.
    built();
    auto copy = std::make_shared<Plan>();
    // This assignment covers the PlanTables part alone; the strings, code and data follow one by
    // one.
    static_cast<PlanTables&>(*copy) = static_cast<const PlanTables&>(plan);
    copy->strings = plan.strings;
    copy->code = plan.code;
    copy->data = plan.data;
    return copy;
  }

  Plan plan;
  std::vector<std::string> strings;
  std::uint32_t number = 0, text_type = 0, item = 0, items = 0, params = 0, fetch = 0, keepable = 0;
};

}  // namespace telso::testing
