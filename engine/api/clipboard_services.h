// ClipboardServices: the clipboard package's parts the clipboard exports
// stand on: its PNG and HTML sanitisers, and the binding of a session to a
// private module door that admits the package's calls. The program that links
// the engine installs the real ones; tests install fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/api/telso_clipboard.h"
#include "support/result.h"

namespace telso {

class ClipboardSanitizer {
 public:
  virtual ~ClipboardSanitizer() = default;
  // The sanitised bytes, or the failure status (never OK). Both are pure and
  // may be called from any thread.
  virtual support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_png(
      std::span<const std::uint8_t> bytes) const = 0;
  virtual support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
      std::span<const std::uint8_t> bytes) const = 0;
};

// What a door answers a call.
struct DoorAdmission {
  enum class Kind { Admitted, Deferred, Refused };
  Kind kind = Kind::Refused;
  std::uint64_t request_id = 0;  // the call's id unless refused
};

// The bit of a door call's flag word that marks a call made while the
// session is in the foreground; clipboard writes never carry the
// user-activation flag.
inline constexpr std::uint32_t kForegroundCallFlag = 0x100;

// The door of one bound session, holding the clipboard package only. Used
// from one thread at a time.
class ClipboardDoor {
 public:
  virtual ~ClipboardDoor() = default;
  // Asks to admit one `writeText` call with {text} as its arguments (the door
  // keeps its own copy); the foreground flag travels in the call's flag word.
  virtual DoorAdmission admit_write_text(std::string_view text, bool foreground) = 0;
  // The reply step for a call: the unit result when `ok`, else the error
  // code "PASTEBOARD_WRITE_FAILED". Duplicate, cancelled and unknown ids
  // change nothing.
  virtual void reply(std::uint64_t request_id, bool ok) = 0;
  // Marks the session destroyed: pending calls are cancelled and every lease
  // and binding of the session released.
  virtual void destroy_session() = 0;
};

// Binds the clipboard package into a new door for one session; none when the
// binding fails.
using ClipboardBinder = std::function<std::unique_ptr<ClipboardDoor>(
    std::uint64_t session, std::uint64_t generation, bool grant_write)>;

struct ClipboardServices {
  std::shared_ptr<const ClipboardSanitizer> sanitizer;
  ClipboardBinder bind;
};

inline constexpr const char* kNoClipboardSanitizer =
    "clipboard sanitizer installed before the sanitising exports are used";

// Replaces the process-wide services (thread-safe).
void install_clipboard_services(ClipboardServices services);
ClipboardServices clipboard_services();

}  // namespace telso
