// The general pasteboard, as far as the application writes plain text to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Clears the pasteboard and puts the text on it as plain UTF-8 text.
  virtual void set_string(std::string_view text) = 0;
  virtual std::optional<std::string> string() const = 0;
  // Moves on every change, so a writer can tell whether someone else wrote.
  virtual std::uint64_t change_count() const = 0;
  // Like set_string, with the marker by which clipboard managers skip a
  // temporary entry ("org.nspasteboard.TransientType").
  virtual void set_transient_string(std::string_view text) = 0;
  virtual bool transient() const = 0;
  // Empties the pasteboard.
  virtual void clear() = 0;
};

// This machine has no system pasteboard: the process keeps one of its own,
// which the application's own readers see.
Pasteboard& system_pasteboard();

// The pasteboard every call below goes to: the system's unless a test put
// another in place. Returns the one it replaces; nullptr restores the system's.
Pasteboard* set_pasteboard(Pasteboard* pasteboard);

// The pasteboard in place.
Pasteboard& current_pasteboard();

// Does nothing in automation mode (TELSO_AGENT set).
void pasteboard_set_string(std::string_view text);

}  // namespace platform
