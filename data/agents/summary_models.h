// SummaryModels: the model choices offered for each notes-writing program.
#pragma once

#include <array>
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

// The entries at creation: the aliases for "claude", nothing for the others.
// In automation mode every entry is filled as if a listing had succeeded.
std::vector<SummaryModels> initial_summary_models(bool automation);

}  // namespace sonvale
