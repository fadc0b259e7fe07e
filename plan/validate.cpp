/*
 * Decides whether a decoded plan may be used, by running four stages in a fixed order and
 * returning the first error. The reference stage sends the fields of each table row through a
 * checking visitor, so that the stages after it can index tables, strings and code by the ids
 * stored in rows. The page stage then rebuilds the query key body of each resource page from the
 * reads in its resource's expressions and compares it with the stored one. Rule and component
 * checks are called from other headers. Nothing here changes the plan.
 */
#include "plan/validate.h"

#include <set>
#include <utility>
#include <vector>

#include "plan/accessors.h"
#include "plan/assembler.h"
#include "plan/builtin_names.h"
#include "plan/components.h"
#include "plan/opcode.h"
#include "plan/rules.h"
#include "plan/value_type.h"
#include "plan/verify_code.h"
#include "support/try.h"

namespace telso {
namespace {

using support::Err;
using E = PlanError;

// Checks the reference fields of one row in image order; the first failing
// field is kept.
class RefCheck {
 public:
  // The error slot belongs to the caller and is shared by the checkers made for successive rows,
  // so a failure outlives the short-lived checker that found it.
  RefCheck(const Plan& plan, std::string_view table, uint32_t row, std::optional<PlanError>& error)
      : plan_(plan), table_(table), row_(row), error_(error) {}

  // Plain scalars refer to nothing, so these visitors accept whatever they are given.
  void U8(const char*, uint8_t, int) {}
  void U16(const char*, uint16_t, int) {}
  void U32(const char*, uint32_t, int) {}
  void Bool(const char*, bool, int) {}
  void Enum(const char*, uint8_t, int) {}
  void Text(const char* field, uint32_t id, int) {
    if (id >= plan_.strings.count()) fail(field);
  }
  void Ref(const char* field, uint32_t id, TableId t) {
    if (id >= row_count(plan_, t)) fail(field);
  }
  void OptRef(const char* field, const std::optional<uint32_t>& id, TableId t) {
    if (id) Ref(field, *id, t);
  }
  void Range(const char* field, RowRange r, TableId t) {
    // The sum is taken in 64 bits: start 4294967295 with count 2 gives 4294967297 and fails, where
    // 32 bits would wrap to 1 and could pass. An empty range may start exactly at the end of the
    // table.
    if (uint64_t{r.start} + r.count > row_count(plan_, t)) fail(field);
  }
  void Code(const char* field, CodeRange c, int) {
    // Once a field has failed, the costlier code verification is skipped, since its result could
    // not replace the first error.
    if (error_) return;
    if (uint64_t{c.offset} + c.length > plan_.code.size()) return fail(field);
    if (auto e = verify_code_range(plan_, c.offset, c.length)) {
      error_.emplace(E::BadCode{table_, row_, field, *e});
    }
  }
  void Data(const char* field, DataRange d, int) {
    if (uint64_t{d.offset} + d.length > plan_.data.size()) fail(field);
  }

 private:
  void fail(const char* field) {
    if (!error_) error_.emplace(E::BadReference{table_, row_, field});
  }

  const Plan& plan_;
  std::string_view table_;
  uint32_t row_;
  std::optional<PlanError>& error_;
};

// Instructions that neither add to the query key nor need an operand check here. Jumps count as
// pure because the scan is linear: it reads both branches, whichever one would run.
bool is_pure(Opcode op) {
  if (computes_from_stack(op)) return true;
  switch (op) {
    case Opcode::Unit:
    case Opcode::Jump:
    case Opcode::JumpIfFalse:
    case Opcode::JumpIfNone:
    case Opcode::Return:
    case Opcode::Map:
    case Opcode::Filter:
      return true;
    default:
      return false;
  }
}

// The bound is tested before the cast, so the switch sees only known ids. `root` is true for a
// page's own expressions and false inside a derive body, the one place where sharedFiles is
// accepted.
bool builtin_allowed(uint64_t id, bool root) {
  if (id >= kBuiltinCount) return false;
  switch (static_cast<Builtin>(id)) {
    case Builtin::performanceNow:
    case Builtin::map:
    case Builtin::filter:
    case Builtin::frame:
    case Builtin::measure:
    case Builtin::elementFromPoint:
    case Builtin::elementsFromPoint:
    case Builtin::querySelectorAll:
    case Builtin::rangeFrame:
      return false;
    case Builtin::sharedFiles:
      return !root;
  }
  return true;
}

// Builds the query key body a page must carry: each distinct plan read of
// the page's query, in order of first occurrence, then List n and Return.
class QueryKeyBuilder {
 public:
  explicit QueryKeyBuilder(const Plan& plan) : plan_(plan) {}

