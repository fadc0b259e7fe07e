// The plan's style source, built once at translation: the style bindings of
// the plan's nodes and looks, by (style key, part), each answered through the
// translation's converter; an inner source is asked first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// One binding of the source: the binding row it records, where it stands
// (the node, and the look for a look's binding), and whether its body is a
// constant (one literal then Return).
struct StyleSourceBinding {
  std::uint32_t node = 0;
  std::optional<std::uint32_t> look;
  BindingRow row;
  bool constant = false;
};

// What plan translation gives the build. The property table answers the
// style key of a reference name ("style.<registry name>") of a style kind,
// none for other names; the four fixed style names are known without it.
struct StyleSourceTables {
  std::function<bool(const Plan&, std::uint32_t node, const BindingRow&)> node_filter;  // none: all
  std::function<std::optional<std::uint16_t>(std::string_view reference)> property_table;
  std::function<bool(std::uint16_t style_key)> admits;  // the style admission
  std::function<bool(std::uint16_t style_key, const StyleSourceBinding&)> prepare;  // optional
};

// The translation's converter: the binding's value for an input, none when
// it refuses. The paint interner turns a value into a paint operand index.
using StyleConverter = std::function<std::optional<Value>(const StyleSourceBinding&, const Value&)>;
using PaintInterner = std::function<std::optional<std::uint32_t>(const Value&)>;

class PlanStyleSource {
 public:
  using Key = std::pair<std::uint16_t, std::uint8_t>;  // style key, part

  PlanStyleSource(std::shared_ptr<const Plan> plan, std::shared_ptr<const PlanStyleSource> inner,
                  std::map<Key, StyleSourceBinding> bindings, StyleConverter converter,
                  PaintInterner interner);

  std::optional<Value> value_at(std::uint16_t property, std::uint8_t part, const Value& input) const;
  bool matches(std::uint16_t property, std::uint8_t part, const Value& input) const;
  std::optional<std::uint32_t> paint_at(std::uint16_t property, std::uint8_t part,
                                        const Value& input) const;

  const std::map<Key, StyleSourceBinding>& bindings() const { return bindings_; }
  const Plan& plan() const { return *plan_; }

 private:
  std::shared_ptr<const Plan> plan_;
  std::shared_ptr<const PlanStyleSource> inner_;
  std::map<Key, StyleSourceBinding> bindings_;
  StyleConverter converter_;
  PaintInterner interner_;
};

// The style key a binding's reference name classifies as: one of the four
// fixed style names, else the property table's answer.
std::optional<std::uint16_t> style_key_of_reference(std::string_view reference,
                                                    const StyleSourceTables& tables);

// Builds the source from the plan's node table (a node's own bindings are
// part 0, a look's bindings part its state byte). None when no binding
// results and there is no inner source.
std::shared_ptr<const PlanStyleSource> build_plan_style_source(
    std::shared_ptr<const Plan> plan, const StyleSourceTables& tables,
    std::shared_ptr<const PlanStyleSource> inner, StyleConverter converter,
    PaintInterner interner);

}  // namespace telso
