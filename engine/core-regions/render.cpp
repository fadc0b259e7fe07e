/*
 * Walks linked templates and builds the tree of instance nodes, evaluating bindings, region
 * sources, keys and arguments on the way. `instantiate_template_nodes` picks a renderer for each
 * template node, and the renderers call back into it with a `WalkPlace` that holds the path, host,
 * scope chain, slot fills and enclosing region for the next level. The `Rendering` is shared by
 * the whole walk: it carries the byte budget, the scopes and handler nodes recorded so far, and an
 * optional observer. The last two functions stand apart from the walk and decide whether a stored
 * member can be kept.
 */
#include "engine/core-regions/render.h"

#include <utility>

#include "engine/core-eval/eval_messages.h"
#include "engine/core-eval/value_measure.h"
#include "engine/core-plan/rows_api.h"
#include "engine/core-regions/component_host.h"
#include "engine/core-regions/region_host.h"
#include "engine/core-regions/scope_chain_host.h"
#include "plan/accessors.h"
#include "plan/literal.h"
#include "plan/opcode.h"
#include "plan/template_readers.h"
#include "plan/value_type.h"
#include "support/check.h"

namespace telso {
namespace {

constexpr std::uint64_t kReturnOp = static_cast<std::uint64_t>(Opcode::Return);
// Charged per list item on top of a text key's bytes, so that keys of other types also use up
// budget.
constexpr std::uint64_t kKeyOverhead = 24;

EvalError too_large(std::uint64_t pc) {
  return eval_error_at(EvalErrorKind::ValueTooLarge, pc);
}

EvalError type_mismatch(std::uint64_t pc) {
  return eval_error_at(EvalErrorKind::TypeMismatch, pc, kReturnOp);
}

// Adds to the running total; false once it is past the budget.
bool spend(Rendering& r, std::uint64_t bytes) {
  // Once past the limit the total stays as it is, so every later call fails as well. Landing
  // exactly on the limit still passes.
  r.budget = r.budget > kRenderingBudget ? r.budget : r.budget + bytes;
  return r.budget <= kRenderingBudget;
}

// Without an observer any size is accepted. `total` is passed on just for list keys, where
// `render_region` gives the running budget.
EvalStatus offer(Rendering& r, std::uint64_t bytes, std::optional<std::uint64_t> total = {}) {
  if (r.observer == nullptr) return support::Unit{};
  return r.observer->offer_size(bytes, total);
}

// Adds a path's or a text's bytes and offers them to the observer.
EvalStatus spend_and_offer(Rendering& r, std::uint64_t bytes, std::uint64_t pc) {
  // The budget is charged first, so the observer is not offered bytes that the rendering has
  // already refused.
  if (!spend(r, bytes)) return support::Err{too_large(pc)};
  return offer(r, bytes);
}

support::Result<Value, EvalError> run(Rendering& r, const LinkedCode& code, EvalHost& host) {
  return r.runner.run(code, r.plan, host, 0);
}

// Position 2 under "a" gives "a/2"; under the empty root path it gives "/2".
std::string child_path(std::string_view path, std::uint32_t position) {
  std::string out(path);
  out += '/';
  append_decimal(out, position);
  return out;
}

bool leaves_text_absent(EvalErrorKind kind) {
  // This is a range over the enum's order, so adding or moving a kind between the two ends changes
  // which failures leave a text absent instead of ending the rendering.
  return kind >= EvalErrorKind::StringTooLong && kind <= EvalErrorKind::IterationLimit;
}

EvalError key_error(const KeyTextError& e) {
  return eval_error_at(
      static_cast<EvalErrorKind>(e.kind), e.source_offset,
      e.kind == static_cast<std::uint8_t>(EvalErrorKind::TypeMismatch) ? e.operation : 0);
}

// The slot fills of a use: each frame with a content arm fills the
// definition's outlets in row order.
std::vector<SlotFill> fills_of_use(const Plan& plan, std::uint32_t use, const Rc<Scope>& chain) {
  const ComponentUseRow& row = row_at(plan.component_uses, use);
  std::vector<std::uint32_t> outlets;
  for (std::uint32_t s = 0; s < plan.component_slots.size(); ++s) {
    if (plan.component_slots[s].def == row.def) outlets.push_back(s);
  }
  std::vector<SlotFill> fills;
  for (const ComponentUseFrameRow& frame : plan.component_use_frames) {
    // Frames beyond the last outlet are ignored. A frame without a content arm still takes its
    // outlet: with outlets 4 and 7, and frames holding no arm and then arm 9, outlet 4 gets an
    // empty fill and outlet 7 gets arm 9.
    if (frame.use_id != use || fills.size() == outlets.size()) continue;
    SlotFill fill;
    fill.has_content = frame.slot_arm.has_value();
    fill.arm = frame.slot_arm.value_or(0);
    // The chain is that of the place where the component is used, so the content reads the scopes
    // around the use and not those inside the component.
    fill.chain = chain;
    fill.slot_key = outlets[fills.size()];
    fills.push_back(std::move(fill));
  }
  return fills;
}

EvalStatus render_element(Rendering& r, std::uint32_t node, std::string path,
                          const WalkPlace& place, std::vector<InstanceNode>& out) {
  const NodeRow row = node_row_at(r.plan, node);
  // Only elements with handlers enter the directory, along with the scope chain they were rendered
  // in. This has to come before `path` is moved into the instance.
  if (row.handlers.count != 0) r.nodes[path] = NodeDirectoryEntry{node, place.chain};
  if (auto s = spend_and_offer(r, path.size(), 0); !s) return s;

  auto found = r.templates.bindings.find(node);
  support::expect(found != r.templates.bindings.end(), "no entry found for key");
  const ElementBindings& list = found->second;
  InstanceNode instance;
  instance.name = std::move(path);
  instance.template_node = node;
  instance.binding_list_word = list.list_word;

  // Neighbouring bindings of one source share one evaluation.
  std::optional<CodeRange> previous_source;
  std::optional<support::Result<Value, EvalError>> previous;
  for (const ElementBinding& binding : list.entries) {
    const BindingRow binding_row = row_at(r.plan.bindings, static_cast<std::uint32_t>(binding.row));
    // Only the directly preceding source is remembered: sources A, A, B, A run three times. A
    // failed result is shared in the same way as a value.
    if (!previous_source || !(*previous_source == binding_row.expr)) {
      previous = run(r, binding.body, place.host);
      previous_source = binding_row.expr;
    }
    const support::Result<Value, EvalError>& result = *previous;
    const std::uint32_t kind = binding.word & 0xff;
    const std::uint32_t sub = (binding.word >> 8) & 0xff;
    auto fail = [&](EvalError e) {
      return EvalStatus(support::Err{
          attach_error_context(std::move(e), {ReaderSite::Tag::Binding, binding.row})});
    };
    // A word of 0x0106 has kind 6 and sub-kind 1, so it is not the second text and goes on as an
    // ordinary binding.
    if (kind == kTextBinding || (kind == kSecondBinding && sub == 0)) {
      std::optional<Value> text;
      if (result) {
        if (!result->is_text()) return fail(type_mismatch(binding.last_pc));
        if (!spend(r, result->as_text().size())) return fail(too_large(binding.last_pc));
        text = *result;
      } else if (!leaves_text_absent(result.error().kind)) {
        return fail(result.error());
      }
      if (text) {
        if (auto s = offer(r, text->as_text().size()); !s) return s;
      }
      (kind == kTextBinding ? instance.text : instance.second) = std::move(text);
      continue;
    }
    if (!result) return fail(result.error());
    // Canonicalized before the observer or the instance sees it, so both get the same bit pattern
    // for a NaN.
    Value value = value_has_noncanonical_nan(*result) ? canonicalize_value(*result) : *result;
    // Property and style values below a region arm are also handed to the observer's kept entry,
    // found by region and binding row. This must happen before the value is moved into the
    // instance.
    if ((kind == kPropertyBinding || kind == kStyleBindingWord) && place.arm_region &&
        r.observer != nullptr) {
      if (KeptBinding* kept = r.observer->kept_binding(*place.arm_region, binding.row))
        kept->take(value);
    }
    if (value.is_text()) {
      if (auto s = offer(r, value.as_text().size()); !s) return s;
    }
    instance.bindings.push_back({binding.word, std::move(value)});
  }

  const TemplateKey own{false, node};
  auto children = r.templates.templates.find(own);
  // True when the element's one child is a list region. Such a list has no siblings, so the
  // observer may claim it and supply all of the element's children itself.
  const bool single_list =
      children != r.templates.templates.end() && children->second.size() == 1 &&
      children->second[0].kind == TemplateNodeKind::Region &&
      r.templates.regions.at(children->second[0].index).shape == RegionShape::List;
  if (single_list && r.observer != nullptr &&
      r.observer->claims_list_region(children->second[0].index, !place.fills.empty())) {
    const std::uint32_t region = children->second[0].index;
    // The same path that `child_path` would give the region at position 0, so claimed and walked
    // children are named alike.
    const std::string content = instance.name + "/0";
    auto claimed = r.observer->build_claimed_children(place.fills, content, place.host);
    if (!claimed) return support::Err{std::move(claimed).error()};
    // Claimed children skip the per-path charges of the walk, so their bytes are charged here as
    // one sum.
    if (!spend(r, claimed->bytes)) {
      return support::Err{
          attach_error_context(too_large(r.templates.regions[region].source_last_pc),
                               {ReaderSite::Tag::Region, region})};
    }
    instance.children = std::move(claimed->children);
  } else {
    WalkPlace inner{instance.name, place.host, place.chain, place.fills, place.arm_region};
    if (auto s = instantiate_template_nodes(r, own, inner, instance.children); !s) return s;
  }
  // Added only after the children succeed, so a failing subtree leaves no half-built element in
  // `out`.
  out.push_back(std::move(instance));
  return support::Unit{};
}

// The use's arguments, checked against the types of the definition's
// parameters, become the component's ready derives.
EvalStatus render_component_use(Rendering& r, std::uint32_t use, const std::string& path,
                                const WalkPlace& place, std::vector<InstanceNode>& out) {
  const ComponentUseRow& row = row_at(r.plan.component_uses, use);
  const ComponentDefRow& def = row_at(r.plan.component_defs, row.def);
  std::vector<Value> parameters;
  for (std::uint32_t i = 0; i < row.args.count; ++i) {
    auto body = r.templates.arguments.find(row.args.start + i);
    support::expect(body != r.templates.arguments.end(), "no entry found for key");
    // Arguments run in the host of the place of use, before the component's own host exists.
    auto value = run(r, body->second, place.host);
    if (!value) return support::Err{std::move(value).error()};
    // Arguments and parameters pair up by offset: with `props.start` 10, argument 2 is checked
    // against derive row 12.
    const std::uint32_t prop = def.props.start + i;
    const DeriveRow& prop_row = row_at(r.plan.derives, prop);
    if (!value_has_type(*value, r.plan, prop_row.ty, true)) {
      EvalError e;
      e.kind = EvalErrorKind::SlotValue;
      e.detail = prop;
      // Records whether the value would pass the same check with the last argument false, so the
      // reader of the error can tell the two cases apart.
      e.flag = value_has_type(*value, r.plan, prop_row.ty, false);
      return support::Err{std::move(e)};
    }
    parameters.push_back(std::move(*value));
  }
  ComponentHostParts parts;
  parts.derives = Rc<std::vector<Value>>::make(std::move(parameters));
  parts.chain = place.chain;
  parts.own_id = use;
  parts.first_derive = def.props.start;
  ComponentHost host(place.host, r.runner, std::move(parts));
  const std::vector<SlotFill> fills = fills_of_use(r.plan, use, place.chain);
  const std::uint32_t def_region = row_at(r.plan.arms, def.arm).region;
  // The path is passed on unchanged and the nodes go straight into the caller's `out`: a component
  // use adds no instance node of its own.
  WalkPlace inner{path, host, place.chain, fills, def_region};
  return instantiate_template_nodes(r, TemplateKey{true, def.arm}, inner, out);
}

EvalStatus render_outlet(Rendering& r, std::uint32_t outlet, const std::string& path,
                         const WalkPlace& place, std::vector<InstanceNode>& out) {
  for (const SlotFill& fill : place.fills) {
    // An outlet with no matching fill, or with a fill that has no content, renders nothing and
    // still succeeds.
    if (fill.slot_key != outlet) continue;
    if (!fill.has_content) return support::Unit{};
    if (r.observer != nullptr) r.observer->fill_used(fill);
    // Outlet 3 gets the name "s3", which keeps the content's path apart from plainly numbered
    // ones.
    std::string name = "s";
    append_decimal(name, outlet);
    const std::string fill_path = compose_row_key(path, name);
    const bool record = r.observer != nullptr && r.observer->records_reads(fill_path);
    ScopeChainHost host(fill.chain, place.host, record);
    const std::uint32_t region = row_at(r.plan.arms, fill.arm).region;
    // The content gets no fills, so an outlet placed directly in it finds no match and renders
    // nothing.
    WalkPlace inner{fill_path, host, fill.chain, {}, region};
    return instantiate_template_nodes(r, TemplateKey{true, fill.arm}, inner, out);
  }
  return support::Unit{};
}

}  // namespace

void append_decimal(std::string& buffer, std::uint64_t n) {
  // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. Digits come out
  // lowest first and are copied back in reverse; the do-while makes 0 print as "0".
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) buffer += digits[--count];
}

