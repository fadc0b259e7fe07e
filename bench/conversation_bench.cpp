// The live transcript is rebuilt from both word streams each time a word
// arrives, so the rebuild must stay near linear in the number of words.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/model/conversation.h"

namespace {

sonvale::Conversation two_sided_call(std::size_t words) {
  sonvale::Conversation c;
  const char* vocabulary[] = {"so", "the", "Budget,", "numbers", "look", "fine.", "teh", "plan"};
  double t = 0;
  for (std::size_t i = 0; i < words; ++i) {
    std::string text = vocabulary[i % 8];
    // Turns of about twelve words, with the microphone echoing every third
    // turn of the call a little later.
    bool call_turn = (i / 12) % 2 == 0;
    sonvale::TranscriptSegment w{text, t, t + 0.3};
    if (call_turn) {
      c.call_words.push_back(w);
      if ((i / 12) % 3 == 0) c.mic_words.push_back({text, t + 0.2, t + 0.5});
    } else {
      c.mic_words.push_back(w);
    }
    t += (i % 12 == 11) ? 2.0 : 0.4;
  }
  return c;
}

void BM_ConversationLines(benchmark::State& state) {
  sonvale::Conversation c = two_sided_call(static_cast<std::size_t>(state.range(0)));
  std::vector<sonvale::VocabCorrection> corrections = {{"teh", "the"}, {"budget", "Budget"}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(sonvale::conversation_lines(c, corrections, std::string("Ann")));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ConversationLines)->RangeMultiplier(4)->Range(256, 65536)->Complexity();

}  // namespace
