// FakeClipboardSanitizer (scripted refusals, else the input back) and
// FakeClipboardDoor (the door's grant, foreground and one-lease rules for
// writeText, with every admission and reply kept in a shared log).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/api/clipboard_services.h"

namespace telso::fakes {

class FakeClipboardSanitizer final : public ClipboardSanitizer {
 public:
  // When set, every call answers this status.
  std::optional<TelsoClipboardStatus> refusal;
  // When set, every successful call answers these bytes instead of its input.
  std::optional<std::vector<std::uint8_t>> output;
  mutable std::vector<std::string> calls;  // "png <length>" or "html <length>"

  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_png(
      std::span<const std::uint8_t> bytes) const override;
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
      std::span<const std::uint8_t> bytes) const override;

 private:
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> answer(
      const char* which, std::span<const std::uint8_t> bytes) const;
};

// What every door bound through one binder did.
struct FakeClipboardLog {
  bool refuse_binding = false;
  std::vector<std::string> bindings;     // "session generation grant"
  std::vector<std::string> admitted;     // the texts of admitted calls
  std::vector<std::string> replies;      // "id unit" or "id PASTEBOARD_WRITE_FAILED"
  std::vector<std::uint64_t> destroyed;  // sessions marked destroyed
  std::vector<std::uint64_t> cancelled;  // ids cancelled at destruction
};

class FakeClipboardDoor final : public ClipboardDoor {
 public:
  FakeClipboardDoor(std::shared_ptr<FakeClipboardLog> log, std::uint64_t session, bool grant);

  DoorAdmission admit_write_text(std::string_view text, bool foreground) override;

  void reply(std::uint64_t id, bool ok) override;

  void destroy_session() override;

 private:
  std::shared_ptr<FakeClipboardLog> log_;
  std::uint64_t session_;
  bool grant_;
  bool destroyed_ = false;
  std::uint64_t next_id_ = 1;
  std::optional<std::uint64_t> lease_holder_;
  std::set<std::uint64_t> waiting_;
  std::set<std::uint64_t> resolved_;
};

ClipboardBinder fake_clipboard_binder(std::shared_ptr<FakeClipboardLog> log);

}  // namespace telso::fakes