std::string dedupe_instance_key(std::string key, std::map<std::string, std::uint64_t>& seen) {
  // The count starts at 1 with the first use, so three items with key "a" are named "a", "d1:a"
  // and "d2:a".
  auto [it, fresh] = seen.try_emplace(key, 1);
  if (fresh) return key;
  std::string out = "d";
  append_decimal(out, it->second++);
  out += ':';
  out += key;
  return out;
}

EvalStatus render_region(Rendering& r, std::uint32_t region, const WalkPlace& place,
                         std::vector<InstanceNode>& out) {
  const LinkedRegion& linked = r.templates.regions.at(region);
  auto source = run(r, linked.source, place.host);
  if (!source) return support::Err{std::move(source).error()};
  Value value = std::move(*source);
  if (linked.canonicalize_nans && value_has_noncanonical_nan(value))
    value = canonicalize_value(value);

  if (linked.shape == RegionShape::OnBool) {
    if (!value.is_bool()) return support::Err{type_mismatch(linked.source_last_pc)};
    const bool shown = value.as_bool();
    // The arm's number doubles as its path name, so the two outcomes have different paths and do
    // not share kept slots.
    return instantiate_region_arm(r, region, shown ? 0 : 1, shown ? "0" : "1", nullptr,
                                  std::nullopt, place, out);
  }
  if (linked.shape == RegionShape::OnOptional) {
    if (!value.is_optional()) return support::Err{type_mismatch(linked.source_last_pc)};
    const Value* content = value.option_value();
    return instantiate_region_arm(r, region, content != nullptr ? 0 : 1,
                                  content != nullptr ? "0" : "1", content, std::nullopt, place,
                                  out);
  }

  if (!value.is_list()) return support::Err{type_mismatch(linked.source_last_pc)};
  // A view into `value`, which has to stay alive and unchanged through both loops.
  const std::span<const Value> items = value.items();
  std::map<std::string, std::uint64_t> seen;
  std::vector<std::string> keys;
  keys.reserve(items.size());
  // All keys are worked out before the first arm is built, so a bad key or a spent budget fails
  // the region before it adds any instance.
  for (std::uint64_t i = 0; i < items.size(); ++i) {
    RegionHostParts parts;
    parts.index = i;
    parts.own_id = region;
    parts.value = &items[i];
    parts.chain = place.chain;
    RegionHost key_host(place.host, std::move(parts));
    auto key = run(r, linked.key, key_host);
    if (!key) return support::Err{std::move(key).error()};
    // A text key of 5 bytes costs 29, a key of any other type 24.
    const std::uint64_t size = kKeyOverhead + (key->is_text() ? key->as_text().size() : 0);
    if (!spend(r, size)) return support::Err{too_large(linked.key_last_pc)};
    auto text = value_key_text(*key, static_cast<std::uint32_t>(linked.key_last_pc));
    if (!text) return support::Err{key_error(text.error())};
    keys.push_back(dedupe_instance_key(std::move(*text), seen));
    if (auto s = offer(r, size, r.budget); !s) return s;
  }
  for (std::uint64_t i = 0; i < items.size(); ++i) {
    if (auto s = instantiate_region_arm(r, region, 0, keys[i], &items[i], i, place, out); !s)
      return s;
  }
  return support::Unit{};
}

