/*
 * Builds the model choices for the programs in kSummaryProviders. list_summary_models does a
 * refresh: it finds the program, takes its models from a fixed list, a cache file or a listing
 * command, and reduces the outcome to models, a caption and an availability flag. JSON sources
 * pass through parse_model_list and Ollama's text table is split in place; both add entries
 * through add_model, which filters them. A failure on the way becomes a caption and a short or
 * empty list, not an error. initial_summary_models supplies the entries to show before a refresh.
 */
#include "data/agents/summary_models.h"

#include <cstdlib>

#include "data/agents/program_lookup.h"
#include "data/agents/subprocess.h"
#include "data/model/utf8_text.h"
#include "support/atomic_file.h"
#include "support/json_value.h"
#include "support/unicode.h"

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
  // The fixed indexes rely on the order of kSummaryProviders: 0 is claude, 1 codex, 2 gemini, 3
  // ollama. Reordering that array without changing these lines would give models to the wrong
  // provider.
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

namespace {

constexpr int kListingSeconds = 8;

const std::string* text_member(const support::JsonValue& object, std::string_view name) {
  const support::JsonValue* member = object.find(name);
  return member ? member->as_string() : nullptr;
}

// The listing's standard output when it ran and exited with 0.
std::optional<std::string> run_listing(const std::string& program,
                                       const std::vector<std::string>& arguments) {
  const std::string temp = child_temp_dir();
  // The temporary folder is also the working folder. Empty input closes the child's standard input
  // at once, so a command that reads it sees the end instead of waiting.
  auto run = run_subprocess(program, arguments, child_environment(program, temp), temp, "",
                            kListingSeconds);
  // Output printed before a nonzero exit is discarded, so a partial listing is not taken for a
  // full one.
  if (!run.ok() || run->exit_code != 0) return std::nullopt;
  return std::move(run->stdout_bytes);
}

}  // namespace

void add_model(std::vector<SummaryModel>& models, std::string_view id, std::string_view display) {
  for (support::Utf8Char c : support::Utf8Chars(id)) {
    // An id with white space is rejected whole, not trimmed. For a repeated id the first label
    // stays.
    if (support::is_white_space(c.code_point)) return;
  }
  for (const SummaryModel& m : models) {
    if (m.id == id) return;
  }
  models.push_back(SummaryModel{std::string(id), std::string(display.empty() ? id : display)});
}

std::vector<SummaryModel> parse_model_list(std::string_view json, std::string_view program) {
  std::vector<SummaryModel> models;
  auto value = support::JsonValue::parse(json);
  if (!value.ok()) return models;
  // `list` points into `value`, which must therefore outlive the loop.
  const support::JsonValue* list = &*value;
  if (value->is_object()) list = value->find("models");
  if (list == nullptr || list->as_array() == nullptr) return models;
  for (const support::JsonValue& entry : *list->as_array()) {
    if (!entry.is_object()) continue;
    const std::string* id = nullptr;
    const std::string* display = nullptr;
    if (program == "codex") {
      const std::string* visibility = text_member(entry, "visibility");
      if (visibility == nullptr || *visibility != "list") continue;
      id = text_member(entry, "slug");
      display = text_member(entry, "display_name");
    } else {
      const support::JsonValue* model_id = entry.find("modelId");
      // "id" is consulted only when "modelId" is absent; a "modelId" without text makes the entry
      // drop out. So {"modelId":"a","displayName":"A"} gives a shown as A, and {"id":"b"} gives b
      // shown as b.
      id = model_id ? model_id->as_string() : text_member(entry, "id");
      display = text_member(entry, "displayName");
    }
    if (id == nullptr) continue;
    add_model(models, *id, display ? std::string_view(*display) : std::string_view(*id));
  }
  return models;
}

// Only builds the path; the file need not exist, and the caller treats a failed read as no models.
std::optional<std::string> codex_models_cache_path() {
  if (const char* codex_home = std::getenv("CODEX_HOME"); codex_home && *codex_home) {
    return std::string(codex_home) + "/models_cache.json";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home) + "/.codex/models_cache.json";
}

SummaryModelListing list_summary_models(std::string_view program) {
  SummaryModelListing out;
  bool known = false;
  for (std::string_view name : kSummaryProviders) known = known || name == program;
  // Without this check another name would reach the final branch below and be run as if it were
  // ollama.
  if (!known) return out;
  auto path = find_executable(program);
  if (!path) {
    out.caption = "CLI not found.";
    return out;
  }
  // Set before the listing, so a program that is installed but fails to list still counts as
  // available.
  out.available = true;
  // `caption`, when set, wins over everything; `empty_caption` serves only when no models were
  // found; otherwise the count is shown.
  std::string empty_caption;
  std::string caption;
  if (program == "claude") {
    out.models = claude_model_aliases();
    empty_caption = "No model aliases.";
  } else if (program == "codex") {
    empty_caption = "Run Codex once, then refresh.";
    if (auto cache = codex_models_cache_path()) {
      if (auto bytes = support::read_file(*cache); bytes.ok()) {
        out.models = parse_model_list(*bytes, "codex");
      }
    }
  } else if (program == "gemini") {
    if (auto listed = run_listing(*path, {"models", "list", "--output-format", "json"})) {
      out.models = parse_model_list(*listed, "gemini");
    }
    if (out.models.empty()) {
      out.models = {SummaryModel{"auto", "Auto"}};
      caption = "Sign in to Gemini and refresh for more models.";
    }
  } else {
    empty_caption = "Install an Ollama model, then refresh.";
    auto listed = run_listing(*path, {"list"});
    // A failed run and a successful but empty listing get different captions: the first asks to
    // open Ollama, the second to install a model.
    if (!listed) {
      caption = "Open Ollama and refresh.";
    } else {
      // `line` and `words` are views into this string; add_model copies what it keeps.
      const std::string text = utf8_lossy(*listed);
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string_view> words;
        // Start of the current word, or npos between words. In "m:7b  x9" a word opens at 0 and
        // closes at 4, the second space changes nothing, and the next opens at 6 and is closed
        // after the loop.
        size_t word = std::string_view::npos;
        for (support::Utf8Char c : support::Utf8Chars(line)) {
          const bool space = support::is_white_space(c.code_point);
          if (!space && word == std::string_view::npos) word = c.offset;
          if (space && word != std::string_view::npos) {
            words.push_back(line.substr(word, c.offset - word));
            word = std::string_view::npos;
          }
        }
        if (word != std::string_view::npos) words.push_back(line.substr(word));
        // Skips blank lines and the heading row, whose second word is "ID".
        if (words.size() >= 2 && words[1] != "ID") add_model(out.models, words[0], words[0]);
        start = end + 1;
      }
    }
  }
  if (!caption.empty()) {
    out.caption = std::move(caption);
  } else {
    out.caption = out.models.empty() ? empty_caption : model_count_caption(out.models.size());
  }
  return out;
}

}  // namespace sonvale
