/*
 * Collects the style bindings of a plan into one map and answers property queries from it. The
 * build walks the nodes and then the looks, filters the rows, classifies each reference name into
 * a style key and stores what is left under key and part. A query asks the inner source first,
 * then looks up the map and runs the converter on the binding found, so values are computed per
 * call and nothing is cached here. The paint path adds the interner as a last step.
 */
#include "engine/core-plan/code/style_source.h"

#include <array>

#include "plan/literal.h"
#include "plan/node_readers.h"
#include "plan/property_registry.h"

namespace telso {
namespace {

struct FixedStyleName {
  std::string_view name;
  std::uint16_t key;
};
constexpr std::array<FixedStyleName, 4> kFixedStyleNames = {{{"style.opacity", 64},
                                                             {"style.white_space", 60},
                                                             {"style.text_overflow", 61},
                                                             {"style.text_decoration_line", 62}}};

}  // namespace

std::optional<std::uint16_t> style_key_of_reference(std::string_view reference,
                                                    const StyleSourceTables& tables) {
  // The fixed names win over the property table, so a table that also knows "style.opacity" cannot
  // change its key from 64.
  for (const FixedStyleName& fixed : kFixedStyleNames) {
    if (fixed.name == reference) return fixed.key;
  }
  if (tables.property_table) return tables.property_table(reference);
  return std::nullopt;
}

PlanStyleSource::PlanStyleSource(std::shared_ptr<const Plan> plan,
                                 std::shared_ptr<const PlanStyleSource> inner,
                                 std::map<Key, StyleSourceBinding> bindings,
                                 StyleConverter converter, PaintInterner interner)
    : plan_(std::move(plan)),
      inner_(std::move(inner)),
      bindings_(std::move(bindings)),
      converter_(std::move(converter)),
      interner_(std::move(interner)) {}

std::optional<Value> PlanStyleSource::value_at(std::uint16_t property, std::uint8_t part,
                                               const Value& input) const {
  if (inner_) {
    // An inner source without an answer for this input does not end the query; this source's own
    // binding is tried next.
    if (auto answer = inner_->value_at(property, part, input)) return answer;
  }
  const auto at = bindings_.find({property, part});
  if (at == bindings_.end() || !converter_) return std::nullopt;
  return converter_(at->second, input);
}

bool PlanStyleSource::matches(std::uint16_t property, std::uint8_t part,
                              const Value& input) const {
  return value_at(property, part, input).has_value();
}

std::optional<std::uint32_t> PlanStyleSource::paint_at(std::uint16_t property, std::uint8_t part,
                                                       const Value& input) const {
  if (inner_) {
    if (auto answer = inner_->paint_at(property, part, input)) return answer;
  }
  const auto at = bindings_.find({property, part});
  // Calling an empty std::function throws, so a missing converter or interner is turned into no
  // answer first.
  if (at == bindings_.end() || !converter_ || !interner_) return std::nullopt;
  const auto value = converter_(at->second, input);
  if (!value) return std::nullopt;
  return interner_(*value);
}

std::shared_ptr<const PlanStyleSource> build_plan_style_source(
    std::shared_ptr<const Plan> plan, const StyleSourceTables& tables,
    std::shared_ptr<const PlanStyleSource> inner, StyleConverter converter,
    PaintInterner interner) {
  support::expect(plan != nullptr, "a plan for the style source");
  std::map<PlanStyleSource::Key, StyleSourceBinding> bindings;
  const auto add = [&](std::uint32_t node, std::optional<std::uint32_t> look, std::uint8_t part,
                       RowRange range) {
    BindingCursor cursor = binding_range(*plan, range);
    while (auto row = cursor.next_row()) {
      if (!is_style_binding(*row)) continue;
      if (tables.node_filter && !tables.node_filter(*plan, node, *row)) continue;
      const std::string reference = keyword_text(row->key, true);
      const auto key = style_key_of_reference(reference, tables);
      if (!key) continue;
      StyleSourceBinding binding{node, look, *row,
                                 literal_of_body(code_body(*plan, row->expr)).is_literal()};
      if (tables.admits && !tables.admits(*key)) continue;
      // prepare runs last, so it sees only admitted keys and a binding whose constant flag is
      // already set.
      if (tables.prepare && !tables.prepare(*key, binding)) continue;
      // emplace keeps the entry already there: of two rows with the same key and part, the first
      // one read stays. Nodes are read before looks, so a look in state 0 cannot replace a node's
      // binding of the same key.
      bindings.emplace(PlanStyleSource::Key{*key, part}, std::move(binding));
    }
  };
  for (std::uint32_t node = 0; node < plan->nodes.size(); ++node) {
    add(node, std::nullopt, 0, plan->nodes.at(node).bindings);
  }
  for (std::uint32_t look = 0; look < plan->looks.size(); ++look) {
    const LookRow& row = plan->looks[look];
    add(row.node, look, row.state, row.bindings);
  }
  if (bindings.empty() && !inner) return nullptr;
  // plan may be moved from only here, after the lambda that reads it by reference has run for the
  // last time.
  return std::make_shared<const PlanStyleSource>(std::move(plan), std::move(inner),
                                                 std::move(bindings), std::move(converter),
                                                 std::move(interner));
}

}  // namespace telso
