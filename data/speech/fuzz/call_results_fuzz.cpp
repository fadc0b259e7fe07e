// The worker's reply stream as the application reads it, in small reads:
// whatever arrives, the unexpected-stop message comes at most once and
// nothing is handed on after it.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/speech/call_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  int stops = 0;
  bool after_stop = false;
  sonvale::SpeechCallbacks cb;
  cb.on_partial = [&](std::string) { after_stop = after_stop || stops > 0; };
  cb.on_words = [&](std::vector<sonvale::TranscriptSegment>) {
    after_stop = after_stop || stops > 0;
  };
  cb.on_final = [&](std::string, std::optional<std::string> error) {
    if (error == sonvale::call_message::kStoppedUnexpectedly) {
      ++stops;
    } else {
      after_stop = after_stop || stops > 0;
    }
  };
  std::atomic<bool> stopping{false};
  sonvale::read_call_results(
      [&](void* dst, size_t n) -> long {
        size_t take = std::min<size_t>({n, size - at, 13});
        std::memcpy(dst, data + at, take);
        at += take;
        return static_cast<long>(take);
      },
      cb, stopping);
  if (stops > 1 || after_stop) __builtin_trap();
  return 0;
}
