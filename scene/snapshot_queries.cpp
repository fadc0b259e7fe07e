/*
 * Answers read-only questions about a held scene by combining its node map, parent links and
 * side-table rows. Two walks carry much of the work: one climbs parent links to decide whether a
 * node is inert, the other goes down the child lists with its own stack and feeds the listings and
 * the gathered names. Both are bounded by the number of held nodes, so a cycle cannot hang them.
 * Side-table fields are read by byte offset, and the count of inert-flagged nodes lets flag checks
 * be skipped when it is zero.
 */
#include "scene/snapshot_queries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "scene/scene_reading.h"

namespace telso {
namespace {

// Copies the field out, so the record needs no alignment. A field that does not fit reads as zero:
// four bytes at 8 in a ten-byte record would end at 12, which gives 0. Callers therefore cannot
// tell a missing field from a zero one.
template <typename T>
T field(const SideRow& row, std::size_t at) {
  T value{};
  if (at + sizeof value <= row.record.size())
    std::memcpy(&value, row.record.data() + at, sizeof value);
  return value;
}

const HeldNode* held_node(const HeldScene& held, std::uint32_t n) {
  auto at = held.nodes.find(n);
  return at == held.nodes.end() ? nullptr : &at->second;
}

// Covered rows only count while the table has one; the nodes of inactive
// entries always do.
bool covering_checked(const HeldScene& held) {
  return !held.side_tables.table(side::kCovered).empty() || !held.inactive_entries.empty();
}

// Walks the subtree of `n` in pre-order. Without `skip` every held node is
// visited; with it covered nodes are passed over with their subtrees and
// inert ones are not visited. `visit` answers whether to descend.
template <typename Visit>
void walk_subtree(const HeldScene& held, std::uint32_t n, bool skip, Visit visit) {
  struct Pending {
    std::uint32_t node;
    bool inherited;
  };
  const bool flagged = skip && held.flag17_count != 0;
  std::vector<Pending> stack;
  if (flagged) {
    const auto parent = snapshot_parent(held, n);
    // Nothing further down lifts a cover, so a covered ancestor ends the walk at once. Past this
    // test `snapshot_inert` can only be true through the flag, which a modal entry's node does
    // lift.
    if (parent && covered_by_ancestors(held, *parent)) return;
    stack.push_back({n, parent ? snapshot_inert(held, *parent) : false});
  } else {
    stack.push_back({n, false});
  }
  // Each held node taken from the stack uses one unit, so a cycle among child lists runs out after
  // as many steps as there are nodes.
  std::size_t budget = held.nodes.size();
  while (!stack.empty() && budget > 0) {
    const Pending p = stack.back();
    stack.pop_back();
    const HeldNode* node = held_node(held, p.node);
    if (node == nullptr) continue;
    --budget;
    if (skip && node_covered(held, p.node, false, 0)) continue;
    bool descend = true;
    bool inert = false;
    if (flagged) {
      // A node's own flag counts even on a modal entry's node; only inertness passed down from
      // above stops there.
      inert = (node->record.flags & node_flag::kInert) != 0 ||
              (p.inherited && held.modal_entries.count(p.node) == 0);
    }
    if (!inert) {
      descend = visit(p.node, *node);
    } else {
      // Beneath an inert node only a modal entry's node can end the inheritance, so without such
      // entries the subtree is dropped.
      descend = !held.modal_entries.empty();
    }
    if (!descend) continue;
    // Pushed last to first, so the first child is popped next: for children 4 and 5 the whole
    // subtree of 4 comes before 5.
    for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
      stack.push_back({*c, inert});
  }
}

// An unknown name gives `kSceneRoleCount`, which matches no role below the count.
constexpr std::uint32_t role_code(std::string_view name) {
  for (std::uint32_t r = 0; r < kSceneRoleCount; ++r)
    if (scene_role_name(r) == name) return r;
  return kSceneRoleCount;
}

// The roles whose accessible name is gathered from their content.
constexpr std::string_view kContentNamedRoles[] = {
    "text",          "heading",  "button",  "cell",     "checkbox",
    "columnheader",  "gridcell", "link",    "menuitem", "menuitemcheckbox",
    "menuitemradio", "option",   "radio",   "row",      "rowheader",
    "switch",        "tab",      "tooltip", "treeitem"};
static_assert(std::size(kContentNamedRoles) == 19);

bool takes_name_from_content(std::uint32_t role) {
  for (std::string_view name : kContentNamedRoles) {
    if (role_code(name) == role) return true;
  }
  return false;
}

}  // namespace

const SideRow* side_row(const HeldScene& held, std::uint32_t table, std::uint64_t key) {
  // `table` subtracts the first id and indexes without a check, so table 0 would wrap to a huge
  // index.
  if (table < kFirstSideTable || table > kLastSideTable) return nullptr;
  const auto& rows = held.side_tables.table(table);
  auto at = rows.find(key);
  return at == rows.end() ? nullptr : &at->second;
}

std::optional<std::uint32_t> snapshot_parent(const HeldScene& held, std::uint32_t node) {
  auto at = held.parents.find(node);
  if (at == held.parents.end()) return std::nullopt;
  return at->second;
}

// The exemption lifts only the `Covered` row of one node; membership in an inactive entry still
// covers it.
bool node_covered(const HeldScene& held, std::uint32_t n, bool exemption, std::uint32_t exempt) {
  if (!(exemption && n == exempt) && !held.side_tables.table(side::kCovered).empty()) {
    const SideRow* row = side_row(held, side::kCovered, n);
    if (row != nullptr && field<std::uint32_t>(*row, 4) != 0) return true;
  }
  return held.inactive_entries.count(n) != 0;
}

bool inert_walk(const HeldScene& held, std::uint32_t n, bool flag, bool covering, bool exemption,
                std::uint32_t exempt) {
  // A node the scene does not hold can still be covered as a node of an
  // inactive entry; it has no parent to walk on to. The step bound only
  // guards against a parent cycle, which the tree check refuses.
  std::optional<std::uint32_t> m = n;
  for (std::size_t step = 0; m && step <= held.nodes.size(); ++step) {
    if (!(covering || flag)) return false;
    if (covering && node_covered(held, *m, exemption, exempt)) return true;
    if (flag) {
      const HeldNode* node = held_node(held, *m);
      if (node != nullptr && (node->record.flags & node_flag::kInert) != 0) return true;
      // Tested after the node's own flag, so a flagged modal node is still inert. For a chain 7,
      // 5, 2 with 5 modal and 2 flagged, the flag check is dropped at 5 and does not reach 2,
      // while covering, if asked for, is still tested on 2.
      if (held.modal_entries.count(*m) != 0) flag = false;
    }
    m = snapshot_parent(held, *m);
  }
  return false;
}

bool covered_by_ancestors(const HeldScene& held, std::uint32_t n) {
  return inert_walk(held, n, false, covering_checked(held), false, 0);
}

// Leaves covering out because `window_title_node` judges covers itself, with an exception for
// chrome.
bool inert_by_flag(const HeldScene& held, std::uint32_t n) {
  return inert_walk(held, n, held.flag17_count != 0, false, false, 0);
}

std::vector<std::uint32_t> list_subtree(const HeldScene& held, std::uint32_t node,
                                        bool skip_inert) {
  std::vector<std::uint32_t> out;
  walk_subtree(held, node, skip_inert, [&](std::uint32_t n, const HeldNode&) {
    out.push_back(n);
    return true;
  });
  return out;
}

std::vector<std::uint32_t> all_nodes(const HeldScene& held) {
  std::vector<std::uint32_t> out;
  out.reserve(held.nodes.size());
  for (std::uint32_t root : held.roots) {
    const auto subtree = list_subtree(held, root, false);
    out.insert(out.end(), subtree.begin(), subtree.end());
  }
  return out;
}

std::vector<std::uint32_t> key_view_order(const HeldScene& held) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t root : held.roots) {
    const auto subtree = list_subtree(held, root, true);
    out.insert(out.end(), subtree.begin(), subtree.end());
  }
  return out;
}

