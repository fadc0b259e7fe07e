// Text content of text nodes: while an inline typography record is attached,
// a text mount's layout node holds its text, text style record and
// decoration tag, and a text with attributed runs becomes a parent with one
// child text node per run. Every change of the record's maps inside a turn
// is saved first and put back by a rollback; the layout tree keeps the undo
// of the nodes themselves.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/core-layout/convert/style_conversion.h"
#include "engine/core-layout/leaf/text_measurer_build.h"
#include "engine/core-layout/leaf/text_style_build.h"
#include "engine/core-layout/lib/core_layout_driver.h"
#include "engine/core/style_ir/style_value_kinds.h"
#include "layout/tree/layout_store.h"

namespace telso {

namespace {

constexpr std::uint16_t kEntryDecorationLine = 0x8000 | 62;

bool text_bearing(std::uint32_t kind) {
  return kind == 1 || kind == 4;
}

// The node's own decoration line keyword (0: none) is its tag, as the
// inline lines read it for their decoration flags.
std::uint32_t decoration_tag(const ComputedStyle& style) {
  const StyleValue* v = style_entry(style, kEntryDecorationLine);
  return v && is_kind(*v, StyleKind::Keyword) ? v->payload : 0;
}

// A run child's style: the default one, neither growing nor shrinking past
// what a flex item does by default.
std::shared_ptr<const LayoutStyle> run_child_style() {
  static const std::shared_ptr<const LayoutStyle> style = [] {
    LayoutStyle s;
    s.flex_grow = 0;
    s.flex_shrink = 1;
    return std::make_shared<const LayoutStyle>(std::move(s));
  }();
  return style;
}

}  // namespace

void CoreLayoutDriver::save_inline_maps() {
  if (!in_turn_ || !inline_typography_) return;
  saved_lines_ids_.save(inline_typography_->lines_ids);
  saved_run_children_.save(inline_typography_->run_children);
}

void CoreLayoutDriver::remove_layout_nodes(const std::vector<NodeKey>& nodes) {
  LayoutStore& s = store();
  for (NodeKey child : nodes) {
    if (!s.table.is_live(child)) continue;
    remove_node(s, child);
    while (!finish_removal_step(s)) {
    }
  }
}

CoreStatus CoreLayoutDriver::sync_text_content(CoreId node) {
  const MountRecord* m = find_mount(node);
  if (!inline_typography_ || !m || !text_bearing(m->kind) || m->detached)
    return CoreStatus::Success;
  if (!m->layout || !m->style) return CoreStatus::StaleSlot;
  if (runs_.contains(node) || inline_typography_->run_children.contains(node)) {
    set_run_children(node, *m->layout, m->kind, *m->style, m->text.get());
  } else {
    set_plain_text_node(*m->layout, m->kind, *m->style, m->text.get());
  }
  return CoreStatus::Success;
}

void CoreLayoutDriver::set_plain_text_node(NodeKey layout, std::uint32_t kind,
                                           const ComputedStyle& style, const TextStats* text) {
  if (!inline_typography_ || !text_bearing(kind)) return;
  LayoutStore& s = store();
  if (kind == 4) {
    set_node_tag(s, layout, 0);
    set_node_text(s, layout, std::string());
    return;
  }
  set_node_metrics(s, layout, text_style_build(style, kind));
  set_node_tag(s, layout, decoration_tag(style));
  set_node_text(s, layout, transformed_text(style, text ? std::string_view(text->text) : ""));
}

void CoreLayoutDriver::set_run_children(CoreId node, NodeKey layout, std::uint32_t kind,
                                        const ComputedStyle& style, const TextStats* text) {
  if (!inline_typography_) return;
  save_inline_maps();
  InlineTypography::RunChildren& children = inline_typography_->run_children;
  if (auto previous = children.find(node); previous != children.end()) {
    const std::vector<NodeKey> old = std::move(previous->second);
    children.erase(previous);
    remove_layout_nodes(old);
  }
  const auto runs = runs_.find(node);
  if (runs == runs_.end() || runs->second->empty()) {
    set_plain_text_node(layout, kind, style, text);
    return;
  }
  LayoutStore& s = store();
  const LeafRecord parent = text_style_build(style, kind);
  if (kind == 1) set_node_metrics(s, layout, parent);
  set_node_tag(s, layout, kind == 1 ? decoration_tag(style) : 0);
  set_node_text(s, layout, std::string());
  std::vector<NodeKey> made;
  made.reserve(runs->second->size());
  for (const AttributedRun& run : *runs->second) {
    const NodeKey child = insert_node(s, layout, run_child_style());
    set_node_metrics(s, child, run_metrics(run, parent));
    set_node_text(s, child, transformed_text(style, run.text));
    made.push_back(child);
  }
  children[node] = std::move(made);
}

void CoreLayoutDriver::restyle_text_node(CoreId node, NodeKey layout, std::uint32_t kind,
                                         const ComputedStyle& style) {
  if (!inline_typography_ || !text_bearing(kind)) return;
  LayoutStore& s = store();
  const LeafRecord parent = text_style_build(style, kind);
  set_node_metrics(s, layout, parent);
  set_node_tag(s, layout, kind == 1 ? decoration_tag(style) : 0);
  const auto runs = runs_.find(node);
  const auto children = inline_typography_->run_children.find(node);
  if (runs == runs_.end() || children == inline_typography_->run_children.end()) return;
  const std::size_t n = std::min(runs->second->size(), children->second.size());
  for (std::size_t i = 0; i < n; ++i)
    set_node_metrics(s, children->second[i], run_metrics((*runs->second)[i], parent));
}

void CoreLayoutDriver::remove_run_children(CoreId node) {
  if (!inline_typography_) return;
  InlineTypography::RunChildren& children = inline_typography_->run_children;
  auto found = children.find(node);
  if (found == children.end()) return;
  save_inline_maps();
  const std::vector<NodeKey> old = std::move(found->second);
  children.erase(found);
  remove_layout_nodes(old);
}

}  // namespace telso
