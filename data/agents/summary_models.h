// SummaryModels: the model choices offered for each notes-writing program.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonvale {

struct SummaryModel {
  std::string id;
  std::string label;

  friend bool operator==(const SummaryModel&, const SummaryModel&) = default;
};

struct SummaryModels {
  std::string provider;  // "claude", "codex", "gemini" or "ollama"
  std::vector<SummaryModel> models;
  std::string caption;  // "1 model", "{n} models", or empty before a listing
  bool ready = false;   // the last listing succeeded
  bool refreshing = false;

  friend bool operator==(const SummaryModels&, const SummaryModels&) = default;
};

// The providers, in the order the settings show them.
inline constexpr std::array<std::string_view, 4> kSummaryProviders = {"claude", "codex", "gemini",
                                                                      "ollama"};

// The model aliases Claude Code understands without a listing.
std::vector<SummaryModel> claude_model_aliases();

// "1 model" or "{n} models".
std::string model_count_caption(size_t count);

// Appends (id, display) unless the id holds white space or is listed already;
// an empty display name shows the id.
void add_model(std::vector<SummaryModel>& models, std::string_view id, std::string_view display);

// The models of a listing or of the Codex cache: the value's "models" array
// (or the value itself when it is an array). Codex entries count when their
// "visibility" is "list" ("slug", "display_name"); the others' id is
// "modelId", else "id", shown as "displayName". Anything unreadable: none.
std::vector<SummaryModel> parse_model_list(std::string_view json, std::string_view program);

// "models_cache.json" in CODEX_HOME when set and not empty, else in ".codex"
// under the home folder; none without either.
std::optional<std::string> codex_models_cache_path();

// What a refresh found for one program: its models, the status line and
// whether the program is there. A name that is none of the four known
// programs gets nothing, not available. Runs the listing commands (8 s at
// most each): call it off the main thread.
struct SummaryModelListing {
  std::vector<SummaryModel> models;
  std::string caption;
  bool available = false;
};
SummaryModelListing list_summary_models(std::string_view program);

// The entries at creation: the aliases for "claude", nothing for the others.
// In automation mode every entry is filled as if a listing had succeeded.
std::vector<SummaryModels> initial_summary_models(bool automation);

}  // namespace sonvale
