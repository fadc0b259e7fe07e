/*
 * Answers questions about a plan's component tree, handlers and bytecode, and turns values and
 * texts into keys, lists and records. Apart from the text filter and its prefix parser, the
 * functions work independently and keep no state of their own. The caller holds the position in a
 * text source, so repeated calls carry on where the last one stopped.
 */
#include "plan/template_readers.h"

#include <cmath>
#include <set>

#include "num/shortest.h"
#include "plan/accessors.h"
#include "plan/opcode.h"

namespace telso {

// Climbs from a site to the nearest node. An ordinary region leads to its own parent site; a
// component boundary leads to the first use row of that component, so later uses do not affect the
// result.
std::optional<uint32_t> resolve_component_arm(const Plan& plan, Site site) {
  for (;;) {
    if (site.parent) return site.parent;
    if (!site.arm) return std::nullopt;
    const uint32_t arm = *site.arm;
    const uint32_t region = row_at(plan.arms, arm).region;
    bool boundary = false;
    if (!plan.component_defs.empty()) {
      for (const ComponentDefRow& def : plan.component_defs) {
        if (row_at(plan.arms, def.arm).region == region) {
          boundary = true;
          break;
        }
      }
    }
    if (!boundary) {
      for (const ComponentUseFrameRow& frame : plan.component_use_frames) {
        if (frame.slot_arm && row_at(plan.arms, *frame.slot_arm).region == region) {
          if (plan.component_defs.empty()) return std::nullopt;
          boundary = true;
          break;
        }
      }
    }
    if (!boundary) {
      const RegionRow& row = row_at(plan.regions, region);
      site = {row.parent, row.arm};
      continue;
    }
    std::optional<uint32_t> def;
    for (size_t i = 0; i < plan.component_defs.size(); ++i) {
      if (plan.component_defs[i].arm == arm) {
        def = static_cast<uint32_t>(i);
        break;
      }
    }
    // A boundary region can be reached through an arm that is no definition's root, and then there
    // is no use to continue from.
    if (!def) return std::nullopt;
    const ComponentUseRow* use = nullptr;
    for (const ComponentUseRow& row : plan.component_uses) {
      if (row.def == *def) {
        use = &row;
        break;
      }
    }
    if (!use) return std::nullopt;
    site = {use->parent, use->arm};
  }
}

// The first handler row for the event wins. A missing node gives UnknownTarget with the target
// filled in; a known node without a match gives a default result that carries the event.
HandlerMatch node_event_handler(const Plan& plan, TargetKey target, bool use_given_node,
                                uint32_t given_node, uint8_t event,
                                const std::map<TargetKey, uint32_t>& targets) {
  HandlerMatch unknown;
  unknown.status = HandlerMatch::Status::UnknownTarget;
  unknown.target = target;
  uint32_t node = given_node;
  if (!use_given_node) {
    auto it = targets.find(target);
    if (it == targets.end()) return unknown;
    node = it->second;
  }
  const auto row = plan.nodes.get(node);
  if (!row) return unknown;
  for (uint32_t i = 0; i < row->handlers.count; ++i) {
    const HandlerRow& handler = row_at(plan.handlers, row->handlers.start + i);
    if (handler.event == event) {
      HandlerMatch found;
      found.status = HandlerMatch::Status::Found;
      found.action = handler.action;
      found.args_start = handler.args.start;
      found.args_count = handler.args.count;
      found.event = event;
      return found;
    }
  }
  HandlerMatch none;
  none.event = event;
  return none;
}

// Accepts constants, field reads, arithmetic and item loads, ended by a Return on the last byte.
// An empty body, a decoding error or any other opcode gives false.
bool body_reads_only_item(std::span<const uint8_t> body) {
  for (size_t pos = 0; pos < body.size();) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok) return false;
    switch (d.instruction.op) {
      case Opcode::Number:
      case Opcode::Bool:
      case Opcode::Str:
      case Opcode::None:
      case Opcode::Unit:
      case Opcode::Field:
      case Opcode::Add:
      case Opcode::Sub:
      case Opcode::Mul:
      case Opcode::Div:
      case Opcode::Rem:
      case Opcode::Neg:
        break;
      case Opcode::LoadItem:
      case Opcode::LoadIndex:
        if (d.instruction.operands[0] != 0) return false;
        break;
      case Opcode::Return:
        return d.instruction.next == body.size();
      default:
        return false;
    }
    pos = d.instruction.next;
  }
  return false;
}

// The prefix keeps kinds apart: the text "true" becomes "s:true" and the boolean "b:true".
support::Result<std::string, KeyTextError> value_key_text(const Value& value,
                                                          uint32_t previous_source_offset) {
  if (value.is_number()) {
    const double n = value.as_number();
    if (!std::isfinite(n)) return support::Err{KeyTextError{21, 0x28, previous_source_offset}};
    std::string text = "n:";
    // Minus zero compares equal to 0 and is replaced, so both zeros share one key.
    append_shortest_plain(text, n == 0 ? 0.0 : n);
    return text;
  }
  if (value.is_bool()) return std::string(value.as_bool() ? "b:true" : "b:false");
  if (value.is_text()) return "s:" + std::string(value.as_text());
  return support::Err{KeyTextError{6, 0x28, previous_source_offset}};
}

namespace {

// "d" + optional "+" + digits (a u64 without overflow) + ":" + rest.
std::optional<std::pair<uint64_t, std::string_view>> numbered_text(std::string_view text) {
  if (text.size() < 3 || text[0] != 'd') return std::nullopt;
  size_t i = 1;
  if (text[i] == '+') ++i;
  const size_t digits = i;
  uint64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying: with n at 1844674407370955161 a next digit 5 still fits, while 6
    // is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
    ++i;
  }
  // Refuses "d:x", which has no digits, and "d12", which has no colon; "d+7:abc" gives 7 and
  // "abc".
  if (i == digits || i >= text.size() || text[i] != ':') return std::nullopt;
  return std::pair{n, text.substr(i + 1)};
}

}  // namespace

// Numbered texts passed on the way go to the caller's list, which is complete only once the result
// is none.
std::optional<std::string> next_unnumbered_text(
    TextSource& source, std::vector<std::pair<uint64_t, std::string>>& numbered) {
  while (source.next < source.end) {
    const std::string_view text = source.text(source.next++);
    if (auto n = numbered_text(text)) {
      numbered.emplace_back(n->first, std::string(n->second));
      continue;
    }
    return std::string(text);
  }
  return std::nullopt;
}

void dedup_texts(std::vector<std::string>& texts) {
  std::set<std::string, std::less<>> seen;
  size_t kept = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The set keeps its own copy, so moving the text afterwards does not disturb later
    // comparisons. The first occurrence stays, in order.
    if (!seen.insert(texts[i]).second) continue;
    if (kept != i) texts[kept] = std::move(texts[i]);
    ++kept;
  }
  texts.resize(kept);
}

Value input_detail_record(uint32_t flags, double first, double second) {
  std::vector<Value> fields;
  fields.reserve(6);
  // Lowest bit first: flags 5 gives true, false, true, false. Higher bits are ignored.
  for (int bit = 0; bit < 4; ++bit) fields.push_back(Value::boolean((flags >> bit & 1) != 0));
  fields.push_back(Value::number(first));
  fields.push_back(Value::number(second));
  return Value::record(std::move(fields));
}

}  // namespace telso
