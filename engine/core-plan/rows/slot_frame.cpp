/*
 * Builds a frame from a template: the slot count is checked before storage is reserved, the slots
 * start without values, the body is shared with the template, and the scope and record are moved
 * in from the arguments.
 */
#include "engine/core-plan/rows/slot_frame.h"

#include <utility>

#include "support/check.h"

namespace telso {

SlotFrame new_slot_frame(const FrameTemplate& frame_template, std::uint32_t frame_id,
                         std::optional<SharedScopeParts> scope_record, Rc<Scope> enclosing) {
  support::expect(frame_template.slot_count <= kMaxFrameSlots, "capacity overflow");
  SlotFrame frame;
  // Length and capacity both the template's count: a frame never grows.
  frame.slots.reserve(frame_template.slot_count);
  frame.slots.resize(frame_template.slot_count);
  frame.body = frame_template.body;
  frame.enclosing = std::move(enclosing);
  frame.scope_record = std::move(scope_record);
  frame.id = frame_id;
  frame.word = frame_template.word;
  return frame;
}

}  // namespace telso
