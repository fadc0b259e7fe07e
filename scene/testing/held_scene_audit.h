// Checks for tests and fuzzers that a held scene keeps the invariants every
// accepted revision must leave, and that two held scenes hold the same.
#pragma once

#include <string>

#include "scene/held_scene.h"
#include "support/result.h"

namespace telso {

// One forest whose parent links match its children lists, every side row
// owned by a held node, the entry index and its node sets agreeing with the
// Entry rows, and the flag-17 count right. The first broken one is named.
support::Status<std::string> audit_held_scene(const HeldScene& scene);

// Every field equal, the entry index included.
bool held_scenes_equal(const HeldScene& a, const HeldScene& b);

}  // namespace telso