  // False when the body (or a derive it reaches) holds an instruction that a
  // page query may not run.
  bool analyse_root(CodeRange root, uint16_t param_limit) {
    // Bodies wait on an explicit stack, so long chains of derives do not deepen native recursion.
    struct Work {
      CodeRange body;
      bool root;
    };
    std::vector<Work> stack{{root, true}};
    while (!stack.empty()) {
      Work w = stack.back();
      stack.pop_back();
      auto bytes = row_range(plan_.code, w.body.offset, w.body.length);
      for (size_t pos = 0; pos < bytes.size();) {
        auto d = decode_instruction(bytes, pos);
        if (!d.ok) return false;
        const Instruction& ins = d.instruction;
        pos = ins.next;
        const uint64_t operand = ins.operands[0];
        if (is_pure(ins.op)) continue;
        if (is_resource_read(ins.op)) {
          record(w.root, ins.op, operand);
          continue;
        }
        switch (ins.op) {
          case Opcode::LoadSlot:
            // A slot or derive that has an owner is refused, as is an operand past its table.
            if (operand >= plan_.slots.size() || plan_.slots[operand].owner) return false;
            record(w.root, ins.op, operand);
            break;
          case Opcode::LoadDerive: {
            if (operand >= plan_.derives.size() || plan_.derives[operand].owner) return false;
            record(w.root, ins.op, operand);
            // A derive body is scanned once per builder, which also ends the walk when derives
            // refer to each other in a cycle. Sharing the set between roots is sound because the
            // verdict on a derive body does not depend on `param_limit`: LoadParam is refused
            // there outright.
            if (visited_.insert(static_cast<uint32_t>(operand)).second) {
              stack.push_back({plan_.derives[operand].body, false});
            }
            break;
          }
          case Opcode::LoadParam:
            if (!w.root || operand >= param_limit) return false;
            break;
          case Opcode::Call:
            if (!builtin_allowed(operand, w.root)) return false;
            break;
          default:
            return false;
        }
      }
    }
    return true;
  }

  // Moves the buffer out, so it is called once, after the last root. Roots reading slot 4, derive
  // 1 and slot 4 again yield LoadSlot 4, LoadDerive 1, List 2, Return.
  std::vector<uint8_t> finish() {
    emit_instruction(out_, Opcode::List, Operand::u32(static_cast<uint32_t>(reads_.size())));
    out_.push_back(static_cast<uint8_t>(Opcode::Return));
    return std::move(out_);
  }

 private:
  void record(bool root, Opcode op, uint64_t operand) {
    // Reads inside a derive are checked but not added to the key; the LoadDerive in the root
    // stands for them.
    if (!root) return;
    if (!reads_.insert({static_cast<uint8_t>(op), static_cast<uint32_t>(operand)}).second) return;
    emit_instruction(out_, op, Operand::idx(static_cast<uint32_t>(operand)));
  }

