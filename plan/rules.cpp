/*
 * Tests a decoded plan against rules that span rows and tables: ordering, uniqueness, matching
 * types, allowed combinations of fields, and trees without cycles. The public function at the end
 * runs the checks one after another, and each stops at the first fault it meets. They only read
 * the plan and pass nothing to each other but success. Rows are looked up through stored
 * references without a range test here, so those references, and the opcodes in derive bodies,
 * must have been validated before.
 */
#include "plan/rules.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "plan/accessors.h"
#include "plan/lookups.h"
#include "plan/opcode.h"
#include "plan/value_codec.h"
#include "plan/value_type.h"
#include "support/ascii_case.h"
#include "support/try.h"

namespace telso {
namespace {

using support::Err;
using E = PlanError;
using Status = PlanStatus;

Status ok() {
  return support::Unit{};
}

// The common failure of these checks: table, row and field. Faults in plan-wide settings are
// reported as row 0 of "header".
Status bad(std::string_view table, size_t row, std::string_view field) {
  return Err{E::BadReference{table, static_cast<uint32_t>(row), field}};
}

uint8_t kind_of(const Plan& plan, uint32_t type) {
  return row_at(plan.types, type).kind;
}

bool is_kind(const Plan& plan, uint32_t type, TypeKind kind) {
  return kind_of(plan, type) == static_cast<uint8_t>(kind);
}

PlanResult<Value> decode_data(const Plan& plan, DataRange range) {
  return decode_value_whole(row_range(plan.data, range.offset, range.length));
}

// A settled derive may have no owner, and its body is not scanned. An unsettled one may load
// another unsettled derive only from a lower row, which rules out self-reference and cycles among
// them. If row 3 loads unsettled row 5 the result is DeriveOrder{3, 5}; loading unsettled row 2
// passes, as does loading a settled row at any index.
Status check_derives(const Plan& plan) {
  for (size_t i = 0; i < plan.derives.size(); ++i) {
    const DeriveRow& d = plan.derives[i];
    if (!d.unsettled) {
      if (d.owner) return bad("derives", i, "owner");
      continue;
    }
    auto body = row_range(plan.code, d.body.offset, d.body.length);
    for (size_t pos = 0; pos < body.size();) {
      auto ins = decode_instruction(body, pos);
      // An undecodable body here means the precondition was broken, not that the plan breaks a
      // rule, so it is fatal rather than a returned error.
      if (!ins.ok) support::fatal("validated opcode");
      // Advance before testing the opcode, or the `continue` below would decode the same
      // instruction forever.
      pos = ins.instruction.next;
      if (ins.instruction.op != Opcode::LoadDerive) continue;
      auto dep = static_cast<uint32_t>(ins.instruction.operands[0]);
      if (dep >= i && row_at(plan.derives, dep).unsettled) {
        return Err{E::DeriveOrder{static_cast<uint32_t>(i), dep}};
      }
    }
  }
  return ok();
}

// The table runs parallel to `types`: row t holds the maximum for type t, and 0 means none. It is
// either empty or has one row per type.
Status check_list_maxima(const Plan& plan) {
  const auto& maxima = plan.list_maxima;
  if (maxima.empty()) return ok();
  if (maxima.size() != plan.types.size()) return bad("list_maxima", 0, "count");
  // A table of zeros only is refused, so a plan without maxima has a single form, the empty table.
  if (std::none_of(maxima.begin(), maxima.end(), [](auto& m) { return m.maximum != 0; })) {
    return bad("list_maxima", 0, "count");
  }
  for (size_t t = 0; t < maxima.size(); ++t) {
    if (maxima[t].maximum == 0) continue;
    const TypeRow& type = plan.types[t];
    if (type.kind != static_cast<uint8_t>(TypeKind::List) || !type.elem) {
      return bad("list_maxima", t, "maximum");
    }
  }
  return ok();
}

// Each row must name a route that has a parent and presentation 1. Route indices must rise
// strictly, which also excludes duplicates: 2, 5, 5 fails at row 2.
Status check_route_inspectors(const Plan& plan) {
  for (size_t k = 0; k < plan.route_inspectors.size(); ++k) {
    uint32_t r = plan.route_inspectors[k].route;
    const RouteRow& route = row_at(plan.routes, r);
    bool increasing = k == 0 || r > plan.route_inspectors[k - 1].route;
    if (!route.parent || route.presentation != 1 || !increasing) {
      return bad("route_inspectors", k, "route");
    }
  }
  return ok();
}

// Three shapes are allowed: no entry, with neither activity slots nor refresh; an entry with
// refresh and no activity slots; or an entry without refresh, with the full set of activity slots
// checked below.
Status check_snapshot_entry(const Plan& plan) {
  const auto wrong = [] { return Status(Err{E::WrongEntry{}}); };
  if (!plan.snapshot_entry) {
    if (!plan.activity_slots.empty() || plan.snapshot_refresh) return wrong();
    return ok();
  }
  if (plan.snapshot_refresh) return plan.activity_slots.empty() ? ok() : wrong();
  // The order matters: activity slot j must carry name j and point at the j-th root child.
  static constexpr std::array<std::string_view, 8> kNames = {
      "lockScreen",       "compactLeading",    "compactTrailing", "minimal",
      "expanded.leading", "expanded.trailing", "expanded.center", "expanded.bottom"};
  if (plan.activity_slots.size() != kNames.size()) return wrong();
  std::vector<uint32_t> roots;
  NodeCursor cursor(plan.nodes);
  while (auto id = cursor.next_root_child()) roots.push_back(*id);
  if (roots.size() != kNames.size()) return wrong();
  for (size_t j = 0; j < kNames.size(); ++j) {
    const ActivitySlotRow& a = plan.activity_slots[j];
    if (!text_equals(plan_string(plan, a.name), kNames[j]) || a.root != roots[j]) return wrong();
  }
  // The third shape also needs an unowned Record slot named "snapshot_state", at any row of
  // `slots`.
  bool state = std::any_of(plan.slots.begin(), plan.slots.end(), [&](const SlotRow& s) {
    return text_equals(plan_string(plan, s.name), "snapshot_state") && !s.owner &&
           is_kind(plan, s.ty, TypeKind::Record);
  });
  return state ? ok() : wrong();
}

Status check_routes(const Plan& plan) {
  bool seen_notfound = false;
  for (size_t r = 0; r < plan.routes.size(); ++r) {
    const RouteRow& route = plan.routes[r];
    // A parent must sit in a lower row, so following parents always ends and a cycle can't be
    // formed.
    if (route.parent && *route.parent >= r) return bad("routes", r, "parent");
    if (route.notfound) {
      // The second such route is the one reported; the first is accepted.
      if (seen_notfound) return bad("routes", r, "notfound");
      seen_notfound = true;
    }
    std::string_view pages = plan_string(plan, route.pages);
    bool has_args = route.pages_args.length != 0;
    // `pages` and its arguments come together or not at all. Both absent gives true != true, which
    // passes; arguments without `pages` give true != false, which fails.
    if (pages.empty() != !has_args) return bad("routes", r, "pages_args");
    if (has_args) {
      auto value = decode_data(plan, route.pages_args);
      if (!value.ok() || !value->is_list()) return bad("routes", r, "pages_args");
      // Only the static form restricts the items to text; for another `pages` value a decodable
      // list is enough.
      if (text_equals(pages, kStaticPages)) {
        for (const Value& item : value->items()) {
          if (!item.is_text()) return bad("routes", r, "pages_args");
        }
      }
    }
  }
  return ok();
}

Status check_router_slot(const Plan& plan) {
  if (!plan.router) return ok();
  const SlotRow& s = row_at(plan.slots, *plan.router);
  if (!is_kind(plan, s.ty, TypeKind::Record) || s.owner || s.late)
    return bad("header", 0, "router");
  return ok();
}

// Allows a scalar, or one Option or List around a scalar. The test looks just one level down and
// does not recurse.
bool persistable_type(const Plan& plan, uint32_t type) {
  if (type_is_scalar(plan, type)) return true;
  const TypeRow& t = row_at(plan.types, type);
  bool container = t.kind == static_cast<uint8_t>(TypeKind::Option) ||
                   t.kind == static_cast<uint8_t>(TypeKind::List);
  return container && t.elem && type_is_scalar(plan, *t.elem);
}

Status check_slots(const Plan& plan) {
  for (size_t i = 0; i < plan.slots.size(); ++i) {
    const SlotRow& s = plan.slots[i];
    // Late slots are tested first, so a late slot with persist set fails whatever its type. The
    // optional `locale` and `router` compare unequal to i when unset, so no separate test for
    // presence is needed.
    if (s.late) {
      if (s.owner || plan.locale == i) return bad("slots", i, "late");
      if (s.persist) return bad("slots", i, "persist");
    } else if (s.persist) {
      if (s.owner || plan.router == i || plan.locale == i || !persistable_type(plan, s.ty)) {
        return bad("slots", i, "persist");
      }
    }
  }
  return ok();
}

// A placeholder must be another resource of the same type that has no placeholder itself, so
// following one takes a single step and can't loop.
Status check_placeholders(const Plan& plan) {
  for (size_t i = 0; i < plan.resources.size(); ++i) {
    const ResourceRow& r = plan.resources[i];
    if (!r.placeholder) continue;
    const ResourceRow& p = row_at(plan.resources, *r.placeholder);
    if (*r.placeholder == i || p.ty != r.ty || p.placeholder) {
      return bad("resources", i, "placeholder");
    }
  }
  return ok();
}

Status check_resources(const Plan& plan) {
  for (size_t i = 0; i < plan.resources.size(); ++i) {
    const ResourceRow& r = plan.resources[i];
    if (r.context > r.args.count) return bad("resources", i, "context");
    // With an initial body, the arguments must decode to a list of exactly args.count items; a
    // resource with no arguments still needs a list of 0 items. Without an initial body, stored
    // arguments are an error.
    if (r.initial.length != 0) {
      auto args = decode_data(plan, r.initial_args);
      if (!args.ok() || !args->is_list() || args->items().size() != r.args.count) {
        return bad("resources", i, "initial_args");
      }
    } else if (r.initial_args.length != 0) {
      return bad("resources", i, "initial_args");
    }
    // `each` is either absent or exactly 2 long. It needs a List type with an element and can't be
    // combined with an initial body, context or a placeholder.
    if (r.each.count != 0) {
      const TypeRow& t = row_at(plan.types, r.ty);
      if (r.each.count != 2 || r.initial.length != 0 ||
          t.kind != static_cast<uint8_t>(TypeKind::List) || !t.elem || r.context != 0 ||
          r.placeholder) {
        return bad("resources", i, "each");
      }
    }
  }
  return ok();
}

// The first argument decides the form of a surface. If it is unnamed, mode must be 1 and the rest
// must be unnamed too; if it is named, or there are no arguments, mode must be 0 and the names
// must be unique within the surface.
Status check_surfaces(const Plan& plan) {
  for (size_t i = 0; i < plan.surfaces.size(); ++i) {
    const SurfaceRow& s = plan.surfaces[i];
    auto args = rows_of(plan.surface_args, s.args);
    bool unnamed_first = !args.empty() && plan_string(plan, args[0].name).empty();
    if (s.mode != (unnamed_first ? 1 : 0)) return bad("surfaces", i, "mode");
    std::set<std::string_view> names;
    for (const SurfaceArgRow& a : args) {
      std::string_view name = plan_string(plan, a.name);
      if (name.empty() != unnamed_first) return bad("surfaces", i, "args");
      if (!name.empty() && !names.insert(name).second) return bad("surfaces", i, "args");
    }
  }
  return ok();
}

Status check_regions(const Plan& plan) {
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionRow& r = plan.regions[i];
    // An Each region has one arm; a region of another kind has two.
    uint32_t wanted = r.kind == static_cast<uint8_t>(RegionKind::Each) ? 1 : 2;
    if (r.arms.count != wanted) {
      return Err{
          E::RegionArms{static_cast<uint32_t>(i), static_cast<RegionKind>(r.kind), r.arms.count}};
    }
    for (uint32_t a = r.arms.start; a < r.arms.start + r.arms.count; ++a) {
      // The arm must point back at this region. As an arm stores a single region, two regions
      // can't claim the same arm.
      if (row_at(plan.arms, a).region != i) return Err{E::ArmOwner{a}};
    }
  }
  return ok();
}

// A timer takes one of three forms, picked by `change`, then by a nonzero tolerance, then the
// plain form. Each form limits which of the other fields may be set, and TimerWait is reported
// before the frame and interval errors.
Status check_timers(const Plan& plan) {
  for (size_t i = 0; i < plan.timers.size(); ++i) {
    const TimerRow& t = plan.timers[i];
    const auto id = static_cast<uint32_t>(i);
    bool wait_ok;
    if (t.change) {
      wait_ok = t.keyed && t.once && !t.frame && t.interval_ms == 0 && t.wait == 0 &&
                t.max_ms == 0 && t.tolerance_ms == 0;
    } else if (t.tolerance_ms != 0) {
      wait_ok = t.wait == 0 && t.max_ms == 0 && !t.frame;
    } else {
      // Wait runs from 0 to 4, a frame timer needs wait 0, and a maximum is allowed only with wait
      // 3 or 4. So wait 2 with max_ms 100 fails, while wait 3 with the same maximum passes.
      wait_ok = t.wait < 5 && (t.wait == 0 || !t.frame) && (t.max_ms == 0 || t.wait >= 3);
    }
    if (!wait_ok) return Err{E::TimerWait{id}};
    if (t.frame && (t.interval_ms != 0 || t.once)) return Err{E::FrameTimer{id}};
    // Only frame and change timers may leave the interval at 0; a plain one-shot timer with
    // interval 0 fails here.
    if (!t.frame && !t.change && t.interval_ms == 0) return Err{E::ZeroInterval{id}};
  }
  return ok();
}

// A mutation writes to an unowned slot whose type is an Option of the mutation's own type; a slot
// of the bare type is refused.
Status check_mutations(const Plan& plan) {
  for (size_t i = 0; i < plan.mutations.size(); ++i) {
    const MutationRow& m = plan.mutations[i];
    const SlotRow& s = row_at(plan.slots, m.slot);
    const auto id = static_cast<uint32_t>(i);
    if (s.owner) return Err{E::MutationSlotOwned{id, m.slot}};
    const TypeRow& t = row_at(plan.types, s.ty);
    if (t.kind != static_cast<uint8_t>(TypeKind::Option) || t.elem != m.ty) {
      return Err{E::MutationSlotType{id, m.slot}};
    }
  }
  return ok();
}

bool is_relative_font_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not negative and don't
  // fall under the control-character test.
  for (unsigned char c : path) {
    if (c == '#' || c == '%' || c == '\\' || c == ':' || c == '?' || c < 0x20 || c == 0x7F) {
      return false;
    }
  }
  size_t start = 0;
  // The bound is inclusive so that a trailing slash is seen as an empty last segment: "fonts/" has
  // size 6, start reaches 6, and the empty segment is refused. "a/b.ttf" ends with start 8, past
  // its size 7.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

Status check_faces(const Plan& plan) {
  for (size_t i = 0; i < plan.faces.size(); ++i) {
    const FaceRow& f = plan.faces[i];
    const auto id = static_cast<uint32_t>(i);
    if (!is_relative_font_path(plan_string(plan, f.source))) return Err{E::FaceSource{id}};
    // Weights must form an ascending range within 1 to 1000, where a single weight has min equal
    // to max.
    if (f.weight_min < 1 || f.weight_min > 1000 || f.weight_max < f.weight_min ||
        f.weight_max > 1000) {
      // The error carries weight_min even when weight_max is the value out of range.
      return Err{E::FaceWeight{id, f.weight_min}};
    }
    if (f.stretch_min == 0 || f.stretch_max < f.stretch_min) return Err{E::FaceStretch{id}};
  }
  return ok();
}

Status check_families(const Plan& plan) {
  for (size_t fam = 0; fam < plan.families.size(); ++fam) {
    RowRange faces = plan.families[fam].faces;
    // Declared per family, so two families may hold equal faces. The key leaves out the source:
    // two files with the same weights, stretch and slant count as duplicates, while ranges that
    // merely overlap, such as 100-400 and 300-700, do not.
    std::set<std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, bool>> seen;
    for (uint32_t i = faces.start; i < faces.start + faces.count; ++i) {
      const FaceRow& f = row_at(plan.faces, i);
      auto key =
          std::make_tuple(f.weight_min, f.weight_max, f.stretch_min, f.stretch_max, f.italic);
      if (!seen.insert(key).second) {
        return Err{E::DuplicateFace{static_cast<uint32_t>(fam), i, f.weight_min, f.italic}};
      }
    }
  }
  return ok();
}

Status check_stacks(const Plan& plan) {
  // The limit is inclusive, so the highest stack index is 65535, which still fits in 16 bits.
  if (plan.stacks.size() > 65'536) return Err{E::TooManyStacks{plan.stacks.size()}};
  for (size_t s = 0; s < plan.stacks.size(); ++s) {
    uint32_t members = plan.stacks[s].members.count;
    if (members < 1 || members > 64) {
      return Err{E::StackMembers{static_cast<uint32_t>(s), members}};
    }
  }
  for (size_t m = 0; m < plan.stack_members.size(); ++m) {
    const StackMemberRow& member = plan.stack_members[m];
    // A family is present exactly when kind is 0; both a missing and a surplus family fail.
    if (member.family.has_value() != (member.kind == 0)) {
      return Err{E::StackMember{static_cast<uint32_t>(m)}};
    }
  }
  // The first eight stacks are reserved: stack j must begin with a member of kind j + 1, so stack
  // 0 starts with kind 1 and stack 7 with kind 8.
  if (plan.stacks.size() < 8) return Err{E::GenericStacks{}};
  for (uint32_t j = 0; j < 8; ++j) {
    // Reading the first member relies on the loop above, which has shown that no stack is empty.
    const StackMemberRow& first = row_at(plan.stack_members, plan.stacks[j].members.start);
    if (first.kind != j + 1 || first.family) return Err{E::GenericStacks{}};
  }
  return ok();
}

// Rows rise strictly by (node, state): (4,1), (4,2), (5,1) passes, while (4,2), (4,1) fails. With
// only states 1 and 2 allowed, a node has at most two rows.
Status check_looks(const Plan& plan) {
  for (size_t k = 0; k < plan.looks.size(); ++k) {
    const LookRow& l = plan.looks[k];
    if (k > 0) {
      const LookRow& prev = plan.looks[k - 1];
      if (std::make_pair(l.node, l.state) <= std::make_pair(prev.node, prev.state)) {
        return bad("looks", k, "node");
      }
    }
    if (l.state != 1 && l.state != 2) return bad("looks", k, "state");
  }
  return ok();
}

Status check_locales(const Plan& plan) {
  const auto& locales = plan.locales;
  // The locale slot and the locales table need each other: either one without the other is an
  // error. The slot must be an unowned Text slot.
  if (plan.locale) {
    const SlotRow& s = row_at(plan.slots, *plan.locale);
    if (!is_kind(plan, s.ty, TypeKind::Text) || s.owner || locales.empty()) {
      return bad("header", 0, "locale");
    }
  } else if (!locales.empty()) {
    return bad("locales", 0, "name");
  }
  auto has_format = [&](const LocaleRow& l) { return !plan_string(plan, l.format).empty(); };
  // The format slot works the same way with the locales' formats: with the slot, every locale must
  // have one; without it, none may. It must also be a different slot from the locale's.
  if (plan.format) {
    const SlotRow& s = row_at(plan.slots, *plan.format);
    if (!is_kind(plan, s.ty, TypeKind::Text) || s.owner || s.late || s.persist ||
        plan.format == plan.locale || locales.empty() ||
        !std::all_of(locales.begin(), locales.end(), has_format)) {
      return bad("header", 0, "format");
    }
  } else if (std::any_of(locales.begin(), locales.end(), has_format)) {
    return bad("locales", 0, "format");
  }
  std::set<std::string> names;  // lower-cased ASCII, so "en-US" and "EN-us" meet
  for (size_t l = 0; l < locales.size(); ++l) {
    std::string_view name = plan_string(plan, locales[l].name);
    if (name.empty() || !names.insert(support::ascii_lower(name)).second)
      return bad("locales", l, "name");
    std::string_view previous_key;
    // The flag is needed because an empty first key is not greater than the empty starting value
    // of previous_key and would otherwise be refused.
    bool first = true;
    for (const TextRow& t : rows_of(plan.texts, locales[l].texts)) {
      // check_mf2_text returns a reason on failure, so a filled optional means the text is
      // refused.
      if (check_mf2_text(plan_string(plan, t.text))) return bad("locales", l, "texts");
      std::string_view key = plan_string(plan, t.key);
      // Keys must rise strictly, which excludes duplicates within a locale.
      if (!first && !(previous_key < key)) return bad("locales", l, "texts");
      previous_key = key;
      first = false;
    }
  }
  return ok();
}

// A child must lie in the same arm as its parent node, and two unset arms count as equal. A tree
// can therefore enter an arm only at a node or region without a parent.
Status check_tree_arms(const Plan& plan) {
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    NodeRow n = plan.nodes.at(i);
    if (n.parent && node_row_at(plan, *n.parent).arm != n.arm) return bad("nodes", i, "arm");
  }
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionRow& r = plan.regions[i];
    if (r.parent && node_row_at(plan, *r.parent).arm != r.arm) return bad("regions", i, "arm");
  }
  return ok();
}

