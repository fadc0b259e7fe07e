/*
 * Answers narrow questions about a plan from its tables, such as what a node is, whether a feature
 * is used and in what order nodes are drawn up, and puts boot errors into words. Functions keep no
 * state between calls and need no particular call order. Table lookups rely on references already
 * being valid. The detent helpers first turn each word into a unit and an amount, which the list
 * check then compares, while the node order is built from sorted child lists and an explicit
 * stack.
 */
#include "plan/shared_readers.h"

#include <algorithm>
#include <cmath>

#include "num/decimal.h"
#include "plan/accessors.h"
#include "plan/element_kind.h"
#include "plan/literal.h"
#include "plan/opcode.h"

namespace telso {
namespace {

// Looks at the type's own fields only, not into the types of those fields.
bool type_has_field(const Plan& plan, uint32_t type, std::string_view name) {
  const TypeRow& row = row_at(plan.types, type);
  for (const FieldRow& field : rows_of(plan.fields, row.fields)) {
    if (plan_string(plan, field.name) == name) return true;
  }
  return false;
}

// One detent of a navigationDetent list.
struct Detent {
  // Whether the amount is a percentage or a plain number; the two units can't be mixed in one
  // list.
  bool percent;
  double amount;
  // Set for a full 100 percent, after which no further detent may follow.
  bool last_only;
};

// "medium" reads as 50 percent and "large" as 100 percent, so keywords and percentages compare on
// one scale.
std::optional<Detent> read_detent(std::string_view piece) {
  if (piece == "medium") return Detent{true, 50, false};
  if (piece == "large") return Detent{true, 100, true};
  if (!piece.empty() && piece.back() == '%') {
    const auto n = decimal_literal_f64(piece.substr(0, piece.size() - 1));
    // Written as !(n > 0) so that a NaN would be refused as well. "100%" gets last_only just like
    // "large", and "120%" gives none.
    if (!n || !(*n > 0) || *n > 100) return std::nullopt;
    return Detent{true, *n, *n == 100};
  }
  const auto n = decimal_literal_f64(piece);
  if (!n || !(*n > 0)) return std::nullopt;
  return Detent{false, *n, false};
}

}  // namespace

bool is_button_node(const Plan& plan, const NodeRow& row) {
  return is_element(row.kind, ElementKind::Control) &&
         find_binding_text(plan, row.bindings, prop_key::type) == "button";
}

bool is_dialog_node(const Plan& plan, const NodeRow& row) {
  return is_element(row.kind, ElementKind::View) &&
         find_binding_text(plan, row.bindings, prop_key::semanticTag) == "dialog";
}

// Only the presence of the binding counts, not its value.
bool node_lacks_href(const Plan& plan, const NodeRow& row) {
  return is_element(row.kind, ElementKind::Pressable) &&
         !find_binding(plan, row.bindings, prop_key::href);
}

bool is_grabber_keyword(std::string_view text) {
  return text == "visible" || text == "hidden" || text == "auto";
}

// Accepts "fit-content" alone or followed by "large", or else a list in one unit with strictly
// rising amounts. "medium large" passes as 50 then 100 percent; "medium 300" mixes units and
// "large 50%" continues after a full detent, so both fail.
bool is_detent_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t space = text.find(' ', start);
    const size_t end = space == std::string_view::npos ? text.size() : space;
    // Empty pieces are dropped, so leading, trailing and repeated spaces have no effect.
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) return false;
  bool fit_content = false;
  // This pass proves that each piece other than "fit-content" can be read, which the unchecked
  // dereference in the last loop depends on.
  for (std::string_view piece : pieces) {
    if (piece == "fit-content") {
      fit_content = true;
    } else if (!read_detent(piece)) {
      return false;
    }
  }
  if (fit_content) {
    return pieces.size() == 1 ||
           (pieces.size() == 2 && pieces[0] == "fit-content" && pieces[1] == "large");
  }
  std::optional<Detent> previous;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Detent detent = *read_detent(pieces[i]);
    if (detent.last_only && i + 1 != pieces.size()) return false;
    if (previous && (previous->percent != detent.percent || !(detent.amount > previous->amount))) {
      return false;
    }
    previous = detent;
  }
  return true;
}

// A value that is not text gives false, so this is not the plain opposite of being "alertdialog".
bool is_not_alertdialog(const Value& value) {
  return value.is_text() && value.as_text() != "alertdialog";
}

bool test_value_text(const std::function<bool(std::string_view)>& predicate, const Value& value) {
  return value.is_text() && predicate(value.as_text());
}

