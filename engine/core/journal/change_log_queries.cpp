/*
 * Replays a turn's log in order over facts from the start-of-turn tree. The dialog query keeps a
 * name map and three membership sets keyed by index and generation together, so a node at a reused
 * index does not inherit what an older node there had. The refresh query stops at its first hit,
 * and the background query walks from the back so that the newest record wins.
 */
#include "engine/core/journal/change_log_queries.h"

#include <map>
#include <set>
#include <string>

namespace telso {
namespace {

using NodeKey = std::pair<std::uint32_t, std::uint32_t>;  // index, then generation

NodeKey key_of(CoreId id) {
  return {id.index, id.generation};
}

void set_member(std::set<NodeKey>& set, NodeKey node, bool member) {
  if (member) {
    set.insert(node);
  } else {
    set.erase(node);
  }
}

}  // namespace

bool collect_dialog_nodes(std::span<const DialogNodeFacts> start,
                          std::span<const ChangeLogEntry> log, std::string_view name) {
  namespace a = change_attribute;
  std::map<NodeKey, std::string> names;
  std::set<NodeKey> dialogs, alerts, flagged;
  for (const DialogNodeFacts& n : start) {
    const NodeKey k = key_of(n.node);
    if (n.name) names[k] = std::string(*n.name);
    if (n.role == "dialog") dialogs.insert(k);
    if (n.alert == "alertdialog") alerts.insert(k);
    if (n.flagged) flagged.insert(k);
  }
  for (const ChangeLogEntry& e : log) {
    const NodeKey k = key_of(e.node);
    if (e.kind == 2) {
      // A cleared attribute has no text, so the comparison is false and the node leaves the set.
      if (e.attribute == a::kRole) set_member(dialogs, k, e.text == "dialog");
      if (e.attribute == a::kAlertRole) set_member(alerts, k, e.text == "alertdialog");
      if (e.attribute == a::kName) {
        if (e.text) {
          names[k] = std::string(*e.text);
        } else {
          names.erase(k);
        }
      }
    } else if (e.kind == 7 && e.property && e.property->number == a::kFlaggedProperty) {
      set_member(flagged, k, e.property->value);
    } else if (e.kind == 11) {
      names.erase(k);
      dialogs.erase(k);
      alerts.erase(k);
      flagged.erase(k);
    }
  }
  // Several nodes can share a name, so a match that is no dialog target does not end the scan.
  // Being flagged is not enough without the alert role.
  for (const auto& [node, node_name] : names) {
    if (node_name != name) continue;
    if (dialogs.count(node) || (flagged.count(node) && alerts.count(node))) return true;
  }
  return false;
}

bool change_log_needs_refresh(std::span<const ChangeLogEntry> log) {
  for (const ChangeLogEntry& e : log) {
    if (e.kind == 11) return true;
    if (e.kind == 2 && e.attribute == change_attribute::kRefresh) return true;
    if (e.kind == 7 && e.property && e.property->number == change_attribute::kRefreshProperty)
      return true;
  }
  return false;
}

std::uint8_t latest_attribute_is_transparent(std::span<const ChangeLogEntry> log, CoreId node) {
  for (auto it = log.rbegin(); it != log.rend(); ++it) {
    if (it->kind != 2 || it->attribute != change_attribute::kBackground ||
        key_of(it->node) != key_of(node)) {
      continue;
    }
    // A background that was cleared has no text and answers 0, not 2.
    return it->text == "transparent" ? 1 : 0;
  }
  return 2;
}

}  // namespace telso
