// Template row instantiation: the bindings a template records for its node,
// linked, run in a row's scope and handed to a row sink one by one, with
// neighbouring bindings of one body evaluated once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "engine/core-eval/code_runner.h"
#include "engine/core-eval/eval_host.h"
#include "engine/core-regions/scope.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

// One binding of a template, as instantiation runs it: the target its
// value goes to (its handling code), its `bindings` row, its body's range
// in the code pool and its linked body.
struct TemplateBinding {
  std::uint32_t target = 0;
  std::uint32_t row = 0;
  CodeRange expr;
  LinkedCode body;
};

// A template node prepared for instantiation: its linked bindings in the
// template record's order, the record's counted entries and the node kind.
struct PreparedTemplate {
  std::vector<TemplateBinding> bindings;
  std::uint64_t counted = 0;
  std::uint32_t kind = 0;
};

// Where instantiated values go. Once `status` is not 255 the values are
// still computed but no longer handed on.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual std::uint8_t put(std::uint32_t target, std::uint32_t first_context,
                           std::uint32_t second_context, const Value& value) = 0;

  std::uint32_t first_context = 0;
  std::uint32_t second_context = 0;
  std::uint8_t status = 255;
};

// Runs the bindings at `indexes` inside one scope frame per id of
// `scope_ids` (innermost last) over `enclosing`, handing each value to the
// sink. Errors are wrapped as `Reader`/`Binding` of the binding's row.
EvalStatus instantiate_template_rows(std::span<const std::uint32_t> scope_ids,
                                     std::span<const std::uint32_t> indexes,
                                     std::span<const TemplateBinding> bindings, const Plan& plan,
                                     EvalHost& enclosing, RowSink& sink, CodeRunner& runner);

// Instantiates one list row of template `template_id`: its bindings run in
// a host binding the row's item index, the region's number and its bound
// value over `outer`. A template id the map does not hold is a broken
// invariant.
EvalStatus instantiate_row_template(const std::map<std::uint32_t, PreparedTemplate>& templates,
                                    std::uint32_t template_id, std::uint32_t region,
                                    std::uint64_t item_index, const Value& bound, const Plan& plan,
                                    EvalHost& outer, RowSink& sink, CodeRunner& runner);

}  // namespace telso