// For each "telsoGeometry" resource, looks for a "keyboard" field on its type, or on the element
// type of an "observations" field.
bool plan_samples_keyboard_geometry(const Plan& plan) {
  for (const ResourceRow& resource : plan.resources) {
    if (plan_string(plan, resource.source) != "telsoGeometry") continue;
    if (type_has_field(plan, resource.ty, "keyboard")) return true;
    const TypeRow& type = row_at(plan.types, resource.ty);
    for (const FieldRow& field : rows_of(plan.fields, type.fields)) {
      if (plan_string(plan, field.name) != "observations") continue;
      const TypeRow& observations = row_at(plan.types, field.ty);
      if (observations.elem && type_has_field(plan, *observations.elem, "keyboard")) return true;
    }
  }
  return false;
}

// Any one sign is enough: a resource or fetch, the "opcode.Send" capability, or a view whose
// package begins with "local/".
bool plan_uses_data(const Plan& plan, const std::set<std::string, std::less<>>& capability_keys) {
  if (!plan.resources.empty() || !plan.fetches.empty()) return true;
  if (capability_keys.count("opcode.Send") != 0) return true;
  for (const ViewRow& view : plan.views) {
    if (plan_string(plan, view.package).starts_with("local/")) return true;
  }
  return false;
}

bool plan_has_navigation_back(const Plan& plan) {
  if (!plan.router) return false;
  for (size_t i = 0; i < plan.bindings.size(); ++i) {
    const BindingRow b = plan.bindings.at(i);
    if (!is_property_binding(b) || b.key != prop_key::navigationBack) continue;
    // An expression of another length counts at once; only this length is resolved further.
    if (b.expr.length != 6) return true;
    const CodeRange body = resolve_derive_forwarding(plan, b.expr).body;
    const auto text = text_literal_id(code_body(plan, body));
    // Just an empty text literal is passed over. A body that is not a text literal counts as
    // navigation back, since its value isn't known here.
    if (!text || !plan_string(plan, *text).empty()) return true;
  }
  return false;
}

bool route_has_fit_content_detent(const Plan& plan, uint32_t route) {
  // Route numbers start at 1, so route 1 is row 0, and 0 gives false.
  if (route == 0 || route > plan.routes.size()) return false;
  const std::string_view detents = plan_string(plan, plan.routes[route - 1].detents);
  size_t start = 0;
  while (start <= detents.size()) {
    // Splits at commas and several kinds of whitespace, unlike is_detent_list, which splits at
    // spaces only. Whole pieces are compared, so a longer word containing "fit-content" doesn't
    // match.
    const size_t end = detents.find_first_of("\t\n\f\r ,", start);
    const size_t stop = end == std::string_view::npos ? detents.size() : end;
    if (detents.substr(start, stop - start) == "fit-content") return true;
    start = stop + 1;
  }
  return false;
}

void body_has_load_index(const Plan& plan, bool& flag, CodeRange range) {
  const std::span<const uint8_t> body = code_body(plan, range);
  // A flag that is already true skips the scan and stays true, so one flag can gather the result
  // over several bodies. An instruction that can't be decoded ends the scan with the flag still
  // false.
  for (size_t pos = 0; pos < body.size() && !flag;) {
    const DecodedInstruction d = decode_instruction(body, pos);
    if (!d.ok) return;
    flag = d.instruction.op == Opcode::LoadIndex;
    pos = d.instruction.next;
  }
}

uint32_t body_slice_literal(const std::vector<uint8_t>& code, uint32_t offset, uint32_t length) {
  return literal_of_body(row_range(code, offset, length)).is_literal() ? 0x000F00FFu : 0x000F0007u;
}

bool node_has_flagged_style(const Plan& plan, uint32_t node, uint16_t style) {
  BindingCursor cursor = node_bindings(plan, node);
  while (auto b = cursor.next_row()) {
    // A binding with the right key but `written` unset doesn't count, and the search goes on.
    if (is_style_binding(*b) && b->key == style && b->written) return true;
  }
  return false;
}

