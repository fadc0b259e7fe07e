/*
 * Lists the stored voice commands and files new proposals for the MCP server. Both tools go
 * through ActionLibrary, which keeps approved and proposed actions apart, and return an
 * McpToolOutcome whose flag marks failure. A proposal is written only to the proposed part, so
 * nothing here makes an action approved.
 */
#include "data/mcp/mcp_action_tools.h"

#include "data/model/data_directory.h"
#include "data/notes/notes_library.h"
#include "data/notes/notes_records.h"
#include "data/voice/action_library.h"
#include "data/voice/voice_action.h"
#include "support/unicode.h"

namespace sonvale {

namespace {

using support::JsonValue;

std::string file_label(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || !support::is_valid_utf8(name)) return "invalid.json";
  return name;
}

}  // namespace

McpToolOutcome list_actions_tool(const std::filesystem::path& actions_dir) {
  LoadedActions approved = ActionLibrary::load(actions_dir, false);
  LoadedActions proposed = ActionLibrary::load(actions_dir, true);
  ActionListOutput output;
  for (const auto& e : approved.entries) output.actions.push_back(voice_action_to_json(e.action));
  for (const auto& e : proposed.entries) output.proposed.push_back(voice_action_to_json(e.action));
  // Unreadable files of both parts share one list, approved ones first, so a bad file is reported
  // without hiding the good entries.
  for (const auto* list : {&approved.invalid, &proposed.invalid}) {
    for (const auto& bad : *list)
      output.invalid.push_back(file_label(bad.path) + ": " + bad.message);
  }
  auto text = NotesLibrary::output_json(output);
  if (!text.ok()) return {text.error(), true};
  return {*text, false};
}

McpToolOutcome propose_action_tool(const JsonValue& arguments,
                                   const std::filesystem::path& actions_dir) {
  auto action = voice_action_from_json(arguments);
  if (!action.ok()) return {"Invalid action: " + describe_action_json_error(action.error()), true};
  // A well-formed action can still break the rules for actions. Only the first problem is
  // reported, so a caller may need several rounds.
  std::vector<std::string> problems = action->problems();
  if (!problems.empty()) return {"Invalid action: " + problems.front(), true};
  auto written = ActionLibrary::create_in(*action, actions_dir / DataDirectory::kProposed);
  if (!written.ok()) return {"Invalid action: " + written.error(), true};
  std::string text = "Proposed \"" + action->name +
                     "\". The user approves it in QL Sonvale \u203a Settings \u203a Voice Commands "
                     "before it can run.";
  // Checked after the write and only against approved actions: a phrase already in use adds a note
  // to the text but neither blocks nor undoes the proposal.
  LoadedActions approved = ActionLibrary::load(actions_dir, false);
  std::vector<std::string> taken = ActionLibrary::collisions(*action, approved.entries);
  if (!taken.empty()) {
    text += " Note: these phrases are already used at the same scope: ";
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i) text += ", ";
      text += taken[i];
    }
    text += ".";
  }
  return {text, false};
}

}  // namespace sonvale