bool snapshot_inert(const HeldScene& held, std::uint32_t node) {
  return inert_walk(held, node, held.flag17_count != 0, covering_checked(held), false, 0);
}

bool snapshot_accepts_target(const HeldScene& held, std::uint64_t revision, std::uint32_t node,
                             std::uint32_t generation) {
  // An older stamp is accepted as long as the generation still matches: at held revision 12, stamp
  // 9 goes on and 13 is refused.
  if (revision > held.header.revision) return false;
  const HeldNode* n = held_node(held, node);
  if (n == nullptr || n->record.generation != generation) return false;
  const std::uint32_t flags = n->record.flags;
  if (const SideRow* effect = side_row(held, side::kEffect, node);
      effect != nullptr && field<std::uint32_t>(*effect, 8) == 0)
    return false;
  const bool flag = held.flag17_count != 0;
  const bool covering = covering_checked(held);
  if (inert_walk(held, node, flag, covering, false, 0)) {
    // An inert node may still take a target as an item of a bar that sits
    // above what covers it.
    std::uint32_t exempt = 0;
    // The tab bar is tried first. A tab item whose bar has no row falls through to the chrome item
    // test.
    const SideRow* tab_item = side_row(held, side::kTabBarItem, node);
    const SideRow* tab_bar =
        tab_item ? side_row(held, side::kTabBar, field<std::uint32_t>(*tab_item, 4)) : nullptr;
    if (tab_bar != nullptr) {
      if (!held.modal_entries.empty() || field<std::uint32_t>(*tab_bar, 12) != 0 ||
          (field<std::uint32_t>(*tab_item, 12) & 0x2) != 0)
        return false;
      exempt = field<std::uint32_t>(*tab_item, 4);
    } else {
      const SideRow* item = side_row(held, side::kChromeItem, node);
      if (item == nullptr) return false;
      const SideRow* chrome = side_row(held, side::kChrome, field<std::uint32_t>(*item, 4));
      if (chrome == nullptr || field<std::uint32_t>(*chrome, 4) == 2 ||
          field<std::uint32_t>(*chrome, 20) != field<std::uint32_t>(*item, 8) ||
          (field<std::uint32_t>(*item, 16) & 0x2) != 0)
        return false;
      // With modal entries present, the chrome's own node must be one of theirs.
      if (!held.modal_entries.empty() &&
          held.modal_entries.count(field<std::uint32_t>(*item, 4)) == 0)
        return false;
      exempt = field<std::uint32_t>(*chrome, 20);
    }
    // This second walk ignores the `Covered` row of the one exempt node only. An inert flag, an
    // inactive entry or another cover on the chain still refuses the target.
    if (inert_walk(held, node, flag, covering, true, exempt)) return false;
  }
  return (flags & node_flag::kRefusesTargets) == 0 && (flags & node_flag::kTarget) != 0;
}