  const Plan& plan_;
  std::set<std::pair<uint8_t, uint32_t>> reads_;
  std::set<uint32_t> visited_;
  std::vector<uint8_t> out_;
};

}  // namespace

bool resource_source_is_host(std::string_view source) {
  static constexpr std::string_view kHost[] = {
      "telsoAccount",     "telsoSignIn",
      "telsoSignOut",     "telsoDelivery",
      "telsoViewport",    "telsoGeometry",
      "telsoNativeChain", "telsoPage",
      "telsoSurface",     "telsoCanvasPerformance",
      "telsoTime",        "telsoTransport",
      "telsoMIDI",        "telsoActivities",
      "startActivity",    "updateActivity",
      "endActivity",
  };
  for (auto name : kHost) {
    if (name == source) return true;
  }
  return false;
}

PlanStatus check_plan_references(const Plan& plan) {
  std::optional<PlanError> error;
  {
    RefCheck header(plan, "header", 0, error);
    header.OptRef("router", plan.router, TableId::slots);
    header.OptRef("locale", plan.locale, TableId::slots);
    header.OptRef("format", plan.format, TableId::slots);
    header.OptRef("snapshot_refresh", plan.snapshot_refresh, TableId::sources);
  }
  for_each_table(plan, [&](TableId id, const auto& rows) {
    // The loop condition stops at the first error, and later tables then fall through without
    // visiting a row.
    for (size_t i = 0; i < rows.size() && !error; ++i) {
      visit_fields(row_in(rows, i),
                   RefCheck(plan, plan_table_name(id), static_cast<uint32_t>(i), error));
    }
  });
  if (error) return Err{std::move(*error)};
  return support::Unit{};
}

PlanStatus check_resource_pages(const Plan& plan) {
  for (size_t i = 0; i < plan.resource_pages.size(); ++i) {
    const ResourcePageRow& page = plan.resource_pages[i];
    auto fail = [&](std::string_view field) -> PlanStatus {
      return Err{E::BadReference{"resource_pages", static_cast<uint32_t>(i), field}};
    };
    // Strictly rising resource ids also rule out two pages for one resource.
    if (i > 0 && page.resource <= plan.resource_pages[i - 1].resource) return fail("resource");
    const ResourceRow& r = row_at(plan.resources, page.resource);
    if (resource_source_is_host(plan_string(plan, r.source)) || r.each.count != 0 ||
        r.context != 0 || r.keep || r.placeholder || r.placeholder_value.length != 0 ||
        r.initial.length != 0) {
      return fail("resource");
    }
    uint8_t cursor_kind = row_at(plan.types, page.cursor_ty).kind;
    if (cursor_kind >= 3 && cursor_kind <= 5) return fail("cursor_ty");

    QueryKeyBuilder key(plan);
    // One builder serves all the roots, and their order (args, gate, next_expr) fixes the order of
    // reads in the key. The second argument is the number of parameters a root may load: 1, 0 and
    // 2.
    for (const ArgRow& a : rows_of(plan.args, r.args)) {
      if (!key.analyse_root(a.expr, 1)) return fail("args");
    }
    for (const ArgRow& a : rows_of(plan.args, r.gate)) {
      if (!key.analyse_root(a.expr, 0)) return fail("gate");
    }
    if (!key.analyse_root(page.next_expr, 2)) return fail("next_expr");
    std::vector<uint8_t> expected = key.finish();
    auto actual = row_range(plan.code, page.query_key_expr.offset, page.query_key_expr.length);
    // The comparison covers both lengths, so a stored body with extra or missing bytes fails too.
    if (!std::equal(expected.begin(), expected.end(), actual.begin(), actual.end())) {
      return fail("query_key_expr");
    }
    if (r.ty >= plan.list_maxima.size() || plan.list_maxima[r.ty].maximum == 0 ||
        plan.list_maxima[r.ty].maximum != page.max_pages) {
      return fail("max_pages");
    }
  }
  return support::Unit{};
}

PlanStatus validate_plan(const Plan& plan) {
  // References come first because later stages index rows by ids that this stage has bounded.
  SUPPORT_TRY_STATUS(check_plan_references(plan));
  SUPPORT_TRY_STATUS(check_plan_rules(plan));
  SUPPORT_TRY_STATUS(check_resource_pages(plan));
  SUPPORT_TRY_STATUS(check_plan_components(plan));
  return support::Unit{};
}

}  // namespace telso
