// Any bytes read as a voice-action file end in an action or an error; an
// accepted action writes back (pretty and sorted, or compact) to text that
// reads as the same action, and checking, describing and matching it never
// fail. The bytes are also tried as a key chord and as an utterance.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/voice/action_library.h"
#include "data/voice/keystroke.h"
#include "data/voice/voice_action.h"

namespace {

void check(bool fact) {
  if (!fact) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)sonvale::Keystroke::parse(bytes);
  (void)sonvale::Phrase::placeholders(bytes);
  const std::string normalized = sonvale::Phrase::normalize(bytes);
  check(normalized.find("  ") == std::string::npos);
  check(normalized.empty() || (normalized.front() != ' ' && normalized.back() != ' '));

  auto action = sonvale::read_voice_action(bytes);
  if (!action.ok()) {
    (void)sonvale::describe_action_json_error(action.error());
    return 0;
  }
  auto pretty = sonvale::ActionLibrary::encode_pretty(*action);
  check(pretty.ok());
  auto again = sonvale::read_voice_action(*pretty);
  check(again.ok() && *again == *action);
  auto compact = sonvale::read_voice_action(sonvale::voice_action_to_json(*action).dump());
  check(compact.ok() && *compact == *action);

  (void)action->problems();
  for (const sonvale::ActionStep& step : action->steps) (void)step.describe();
  (void)action->match_utterance(bytes);
  for (const std::string& phrase : action->say) (void)action->match_utterance(phrase);
  (void)sonvale::ActionLibrary::slug_for_name(action->name);
  (void)sonvale::ActionLibrary::collisions(*action, {{"x.json", *action, {}}});
  return 0;
}
