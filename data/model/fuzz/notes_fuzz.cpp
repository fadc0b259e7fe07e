// Meeting notes come from agent programs and from edited files: any bytes
// must read as tasks, and giving a task an owner must touch only its line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/model/action_item.h"
#include "data/model/meeting.h"
#include "data/model/meeting_text.h"
#include "data/model/participants.h"
#include "data/model/text_lines.h"
#include "data/model/vocab_correction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sonvale::Meeting m;
  m.title = "Fuzz";
  m.summary = std::string(bytes);
  const std::size_t parts = sonvale::split_line_feeds(bytes).size();

  std::vector<sonvale::ActionItem> items = sonvale::action_items(m);
  if (sonvale::open_task_count(m) > items.size()) std::abort();
  for (const sonvale::ActionItem& item : items) {
    sonvale::Meeting assigned = m;
    sonvale::assign_task(assigned, item.line, "Zoë");
    std::vector<std::string_view> before = sonvale::split_line_feeds(*m.summary);
    std::vector<std::string_view> after = sonvale::split_line_feeds(*assigned.summary);
    if (after.size() != parts) std::abort();
    for (std::size_t i = 0; i < parts; ++i) {
      if (i != item.line && before[i] != after[i]) std::abort();
    }
  }
  sonvale::add_task_owners_to_participants(m);
  (void)sonvale::markdown(m);

  // The first line as corrections of the rest: "wrong" and "right" halves.
  std::vector<std::string> lines = sonvale::collect_lines(bytes);
  if (!lines.empty()) {
    std::string_view first = lines.front();
    std::size_t half = first.size() / 2;
    std::vector<sonvale::VocabCorrection> corrections = {
        {std::string(first.substr(0, half)), std::string(first.substr(half))}};
    (void)sonvale::apply_vocab_corrections(bytes, corrections);
  }
  return 0;
}
