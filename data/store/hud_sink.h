// HudSink: the receiver, on the main thread, of the HUD records the store
// posts (the overlay and pill runtime on macOS).
#pragma once

#include "data/store/hud_state.h"

namespace sonvale {

class HudSink {
 public:
  virtual ~HudSink() = default;
  // Takes the panel placement, then (from the same publication) the state.
  virtual void place_panel(const HudPanel& panel) = 0;
  virtual void apply_state(HudState state) = 0;
};

// The sink that posted records reach when they run; none drops them.
// Returns the sink it replaces.
HudSink* set_hud_sink(HudSink* sink);
HudSink* hud_sink();

}  // namespace sonvale