// Nodes and regions as one tree of sites: sites 0..n-1 are nodes, then regions.
Status check_site_depth(const Plan& plan) {
  // Depth counts from 1 at a root, which leaves 0 free to mean not computed yet.
  constexpr uint32_t kMaxDepth = 256;
  // Marks the sites of the walk in progress. Meeting the mark again means the parents form a
  // cycle, which is reported as too deep.
  constexpr uint32_t kComputing = UINT32_MAX;
  const size_t nodes = plan.nodes.size();
  const size_t total = nodes + plan.regions.size();
  std::vector<uint32_t> depth(total, 0);
  auto parent_of = [&](size_t site) -> std::optional<size_t> {
    std::optional<uint32_t> parent, arm;
    if (site < nodes) {
      NodeRow n = plan.nodes.at(site);
      parent = n.parent;
      arm = n.arm;
    } else {
      const RegionRow& r = plan.regions[site - nodes];
      parent = r.parent;
      arm = r.arm;
    }
    // A parent node wins over the arm. Without one, the site hangs under the region that owns its
    // arm: with 10 nodes, region 2 is site 12. With neither, the site is a root.
    if (parent) return size_t{*parent};
    if (arm) return nodes + row_at(plan.arms, *arm).region;
    return std::nullopt;
  };
  auto too_deep = [&](size_t site) {
    bool is_node = site < nodes;
    return Status(Err{E::SiteTooDeep{is_node ? "nodes" : "regions",
                                     static_cast<uint32_t>(is_node ? site : site - nodes)}});
  };
  std::vector<size_t> path;
  // Each site is computed once: the walk climbs until it finds a root or a site of known depth,
  // then fills in the path.
  for (size_t start = 0; start < total; ++start) {
    if (depth[start] != 0) continue;
    path.clear();
    std::optional<size_t> site = start;
    uint32_t base = 0;
    while (site) {
      uint32_t d = depth[*site];
      if (d == kComputing) return too_deep(*site);
      if (d != 0) {
        base = d;
        break;
      }
      // Bounds a single climb: 256 uncomputed sites are allowed, and the next one fails.
      if (path.size() >= kMaxDepth) return too_deep(*site);
      depth[*site] = kComputing;
      path.push_back(*site);
      site = parent_of(*site);
    }
    // Goes from the topmost ancestor back down to the start. If the path 7, 3 stopped under a site
    // of depth 4, site 3 gets 5 and site 7 gets 6.
    for (size_t k = path.size(); k-- > 0;) {
      ++base;
      // Still needed after the bound on the climb, since known depth adds to it: a base of 200
      // under a path of 100 fails at the 57th site, which would get 257.
      if (base > kMaxDepth) return too_deep(path[k]);
      depth[path[k]] = base;
    }
  }
  return ok();
}

