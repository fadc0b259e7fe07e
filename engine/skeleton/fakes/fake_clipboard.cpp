/*
 * Scripts the two halves of clipboard access. The sanitizer logs each request and answers a
 * refusal, a fixed output or its input. The door hands out ids under a one-lease rule, and writes
 * what happens to a log shared by the doors of one binder.
 */
#include "engine/skeleton/fakes/fake_clipboard.h"

namespace telso::fakes {

support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus>
FakeClipboardSanitizer::sanitize_png(std::span<const std::uint8_t> bytes) const {
  return answer("png", bytes);
}

support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus>
FakeClipboardSanitizer::sanitize_html(std::span<const std::uint8_t> bytes) const {
  return answer("html", bytes);
}

support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> FakeClipboardSanitizer::answer(
    const char* which, std::span<const std::uint8_t> bytes) const {
  calls.push_back(std::string(which) + " " + std::to_string(bytes.size()));
  // A refusal wins over output when both are set.
  if (refusal) return support::Err{*refusal};
  if (output) return *output;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

FakeClipboardDoor::FakeClipboardDoor(std::shared_ptr<FakeClipboardLog> log, std::uint64_t session,
                                     bool grant)
    : log_(std::move(log)), session_(session), grant_(grant) {}

DoorAdmission FakeClipboardDoor::admit_write_text(std::string_view text, bool foreground) {
  // Id 0 marks a refusal and uses up no number, since real ids start at 1.
  if (destroyed_ || !grant_ || !foreground) return {DoorAdmission::Kind::Refused, 0};
  const std::uint64_t id = next_id_++;
  // The call's one lease is on the pasteboard: a second call waits for it.
  if (lease_holder_) {
    // The text of a deferred call is not logged, and its id leaves waiting_ only in
    // destroy_session.
    waiting_.insert(id);
    return {DoorAdmission::Kind::Deferred, id};
  }
  lease_holder_ = id;
  log_->admitted.emplace_back(text);
  return {DoorAdmission::Kind::Admitted, id};
}

void FakeClipboardDoor::reply(std::uint64_t id, bool ok) {
  // Only the lease holder can be answered. After ids 1 (admitted) and 2 (deferred), a reply to 2
  // is ignored, and so is a second reply to 1.
  if (resolved_.count(id) != 0 || waiting_.count(id) != 0 || lease_holder_ != id) return;
  log_->replies.push_back(std::to_string(id) + (ok ? " unit" : " PASTEBOARD_WRITE_FAILED"));
  resolved_.insert(id);
  lease_holder_.reset();
}

void FakeClipboardDoor::destroy_session() {
  destroyed_ = true;
  log_->destroyed.push_back(session_);
  // The holder is cancelled first, then the waiting ids in ascending order. Clearing the lease
  // makes later replies no-ops.
  if (lease_holder_) log_->cancelled.push_back(*lease_holder_);
  for (std::uint64_t id : waiting_) log_->cancelled.push_back(id);
  lease_holder_.reset();
  waiting_.clear();
}

ClipboardBinder fake_clipboard_binder(std::shared_ptr<FakeClipboardLog> log) {
  return [log](std::uint64_t session, std::uint64_t generation,
               bool grant) -> std::unique_ptr<ClipboardDoor> {
    // Logged even when the binding is refused.
    log->bindings.push_back(std::to_string(session) + " " + std::to_string(generation) + " " +
                            (grant ? "1" : "0"));
    if (log->refuse_binding) return nullptr;
    return std::make_unique<FakeClipboardDoor>(log, session, grant);
  };
}

}  // namespace telso::fakes