std::string_view door_refusal_name(DoorRefusal refusal) {
  switch (refusal) {
    case DoorRefusal::Busy:
      return "Busy";
    case DoorRefusal::Suspended:
      return "Suspended";
    case DoorRefusal::InvalidIdentity:
      return "InvalidIdentity";
    case DoorRefusal::WrongClass:
      return "WrongClass";
    case DoorRefusal::WrongSequence:
      return "WrongSequence";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  support::fatal("door refusal of five kinds");
}

// Nests the inner reason in the tag's name, as in "Door(Busy)".
std::string core_boot_error_text(const CoreBootError& error) {
  switch (error.tag) {
    case CoreBootError::Tag::Door:
      return "Door(" + std::string(door_refusal_name(error.door)) + ")";
    case CoreBootError::Tag::ResourceExhausted:
      return "ResourceExhausted";
    case CoreBootError::Tag::Refused:
      return "Refused(Fault(" + core_status_debug(error.status) + "))";
    case CoreBootError::Tag::InvalidPlan:
      return "InvalidPlan(" + core_status_debug(error.status) + ")";
  }
  support::fatal("core boot error of four kinds");
}

std::string core_refusal_code(const CoreBootError& error) {
  // Indexed by status value, 0 to 14, so moving an entry changes the code reported for that
  // status. The assertion below keeps the size in step with the bound used further down.
  static constexpr std::string_view kLayoutCodes[] = {"layout.grid-track-limit",
                                                      "layout.writing-mode",
                                                      "layout.positioned-block-alignment",
                                                      "layout.solver.flex",
                                                      "layout.solver.grid",
                                                      "layout.solver.inline",
                                                      "layout.solver.columns",
                                                      "layout.solver",
                                                      "layout.space",
                                                      "layout.fragmentation",
                                                      "layout.length",
                                                      "layout.measured-leaf",
                                                      "layout.node",
                                                      "layout.font-range",
                                                      "layout.reverse-scroll"};
  static_assert(std::size(kLayoutCodes) == 15);
  if (error.tag == CoreBootError::Tag::Refused) {
    const uint8_t status = static_cast<uint8_t>(error.status);
    if (status == 35) return "list";
    if (status < 15) return std::string(kLayoutCodes[status]);
  }
  // Other tags and statuses fall back to the full text, for example "core boot refused:
  // Door(Busy)".
  return "core boot refused: " + core_boot_error_text(error);
}

// Lists nodes parents first, siblings by position, leaving out nodes inside arms. With a filter,
// the children of one node within a position window are left out and the place where they would
// stand is recorded instead.
NodeOrder plan_node_order(const Plan& plan, const NodeWindowSource* filter_source) {
  std::optional<NodeWindow> filter;
  if (filter_source && *filter_source) filter = (*filter_source)(plan);

  struct Entry {
    uint32_t position;
    bool window;
    uint32_t node;
  };
  const size_t count = plan.nodes.size();
  // Child lists of every node, and the root list last.
  std::vector<std::vector<Entry>> children(count + 1);
  for (size_t i = 0; i < count; ++i) {
    const NodeRow row = plan.nodes.at(i);
    if (row.arm) continue;
    // Both ends of the window are inclusive: low 1 and high 2 drop the children at positions 1 and
    // 2 and keep those at 0 and 3.
    if (filter && row.parent == filter->node && row.position >= filter->low &&
        row.position <= filter->high) {
      continue;
    }
    // A parent index out of range puts the node in the root list instead of outside the table.
    const size_t list = row.parent && *row.parent < count ? *row.parent : count;
    children[list].push_back({row.position, false, static_cast<uint32_t>(i)});
  }
  if (filter && filter->node < count) {
    // A marker, not a node: it sorts at the window's low position and is never added to the order.
    children[filter->node].push_back({filter->low, true, filter->node});
  }
  for (auto& list : children) {
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      if (a.position != b.position) return a.position < b.position;
      // The marker comes first among equal positions. The node index settles other ties, as
      // std::sort doesn't keep the order of equal entries.
      if (a.window != b.window) return a.window;
      return a.node < b.node;
    });
  }

  NodeOrder order;
  order.nodes.reserve(count);
  // Set whenever a filter exists, whereas window_placed becomes true only if the walk reaches the
  // marker.
  if (filter) order.window_node = filter->node;
  // Depth first without recursion: a stack of (list, next entry).
  std::vector<std::pair<size_t, size_t>> stack{{count, 0}};
  std::vector<bool> visited(count, false);
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next >= children[list].size()) {
      stack.pop_back();
      continue;
    }
    // Copies the entry and advances `next` before the push below, which may move the stack's
    // storage and leave `list` and `next` dangling.
    const Entry entry = children[list][next++];
    if (entry.window) {
      order.window_placed = true;
      // The number of nodes listed so far: if the window's node is at index 0 and one child
      // precedes the window, the place is 2.
      order.window_place = order.nodes.size();
      continue;
    }
    if (visited[entry.node]) continue;  // a parent cycle is walked once
    visited[entry.node] = true;
    order.nodes.push_back(entry.node);
    stack.push_back({entry.node, 0});
  }
  return order;
}

}  // namespace telso