// Depth-first walk over element and field types, with its own stack so that deep nesting doesn't
// use up the call stack.
Status check_type_cycles(const Plan& plan) {
  const size_t n = plan.types.size();
  std::vector<uint8_t> state(n, 0);  // 0 new, 1 on the path, 2 done
  struct Frame {
    uint32_t type;
    size_t next;  // 0 the element type, then 1 + field index
  };
  std::vector<Frame> stack;
  for (uint32_t root = 0; root < n; ++root) {
    if (state[root] != 0) continue;
    state[root] = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      // The reference is valid only until the push below, so `next` is updated before a child is
      // pushed.
      Frame& f = stack.back();
      const TypeRow& t = plan.types[f.type];
      std::optional<uint32_t> child;
      if (f.next == 0) {
        f.next = 1;
        child = t.elem;
      } else if (f.next - 1 < t.fields.count) {
        child = row_at(plan.fields, t.fields.start + static_cast<uint32_t>(f.next - 1)).ty;
        ++f.next;
      } else {
        state[f.type] = 2;
        stack.pop_back();
        continue;
      }
      if (!child) continue;
      // Only a type still on the path is a cycle; a type that is its own element fails here at
      // once. A finished type reached again is merely shared and needs no second walk.
      if (state[*child] == 1) return Err{E::TypeCycle{*child}};
      if (state[*child] == 0) {
        state[*child] = 1;
        stack.push_back({*child, 0});
      }
    }
  }
  return ok();
}

}  // namespace