EvalStatus instantiate_region_arm(Rendering& r, std::uint32_t region, std::uint32_t choice,
                                  std::string_view name, const Value* bound,
                                  std::optional<std::uint64_t> index, const WalkPlace& place,
                                  std::vector<InstanceNode>& out) {
  const LinkedRegion& linked = r.templates.regions.at(region);
  // A region may have fewer arms than outcomes: with one arm, a false condition asks for arm 1 and
  // shows nothing.
  if (choice >= linked.arm_count) return support::Unit{};
  const std::uint32_t arm = linked.first_arm + choice;
  const std::string path = compose_row_key(place.path, name);
  const bool record = r.observer != nullptr && r.observer->records_reads(path);
  if (auto s = spend_and_offer(r, path.size(), linked.source_last_pc); !s) return s;

  Rc<Scope> chain = place.chain;
  const ArmState& state = r.templates.arms.at(arm);
  // An arm without state adds no scope: it passes its parent's chain on, and its item is reachable
  // through the host built below.
  if (state.stateful) {
    Scope scope;
    scope.index = index;
    scope.name = path;
    scope.own_id = region;
    if (bound != nullptr) scope.value = *bound;
    scope.parent = place.chain;
    const Rc<Scope>* before = nullptr;
    if (r.previous != nullptr) {
      auto it = r.previous->find(path);
      if (it != r.previous->end()) before = &it->second;
    }
    if (before != nullptr) {
      // An instance found under the same path in the previous scopes keeps its slots, and its
      // initializers do not run again.
      scope.slots = (*before)->slots;
    } else {
      // Initializers see the instance's own item and the enclosing scopes.
      for (const SlotInitializer& init : state.initializers) {
        RegionHostParts parts;
        parts.index = index;
        parts.own_id = region;
        parts.value = bound;
        parts.chain = place.chain;
        // Taken anew on each turn, so an initializer is given the slots set by those before it.
        parts.slots = scope.slots;
        RegionHost host(place.host, std::move(parts));
        auto value = run(r, init.body, host);
        if (!value) return support::Err{std::move(value).error()};
        const SlotRow& slot = row_at(r.plan.slots, init.slot);
        if (!value_has_type(*value, r.plan, slot.ty, true)) {
          EvalError e;
          e.kind = EvalErrorKind::SlotValue;
          e.detail = init.slot;
          e.flag = value_has_type(*value, r.plan, slot.ty, false);
          return support::Err{std::move(e)};
        }
        scope.slots.insert_or_assign(init.slot, std::move(*value));
      }
    }
    // Applied after slots are kept or initialized, so a pending write wins over both.
    if (r.pending != nullptr) {
      auto writes = r.pending->find(path);
      if (writes != r.pending->end()) {
        for (const auto& [slot, value] : writes->second) scope.slots.insert_or_assign(slot, value);
      }
    }
    // Has to be read before `scope` is moved from. A scope without slots still joins the chain but
    // is not recorded in `r.scopes`, as it has nothing to carry over.
    const bool keeps_slots = !scope.slots.empty();
    chain = Rc<Scope>::make(std::move(scope));
    if (keeps_slots) r.scopes.insert_or_assign(path, chain);
  }

  RegionHostParts parts;
  parts.index = index;
  parts.own_id = region;
  parts.value = bound;
  parts.chain = chain;
  parts.observer = r.observer;
  parts.record_reads = record;
  RegionHost host(place.host, std::move(parts));
  // Fills are passed through, so an outlet inside a region of a component still finds the content
  // given at the use.
  WalkPlace inner{path, host, chain, place.fills, region};
  return instantiate_template_nodes(r, TemplateKey{true, arm}, inner, out);
}

