// apply_revision: the receiver's half of the revision protocol. A revision is
// checked against the held scene as a whole (identity and order, removals,
// records, generations, tree, rows, entries) and only then merged, so a
// refused revision leaves the held scene exactly as it was.
#pragma once

#include <string>

#include "scene/held_scene.h"
#include "scene/revision.h"
#include "support/result.h"

namespace telso {

// Success, or the refusal's text. The revision is only read.
support::Status<std::string> apply_revision(HeldScene& held, const Revision& revision);

}  // namespace telso
