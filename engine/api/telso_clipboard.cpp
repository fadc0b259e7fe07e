/*
 * Carries clipboard payloads across a C interface: HTML and PNG bytes go through an installed
 * sanitiser, and text writes go through a door bound to a session. Both sanitiser exports share
 * one routine that copies the result into malloc memory, which the caller gives back through the
 * buffer free call. The services sit in one mutex-guarded global and must be installed before a
 * sanitiser runs, since a missing one is fatal. A writer goes through open, begin, finish and
 * close, with one call pending at a time.
 */
#include "engine/api/telso_clipboard.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/api/clipboard_services.h"
#include "engine/api/telso_engine.h"
#include "support/check.h"

// A writer: the door bound to its session and the one call it has pending.
struct TelsoClipboardWriter {
  std::unique_ptr<telso::ClipboardDoor> door;
  std::uint64_t session = 0;
  std::optional<std::uint64_t> pending;
};

namespace telso {
namespace {

std::mutex& services_lock() {
  static std::mutex lock;
  return lock;
}

ClipboardServices& installed() {
  static ClipboardServices services;
  return services;
}

// Indexed by status value, so the order must match the TELSO_CLIPBOARD_ numbers: 5 gives
// BAD_CHUNK_CRC. The bound in telso_clipboard_status_code stops at the last entry, 10, and has to
// move with the table.
constexpr const char* kStatusNames[] = {
    "OK",
    "PAYLOAD_TOO_LARGE",
    "INVALID_PNG_SIGNATURE",
    "TRUNCATED_CHUNK",
    "INVALID_CHUNK_TYPE",
    "BAD_CHUNK_CRC",
    "MISSING_IHDR",
    "MISSING_IEND",
    "UNKNOWN_CRITICAL_CHUNK",
    "INVALID_UTF8",
    "NULL_ARGUMENT",
};

using Filter = support::Result<std::vector<std::uint8_t>, TelsoClipboardStatus> (
    ClipboardSanitizer::*)(std::span<const std::uint8_t>) const;

TelsoClipboardStatus sanitize(Filter filter, const uint8_t* data, uint64_t len,
                              TelsoClipboardBuffer* out) {
  if (out == nullptr) return TELSO_CLIPBOARD_NULL_ARGUMENT;
  *out = {nullptr, 0};
  if (data == nullptr && len > 0) return TELSO_CLIPBOARD_NULL_ARGUMENT;
  const std::shared_ptr<const ClipboardSanitizer> sanitizer = clipboard_services().sanitizer;
  if (!sanitizer) support::fatal(kNoClipboardSanitizer);
  // With length 0 the data pointer is not used at all, as it may be null here.
  const std::span<const std::uint8_t> input =
      len == 0 ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(data, len);
  auto result = ((*sanitizer).*filter)(input);
  if (!result) return result.error();
  const std::vector<std::uint8_t>& bytes = *result;
  // The out record already holds null and 0, so an empty result needs no allocation.
  if (bytes.empty()) return TELSO_CLIPBOARD_OK;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (copy == nullptr) support::fatal("memory for a sanitised clipboard payload");
  std::memcpy(copy, bytes.data(), bytes.size());
  *out = {copy, bytes.size()};
  return TELSO_CLIPBOARD_OK;
}

}  // namespace

void install_clipboard_services(ClipboardServices services) {
  std::lock_guard<std::mutex> hold(services_lock());
  installed() = std::move(services);
}

// Returns a copy made under the lock, so a caller works on its own snapshot while another thread
// installs new services.
ClipboardServices clipboard_services() {
  std::lock_guard<std::mutex> hold(services_lock());
  return installed();
}

}  // namespace telso

extern "C" {

TelsoClipboardStatus telso_clipboard_sanitize_html(const uint8_t* data, uint64_t len,
                                                   TelsoClipboardBuffer* out) {
  return telso::sanitize(&telso::ClipboardSanitizer::sanitize_html, data, len, out);
}

TelsoClipboardStatus telso_clipboard_sanitize_png(const uint8_t* data, uint64_t len,
                                                  TelsoClipboardBuffer* out) {
  return telso::sanitize(&telso::ClipboardSanitizer::sanitize_png, data, len, out);
}

void telso_clipboard_buffer_free(TelsoClipboardBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->data != nullptr && buffer->len != 0) std::free(buffer->data);
  *buffer = {nullptr, 0};
}

const char* telso_clipboard_status_code(TelsoClipboardStatus code) {
  if (code < 0 || code > TELSO_CLIPBOARD_NULL_ARGUMENT) return "UNKNOWN_STATUS";
  return telso::kStatusNames[code];
}

TelsoClipboardWriter* telso_clipboard_writer_open(uint64_t session_id, uint64_t generation,
                                                  uint8_t grant_write) {
  const telso::ClipboardBinder bind = telso::clipboard_services().bind;
  if (!bind) return nullptr;
  std::unique_ptr<telso::ClipboardDoor> door = bind(session_id, generation, grant_write != 0);
  if (!door) return nullptr;
  return new TelsoClipboardWriter{std::move(door), session_id, std::nullopt};
}

int telso_clipboard_writer_begin(TelsoClipboardWriter* writer, const uint8_t* text,
                                 uint64_t text_len, uint8_t foreground, uint64_t* out_request_id) {
  if (writer == nullptr || out_request_id == nullptr || text_len > TELSO_CLIPBOARD_MAX_BYTES)
    return 0;
  auto checked = telso::check_utf8_pair(text, static_cast<size_t>(text_len));
  if (!checked) return 0;
  // Once begin has admitted id 7, further begins return 0 until finish is called with 7. The door
  // is asked only after this test, so it does not see a write refused here.
  if (writer->pending) return 0;
  const telso::DoorAdmission admission = writer->door->admit_write_text(*checked, foreground != 0);
  if (admission.kind != telso::DoorAdmission::Kind::Admitted) return 0;
  writer->pending = admission.request_id;
  *out_request_id = admission.request_id;
  return 1;
}

void telso_clipboard_writer_finish(TelsoClipboardWriter* writer, uint64_t request_id, uint8_t ok) {
  if (writer == nullptr) return;
  writer->door->reply(request_id, ok != 0);
  // A reply for another id reaches the door but leaves the pending call in place; with nothing
  // pending the comparison is false.
  if (writer->pending == request_id) writer->pending.reset();
}

void telso_clipboard_writer_close(TelsoClipboardWriter* writer) {
  if (writer == nullptr) return;
  // The door must end its session while it still exists, as deleting the writer destroys it.
  writer->door->destroy_session();
  delete writer;
}

}  // extern "C"