EvalStatus instantiate_template_nodes(Rendering& r, TemplateKey key, const WalkPlace& place,
                                      std::vector<InstanceNode>& out) {
  auto found = r.templates.templates.find(key);
  // An element without children or an arm without content has no template entry, which is not an
  // error.
  if (found == r.templates.templates.end()) return support::Unit{};
  std::uint32_t position = 0;
  for (const TemplateNode& node : found->second) {
    // The position counts template nodes, not instances: if the second of three nodes shows
    // nothing, the others are still named 0 and 2, so paths stay the same when a region changes
    // its arm.
    std::string path = child_path(place.path, position++);
    switch (node.kind) {
      case TemplateNodeKind::Element:
        if (auto s = render_element(r, node.index, std::move(path), place, out); !s) return s;
        break;
      case TemplateNodeKind::Region: {
        WalkPlace at{path, place.host, place.chain, place.fills, place.arm_region};
        if (auto s = render_region(r, node.index, at, out); !s) {
          // Attached here for every failure that comes out of the region, including its source,
          // its keys and the nodes below it.
          return support::Err{
              attach_error_context(std::move(s).error(), {ReaderSite::Tag::Region, node.index})};
        }
        break;
      }
      case TemplateNodeKind::ComponentUse:
        if (auto s = render_component_use(r, node.index, path, place, out); !s) return s;
        break;
      case TemplateNodeKind::SlotOutlet:
        if (auto s = render_outlet(r, node.index, path, place, out); !s) return s;
        break;
    }
  }
  return support::Unit{};
}