// Changing the order of the calls changes which error is reported for a plan that breaks several
// rules.
PlanStatus check_plan_rules(const Plan& plan) {
  SUPPORT_TRY_STATUS(check_derives(plan));
  SUPPORT_TRY_STATUS(check_list_maxima(plan));
  SUPPORT_TRY_STATUS(check_route_inspectors(plan));
  SUPPORT_TRY_STATUS(check_snapshot_entry(plan));
  SUPPORT_TRY_STATUS(check_routes(plan));
  SUPPORT_TRY_STATUS(check_router_slot(plan));
  SUPPORT_TRY_STATUS(check_slots(plan));
  SUPPORT_TRY_STATUS(check_placeholders(plan));
  SUPPORT_TRY_STATUS(check_resources(plan));
  SUPPORT_TRY_STATUS(check_surfaces(plan));
  SUPPORT_TRY_STATUS(check_regions(plan));
  SUPPORT_TRY_STATUS(check_timers(plan));
  SUPPORT_TRY_STATUS(check_mutations(plan));
  SUPPORT_TRY_STATUS(check_faces(plan));
  SUPPORT_TRY_STATUS(check_families(plan));
  SUPPORT_TRY_STATUS(check_stacks(plan));
  SUPPORT_TRY_STATUS(check_looks(plan));
  SUPPORT_TRY_STATUS(check_locales(plan));
  SUPPORT_TRY_STATUS(check_tree_arms(plan));
  SUPPORT_TRY_STATUS(check_site_depth(plan));
  SUPPORT_TRY_STATUS(check_type_cycles(plan));
  return ok();
}

}  // namespace telso
