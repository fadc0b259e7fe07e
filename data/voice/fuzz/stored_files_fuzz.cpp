// Any bytes read as the history, suggestions, candidate lessons or folder
// list end in a record or an error; each accepted record writes back to
// text that reads back and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/model/folder_list.h"
#include "data/model/history_entry.h"
#include "data/model/suggestions.h"
#include "data/voice/stored_candidate.h"

namespace {

template <typename Read, typename Write>
void round_trip(std::string_view bytes, Read read, Write write) {
  auto value = read(bytes);
  if (!value.ok()) return;
  auto written = write(*value);
  if (!written.ok()) std::abort();
  // The written text is a fixed point: read again, it writes the same bytes
  // (the dismissed words are sorted on writing, so records may differ).
  auto again = read(*written);
  if (!again.ok()) std::abort();
  auto rewritten = write(*again);
  if (!rewritten.ok() || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip(bytes, sonvale::read_history, sonvale::write_history);
  round_trip(bytes, sonvale::read_suggestions, sonvale::write_suggestions);
  round_trip(bytes, sonvale::read_candidates, sonvale::write_candidates);
  auto folders = sonvale::read_folder_list(bytes);
  if (folders.ok()) {
    auto again = sonvale::read_folder_list(sonvale::write_folder_list(*folders));
    if (!again.ok() || *again != *folders) std::abort();
  }
  return 0;
}