// Starts with an empty path, no scope, no fills and no enclosing region. On failure the instances
// are dropped, but budget, scopes and nodes already recorded in `r` remain.
support::Result<std::vector<InstanceNode>, EvalError> render_template(Rendering& r, TemplateKey key,
                                                                      EvalHost& host) {
  std::vector<InstanceNode> out;
  const Rc<Scope> none;
  WalkPlace root{"", host, none, {}, std::nullopt};
  if (auto s = instantiate_template_nodes(r, key, root, out); !s)
    return support::Err{std::move(s).error()};
  return out;
}

bool member_body_is_constant(std::uint32_t kind, std::uint32_t use, const Plan& plan,
                             std::uint32_t slot) {
  if (kind != 1) return false;
  const ComponentUseRow& row = row_at(plan.component_uses, use);
  const ComponentDefRow& def = row_at(plan.component_defs, row.def);
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. With
  // `props.start` 10 and two arguments, slots 10 and 11 pass; slot 11 reads argument row
  // `args.start + 1`.
  if (slot < def.props.start || slot - def.props.start >= row.args.count) return false;
  const ArgRow& arg = row_at(plan.args, row.args.start + (slot - def.props.start));
  const std::span<const std::uint8_t> body = code_body(plan, arg.expr);
  const DecodedInstruction first = decode_instruction(body, 0);
  // Compares the opcode's number, so it depends on the order of `Opcode`. The body counts as
  // constant when one such instruction is directly followed by a return.
  if (!first.ok || static_cast<std::uint8_t>(first.instruction.op) > 4) return false;
  const DecodedInstruction second = decode_instruction(body, first.instruction.next);
  return second.ok && second.instruction.op == Opcode::Return;
}

bool member_still_current(const StoredMember& member, const Plan& plan, CodeRunner& runner,
                          EvalHost& outer) {
  support::expect(member.body != nullptr, "a member's linked body");
  std::set<std::uint32_t>* reads = outer.slot_reads();
  std::set<std::uint32_t> callers;
  // The caller's recorded reads are set aside so that this run starts with an empty set. Nothing
  // may return before they are put back below, or the caller would lose them.
  if (reads != nullptr) callers = std::exchange(*reads, {});
  RegionHostParts parts;
  parts.chain = member.scope;
  parts.record_reads = true;
  RegionHost host(outer, std::move(parts));
  auto value = runner.run(*member.body, plan, host, 0);
  std::set<std::uint32_t> captured;
  if (reads != nullptr) captured = std::exchange(*reads, std::move(callers));
  // A failed run counts as out of date. The set of reads must match as well as the value, since an
  // equal value that came from other slots would leave the member tracking the wrong ones. With no
  // read set, only a member without reads can match.
  return value && captured == member.reads &&
         value_equals(*value, member.value, true) == Equality::Equal;
}

}  // namespace telso
