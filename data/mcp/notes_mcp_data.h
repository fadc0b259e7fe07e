// The data the MCP core serves: the notes library of one data directory and
// its voice-command folder "Actions".
#pragma once

#include <filesystem>
#include <memory>

#include "data/mcp/mcp_core.h"
#include "data/notes/notes_library.h"

namespace sonvale {

class NotesMcpData final : public McpData {
 public:
  // The library is the caller's: stdio keeps one for its whole run, HTTP
  // makes one per request.
  NotesMcpData(NotesLibrary& library, std::filesystem::path actions_dir)
      : library_(library), actions_dir_(std::move(actions_dir)) {}

  support::Result<std::vector<McpMeetingResource>, std::string> summaries() override;
  support::Result<std::string, std::string> markdown(std::string_view reference) override;
  support::Result<std::string, std::string> brief(std::string_view person,
                                                  const std::optional<std::string>& topic) override;
  McpToolOutcome call_tool(std::string_view name, const support::JsonValue& arguments) override;

 private:
  NotesLibrary& library_;
  std::filesystem::path actions_dir_;
};

// Fresh data over `data_dir` for one request, owning its library.
std::unique_ptr<McpData> make_notes_mcp_data(const std::filesystem::path& data_dir);

}  // namespace sonvale
