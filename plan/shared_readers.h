// Shared readers of a validated plan: node predicates, value predicates of
// the property checks, plan feature tests, refused-start codes and node order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/core_status.h"
#include "plan/node_readers.h"
#include "plan/plan.h"
#include "plan/value.h"

namespace telso {

bool is_button_node(const Plan& plan, const NodeRow& row);
bool is_dialog_node(const Plan& plan, const NodeRow& row);
// A Pressable without a text literal href.
bool node_lacks_href(const Plan& plan, const NodeRow& row);

// "visible", "hidden" or "auto" (navigationGrabber).
bool is_grabber_keyword(std::string_view text);
// A navigationDetent list: increasing detents of one unit.
bool is_detent_list(std::string_view text);
bool is_not_alertdialog(const Value& value);
bool test_value_text(const std::function<bool(std::string_view)>& predicate, const Value& value);

bool plan_samples_keyboard_geometry(const Plan& plan);
bool plan_uses_data(const Plan& plan, const std::set<std::string, std::less<>>& capability_keys);
bool plan_has_navigation_back(const Plan& plan);
// `route` is 1-based; 0 means none.
bool route_has_fit_content_detent(const Plan& plan, uint32_t route);
// Sets `flag` when the body holds LoadIndex; a decoding error leaves it.
void body_has_load_index(const Plan& plan, bool& flag, CodeRange body);
// 0x000F00FF for a literal body, 0x000F0007 otherwise.
uint32_t body_slice_literal(const std::vector<uint8_t>& code, uint32_t offset, uint32_t length);
bool node_has_flagged_style(const Plan& plan, uint32_t node, uint16_t style);

enum class DoorRefusal : uint8_t {
  Busy = 0,
  Suspended = 1,
  InvalidIdentity = 2,
  WrongClass = 3,
  WrongSequence = 4,
};
std::string_view door_refusal_name(DoorRefusal refusal);

// The error of a refused core start.
struct CoreBootError {
  enum class Tag : uint8_t { Door = 0, ResourceExhausted = 1, Refused = 2, InvalidPlan = 3 };
  Tag tag = Tag::ResourceExhausted;
  DoorRefusal door = DoorRefusal::Busy;     // Door
  CoreStatus status = CoreStatus::Success;  // Refused (a Fault) and InvalidPlan

  static CoreBootError door_refused(DoorRefusal r) { return {Tag::Door, r, CoreStatus::Success}; }
  static CoreBootError exhausted() { return {}; }
  static CoreBootError fault(CoreStatus s) { return {Tag::Refused, DoorRefusal::Busy, s}; }
  static CoreBootError invalid_plan(CoreStatus s) {
    return {Tag::InvalidPlan, DoorRefusal::Busy, s};
  }
};
// "Door(Busy)", "ResourceExhausted", "Refused(Fault(DivByZero))", "InvalidPlan(StaleSlot)".
std::string core_boot_error_text(const CoreBootError& error);
// The layout refusal code of a refused layout, else "core boot refused: " and the text.
std::string core_refusal_code(const CoreBootError& error);

// The plan's nodes in tree order, with the place of a list window.
struct NodeWindow {
  uint32_t node = 0;
  uint32_t low = 0;
  uint32_t high = 0;
};
struct NodeOrder {
  std::vector<uint32_t> nodes;
  bool window_placed = false;
  uint32_t window_node = 0;
  size_t window_place = 0;
};
using NodeWindowSource = std::function<std::optional<NodeWindow>(const Plan&)>;
NodeOrder plan_node_order(const Plan& plan, const NodeWindowSource* filter_source);

}  // namespace telso
