// The clipboard package's sanitisers behind the clipboard exports' interface,
// for the program that links the engine to install.
#pragma once

#include <memory>

#include "engine/api/clipboard_services.h"

namespace telso::clipboard {

std::shared_ptr<const ClipboardSanitizer> package_sanitizer();

}  // namespace telso::clipboard