std::optional<std::uint32_t> node_role(const HeldScene& held, std::uint32_t node) {
  const HeldNode* n = held_node(held, node);
  if (n == nullptr) return std::nullopt;
  if (const SideRow* authored = side_row(held, side::kAuthored, node)) {
    const auto r = field<std::uint32_t>(*authored, 4);
    // An authored role beyond the role table is ignored, and the node's kind decides.
    if (r < kSceneRoleCount) return r;
  }
  switch (n->record.kind) {
    case kind::kText:
      return role::kText;
    case kind::kPressable:
    case kind::kButton:
      return role::kButton;
    case kind::kField:
      return role::kTextbox;
    case kind::kImage:
    case kind::kSvg:
      return role::kImage;
    case kind::kCheckbox:
      return role::kCheckbox;
    case kind::kSwitch:
      return role::kSwitch;
    case kind::kRadio:
      return role::kRadio;
    case kind::kSelect:
      return role::kCombobox;
    case kind::kRange:
      return role::kSlider;
    case kind::kProgress:
      return role::kProgressbar;
    default:
      // A kind within the table but without a case answers role 0; only a kind past the table has
      // none.
      if (n->record.kind < kSceneNodeKindCount) return 0u;
      return std::nullopt;
  }
}

std::optional<std::string> accessible_name(const HeldScene& held, std::uint32_t node) {
  // A label row wins even when its text is empty. Further down, a role that does not gather from
  // content gives an empty name, not none.
  if (const SideRow* label = side_row(held, side::kLabel, node)) return label->text;
  const auto r = node_role(held, node);
  if (held_node(held, node) == nullptr) return std::nullopt;
  if (!r || !takes_name_from_content(*r)) return std::string();
  std::string name;
  bool after_text = false;
  walk_subtree(held, node, true, [&](std::uint32_t m, const HeldNode& held_m) {
    if (m != node) {
      const SideRow* authored = side_row(held, side::kAuthored, m);
      // The 0x10 bit drops a descendant with its whole subtree; it is not tested on the node being
      // named.
      if (authored != nullptr && (field<std::uint32_t>(*authored, 8) & 0x10) != 0) return false;
    }
    const bool is_text = held_m.record.kind == kind::kText;
    bool joined = false;
    // Text that directly follows text is glued on without a space when its parent is a text node:
    // a text node "Pay" with a text child "now" gives "Paynow", while the same two as children of
    // a button give "Pay now".
    if (is_text && after_text) {
      const auto parent = snapshot_parent(held, m);
      const HeldNode* p = parent ? held_node(held, *parent) : nullptr;
      joined = p != nullptr && p->record.kind == kind::kText;
    }
    after_text = joined;
    const SideRow* label = side_row(held, side::kLabel, m);
    const SideRow* text = label ? label : side_row(held, side::kText, m);
    if (text == nullptr) return true;
    if (!text->text.empty()) {
      if (!joined && !name.empty()) name.push_back(' ');
      name.append(text->text);
      after_text = is_text;
    }
    // A label stands for everything beneath it, so the walk does not go below a labelled node.
    return label == nullptr;
  });
  return name;
}

