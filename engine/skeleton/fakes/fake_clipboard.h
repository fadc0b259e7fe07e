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
      std::span<const std::uint8_t> bytes) const override {
    return answer("png", bytes);
  }
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> sanitize_html(
      std::span<const std::uint8_t> bytes) const override {
    return answer("html", bytes);
  }

 private:
  support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> answer(
      const char* which, std::span<const std::uint8_t> bytes) const {
    calls.push_back(std::string(which) + " " + std::to_string(bytes.size()));
    if (refusal) return support::Err{*refusal};
    if (output) return *output;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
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
  FakeClipboardDoor(std::shared_ptr<FakeClipboardLog> log, std::uint64_t session, bool grant)
      : log_(std::move(log)), session_(session), grant_(grant) {}

  DoorAdmission admit_write_text(std::string_view text, bool foreground) override {
    if (destroyed_ || !grant_ || !foreground) return {DoorAdmission::Kind::Refused, 0};
    const std::uint64_t id = next_id_++;
    // The call's one lease is on the pasteboard: a second call waits for it.
    if (lease_holder_) {
      waiting_.insert(id);
      return {DoorAdmission::Kind::Deferred, id};
    }
    lease_holder_ = id;
    log_->admitted.emplace_back(text);
    return {DoorAdmission::Kind::Admitted, id};
  }

  void reply(std::uint64_t id, bool ok) override {
    if (resolved_.count(id) != 0 || waiting_.count(id) != 0 || lease_holder_ != id) return;
    log_->replies.push_back(std::to_string(id) + (ok ? " unit" : " PASTEBOARD_WRITE_FAILED"));
    resolved_.insert(id);
    lease_holder_.reset();
  }

  void destroy_session() override {
    destroyed_ = true;
    log_->destroyed.push_back(session_);
    if (lease_holder_) log_->cancelled.push_back(*lease_holder_);
    for (std::uint64_t id : waiting_) log_->cancelled.push_back(id);
    lease_holder_.reset();
    waiting_.clear();
  }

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

inline ClipboardBinder fake_clipboard_binder(std::shared_ptr<FakeClipboardLog> log) {
  return [log](std::uint64_t session, std::uint64_t generation,
               bool grant) -> std::unique_ptr<ClipboardDoor> {
    log->bindings.push_back(std::to_string(session) + " " + std::to_string(generation) + " " +
                            (grant ? "1" : "0"));
    if (log->refuse_binding) return nullptr;
    return std::make_unique<FakeClipboardDoor>(log, session, grant);
  };
}

}  // namespace telso::fakes
