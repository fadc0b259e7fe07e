// Any recognised text resolved as a command against a small library, and read
// as a request to teach a command, ends in an answer without fault; a learned
// command always has a phrase in normal form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/voice/teach.h"
#include "data/voice/utterance.h"

namespace {

void check(bool fact) {
  if (!fact) std::abort();
}

const sonvale::UtteranceContext& context() {
  static const sonvale::UtteranceContext c = [] {
    sonvale::UtteranceContext out;
    out.frontmost_app = "com.example.Editor";
    out.current_url = "https://docs.example.com/a";
    out.installed_apps = {{"notes", "/Applications/Notes.app"}};
    out.menu_items = {{{"File", "Export as PDF…"}, true}, {{}, true}};
    sonvale::VoiceAction search;
    search.name = "Search";
    search.say = {"search for {q}"};
    search.when = sonvale::ActionScope{std::nullopt, "*://docs.*/*"};
    search.steps = {sonvale::ActionStep::open_url("https://x.test/?q={q}")};
    out.actions = {search};
    return out;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)sonvale::resolve_utterance(context(), text);
  (void)sonvale::site_url_for(sonvale::Phrase::normalize(text));
  (void)sonvale::canonical_command(sonvale::Phrase::normalize(text));
  if (auto remainder = sonvale::parse_teach_request(text)) {
    auto learned = sonvale::learn_from_definition(context(), text, *remainder);
    if (learned.ok()) {
      check(!learned->phrase.empty());
      check(sonvale::Phrase::normalize(learned->phrase) == learned->phrase);
    }
  }
  return 0;
}