std::vector<TelsoSceneEntry> snapshot_entries(const HeldScene& held) {
  std::vector<TelsoSceneEntry> out;
  const auto& rows = held.side_tables.table(side::kEntry);
  out.reserve(rows.size());
  for (const auto& [visit, row] : rows) {
    TelsoSceneEntry e{};
    // A record shorter than the struct leaves the remaining fields zero, and a longer one is cut
    // to fit.
    std::memcpy(&e, row.record.data(), std::min(sizeof e, row.record.size()));
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(), [](const TelsoSceneEntry& a, const TelsoSceneEntry& b) {
    // The top bit is masked for the comparison only: an order of 0x80000002 sorts between 1 and 3,
    // and the returned entry keeps the bit.
    const std::uint32_t oa = a.order & 0x7fffffff, ob = b.order & 0x7fffffff;
    if (oa != ob) return oa < ob;
    return a.visit < b.visit;
  });
  return out;
}

// Picks the deepest eligible title. Each titled node is climbed to its root, counting links, and
// an inactive entry or a cover that is not excepted rules it out on the way. Titles at depths 2, 3
// and 3 leave the last two, and of these the one later in `all` wins.
std::optional<std::uint32_t> window_title_node(const HeldScene& held,
                                               const std::vector<std::uint32_t>& all) {
  const bool covered_rows = !held.side_tables.table(side::kCovered).empty();
  std::vector<std::uint32_t> kept;
  std::size_t kept_depth = 0;
  for (const auto& [key, row] : held.side_tables.table(side::kDocumentTitle)) {
    const auto n = static_cast<std::uint32_t>(key);
    if (inert_by_flag(held, n)) continue;
    std::uint32_t m = n;
    std::size_t depth = 0;
    bool candidate = true;
    for (std::size_t step = 0;; ++step) {
      if (step > held.nodes.size() || held.inactive_entries.count(m) != 0) {
        candidate = false;
        break;
      }
      const auto parent = snapshot_parent(held, m);
      const SideRow* covered = covered_rows ? side_row(held, side::kCovered, m) : nullptr;
      if (covered != nullptr && field<std::uint32_t>(*covered, 4) != 0) {
        // Only a chrome bar's own content may sit under its cover.
        const SideRow* chrome = parent ? side_row(held, side::kChrome, *parent) : nullptr;
        if (chrome == nullptr || field<std::uint32_t>(*chrome, 20) != m ||
            field<std::uint32_t>(*chrome, 4) != 0) {
          candidate = false;
          break;
        }
      }
      if (!parent) break;
      m = *parent;
      ++depth;
    }
    if (!candidate) continue;
    if (kept.empty() || depth > kept_depth) {
      kept.assign(1, n);
      kept_depth = depth;
    } else if (depth == kept_depth) {
      kept.push_back(n);
    }
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() == 1) return kept.front();
  std::optional<std::uint32_t> last;
  for (std::uint32_t n : all)
    if (std::find(kept.begin(), kept.end(), n) != kept.end()) last = n;
  // When `all` lists none of the tied nodes, the highest key wins, since the rows were walked in
  // ascending key order.
  return last ? last : std::optional<std::uint32_t>(kept.back());
}

