#include "data/agents/summary_models.h"

namespace sonvale {

std::vector<SummaryModel> claude_model_aliases() {
  return {{"sonnet", "Claude Sonnet"}, {"opus", "Claude Opus"}, {"fable", "Claude Fable"}};
}

std::string model_count_caption(size_t count) {
  return count == 1 ? std::string("1 model") : std::to_string(count) + " models";
}

std::vector<SummaryModels> initial_summary_models(bool automation) {
  std::vector<SummaryModels> entries;
  for (std::string_view provider : kSummaryProviders) {
    entries.push_back(SummaryModels{std::string(provider), {}, {}, false, false});
  }
  entries[0].models = claude_model_aliases();
  if (automation) {
    entries[1].models = {{"gpt-5.4", "GPT-5.4"}};
    entries[2].models = {{"auto", "Auto"}};
    entries[3].models = {{"llama3.2:latest", "llama3.2:latest"}};
    for (auto& entry : entries) {
      entry.caption = model_count_caption(entry.models.size());
      entry.ready = true;
    }
  }
  return entries;
}

}  // namespace sonvale
