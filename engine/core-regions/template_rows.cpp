/*
 * Runs chosen template bindings in a freshly built scope and hands their values to a sink. Both
 * entry points differ only in the host they build; each ends in the same loop, which takes the
 * bindings in the order of the index list. An evaluation error ends the loop at once, while a
 * refusal by the sink only stops further values from being handed on.
 */
#include "engine/core-regions/template_rows.h"

#include <utility>

#include "engine/core-eval/eval_messages.h"
#include "engine/core-regions/region_host.h"
#include "support/check.h"

namespace telso {
namespace {

EvalStatus run_bindings(std::span<const std::uint32_t> indexes,
                        std::span<const TemplateBinding> bindings, const Plan& plan, EvalHost& host,
                        RowSink& sink, CodeRunner& runner) {
  std::optional<CodeRange> previous_source;
  std::optional<Value> kept;
  for (std::uint32_t index : indexes) {
    support::expect(index < bindings.size(), "a template binding in bounds");
    const TemplateBinding& binding = bindings[index];
    // Only the latest evaluated range is remembered: ranges A, A, B, A run three bodies, not two.
    // Equal ranges must therefore be neighbours in index order to share a value.
    if (!kept || !previous_source || !(*previous_source == binding.expr)) {
      auto value = runner.run(binding.body, plan, host, 0);
      if (!value) {
        return support::Err{attach_error_context(std::move(value).error(),
                                                 {ReaderSite::Tag::Binding, binding.row})};
      }
      kept = std::move(value).value();
      previous_source = binding.expr;
    }
    // The first status other than 255 sticks. Later bindings still run, so an evaluation error
    // after a refusal is still returned.
    if (sink.status == 255) {
      const std::uint8_t status =
          sink.put(binding.target, sink.first_context, sink.second_context, *kept);
      if (status != 255) sink.status = status;
    }
  }
  // Success covers evaluation only; a refusal by the sink shows in sink.status.
  return support::Unit{};
}

}  // namespace

EvalStatus instantiate_template_rows(std::span<const std::uint32_t> scope_ids,
                                     std::span<const std::uint32_t> indexes,
                                     std::span<const TemplateBinding> bindings, const Plan& plan,
                                     EvalHost& enclosing, RowSink& sink, CodeRunner& runner) {
  if (scope_ids.empty()) return run_bindings(indexes, bindings, plan, enclosing, sink, runner);
  // One frame per id, each holding its parent; all are released with the
  // host when the bindings have run.
  Rc<Scope> chain;
  // For ids {5, 9}, frame 5 has no parent and frame 9 holds frame 5, so the chain starts at 9.
  for (std::uint32_t id : scope_ids) {
    Scope frame;
    frame.own_id = id;
    frame.parent = std::move(chain);
    chain = Rc<Scope>::make(std::move(frame));
  }
  RegionHostParts parts;
  parts.chain = std::move(chain);
  RegionHost host(enclosing, std::move(parts));
  return run_bindings(indexes, bindings, plan, host, sink, runner);
}

EvalStatus instantiate_row_template(const std::map<std::uint32_t, PreparedTemplate>& templates,
                                    std::uint32_t template_id, std::uint32_t region,
                                    std::uint64_t item_index, const Value& bound, const Plan& plan,
                                    EvalHost& outer, RowSink& sink, CodeRunner& runner) {
  auto found = templates.find(template_id);
  support::expect(found != templates.end(), "no entry found for key");
  const PreparedTemplate& prepared = found->second;
  RegionHostParts parts;
  parts.index = item_index;
  parts.own_id = region;
  // The host keeps a pointer to `bound`, which stays valid because the bindings finish before this
  // call returns.
  parts.value = &bound;
  RegionHost host(outer, std::move(parts));
  std::vector<std::uint32_t> all(prepared.bindings.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return instantiate_template_rows({}, all, prepared.bindings, plan, host, sink, runner);
}

}  // namespace telso