ScrollExtent scroll_extent(const HeldScene& held, std::uint32_t node) {
  const HeldNode* n = held_node(held, node);
  if (n == nullptr) return {};
  float row_width = 0, row_height = 0;
  if (const SideRow* row = side_row(held, side::kScrollExtent, node)) {
    row_width = field<float>(*row, 4);
    row_height = field<float>(*row, 8);
    // With both sizes given by the row, the children are not measured and the answer is 0.
    if (row_width > 0 && row_height > 0) return {row_width, row_height, 0};
  }
  // The box starts at the node's origin and only grows. Children spanning -10 to 40 and 80 to 120
  // give left -10, right 120 and width 130.
  float left = 0, top = 0, right = 0, bottom = 0;
  struct Pending {
    const HeldNode* node;
    float x, y;
  };
  std::vector<Pending> stack{{n, 0, 0}};
  std::size_t budget = held.nodes.size();
  while (!stack.empty() && budget > 0) {
    const Pending p = stack.back();
    stack.pop_back();
    for (std::uint32_t c : p.node->children) {
      const HeldNode* child = held_node(held, c);
      if (child == nullptr || budget == 0) continue;
      --budget;
      const SideRow* dialog = side_row(held, side::kDialog, c);
      if (dialog != nullptr && field<std::uint32_t>(*dialog, 8) != 0) continue;
      const TelsoSceneNode& r = child->record;
      const float x = p.x + r.x, y = p.y + r.y;
      // A position or size that is not finite is left out on its own axis only.
      if (std::isfinite(x) && std::isfinite(x + r.width)) {
        left = std::min(left, x);
        right = std::max(right, x + r.width);
      }
      if (std::isfinite(y) && std::isfinite(y + r.height)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + r.height);
      }
      // The flagged child's own box has been counted above; only what lies beneath it is left out.
      if ((r.flags & node_flag::kNoExtent) == 0) stack.push_back({child, x, y});
    }
  }
  // A single positive size from the row replaces just that axis, while the answer stays the
  // measured height.
  const float content_width = right - left, content_height = bottom - top;
  return {row_width > 0 ? row_width : content_width, row_height > 0 ? row_height : content_height,
          content_height};
}

std::string presentation_refusal_text(std::uint32_t host, std::uint32_t node,
                                      std::optional<std::string_view> name) {
  const std::string_view shown = name ? *name : "a value outside the scene's table";
  return std::string(nth_word(kSceneHostNames, host)) + " does not present " + std::string(shown) +
         " (node " + std::to_string(node) + "); see scene/tables/scene.json";
}

}  // namespace telso
