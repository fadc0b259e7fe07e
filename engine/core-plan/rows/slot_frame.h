// SlotFrame: the local value slots a list's code runs with at one level of
// a chain of scopes, bound to that level's scope and to the session's scope
// record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core-plan/kept_rows.h"
#include "engine/core-regions/scope.h"
#include "engine/core/rc.h"
#include "engine/core/type_tag.h"
#include "plan/value.h"

namespace telso {

// What every frame made from one template shares: its number of slots, the
// body its code comes from and one word the template's owner gives meaning.
struct FrameTemplate {
  std::uint64_t slot_count = 0;
  std::shared_ptr<const Typed> body;
  std::uint32_t word = 0;
};

struct SlotFrame {
  std::vector<std::optional<Value>> slots;  // exactly the template's count, each empty at first
  std::shared_ptr<const Typed> body;        // the template's
  Rc<Scope> enclosing;
  std::optional<SharedScopeParts> scope_record;
  std::uint32_t id = 0;
  std::uint32_t word = 0;  // the template's
  std::array<std::uint64_t, 3> counters{};
};

// A slot count past this would overflow the frame's slot storage of
// 40-byte slots.
inline constexpr std::uint64_t kMaxFrameSlots = 0x333333333333333;

// A fresh frame of the template's slot count; a count past kMaxFrameSlots
// stops with "capacity overflow".
SlotFrame new_slot_frame(const FrameTemplate& frame_template, std::uint32_t frame_id,
                         std::optional<SharedScopeParts> scope_record, Rc<Scope> enclosing);

}  // namespace telso
