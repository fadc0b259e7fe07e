/*
 * Connects the MCP core to the notes library and to the voice-command folder. `call_tool` picks
 * the handler by name, and `render` turns a library result into the text and error flag that a
 * tool reply carries. `OwnedNotesMcpData` forwards everything to a `NotesMcpData` over a library
 * of its own, for callers that have no library to lend.
 */
#include "data/mcp/notes_mcp_data.h"

#include "data/mcp/mcp_action_tools.h"
#include "data/model/data_directory.h"
#include "data/notes/tool_arguments.h"
#include "support/try.h"

namespace sonvale {

namespace {

// There are two ways to fail, the library call itself and writing its value as JSON. Both become
// an outcome with `is_error` set and the error as its text, so the model can read what went wrong.
template <typename T>
McpToolOutcome render(const support::Result<T, std::string>& value) {
  if (!value.ok()) return {value.error(), true};
  auto text = NotesLibrary::output_json(*value);
  if (!text.ok()) return {text.error(), true};
  return {*text, false};
}

// Owns the library the data reads, for one HTTP request.
class OwnedNotesMcpData final : public McpData {
 public:
  explicit OwnedNotesMcpData(const std::filesystem::path& data_dir)
      : library_(data_dir), data_(library_, DataDirectory(data_dir).actions()) {}
  support::Result<std::vector<McpMeetingResource>, std::string> summaries() override {
    return data_.summaries();
  }
  support::Result<std::string, std::string> markdown(std::string_view reference) override {
    return data_.markdown(reference);
  }
  support::Result<std::string, std::string> brief(
      std::string_view person, const std::optional<std::string>& topic) override {
    return data_.brief(person, topic);
  }
  McpToolOutcome call_tool(std::string_view name, const support::JsonValue& arguments) override {
    return data_.call_tool(name, arguments);
  }

 private:
  // Must stay declared before `data_`, which keeps a reference to it. Members are built in this
  // order and destroyed in reverse, so the library outlives its user.
  NotesLibrary library_;
  NotesMcpData data_;
};

}  // namespace

// Keeps the library's order and reduces each summary to what a resource entry needs: the kind
// becomes a note flag and the status its name.
support::Result<std::vector<McpMeetingResource>, std::string> NotesMcpData::summaries() {
  SUPPORT_TRY(auto all, library_.summaries());
  std::vector<McpMeetingResource> out;
  out.reserve(all.size());
  for (const MeetingSummary& s : all) {
    out.push_back({s.id, s.title, s.date, s.kind == MeetingKind::Note,
                   std::string(meeting_status_name(s.status))});
  }
  return out;
}

support::Result<std::string, std::string> NotesMcpData::markdown(std::string_view reference) {
  return library_.markdown(reference);
}

support::Result<std::string, std::string> NotesMcpData::brief(
    std::string_view person, const std::optional<std::string>& topic) {
  return library_.brief(person, topic);
}

// The two action tools come first because they do not use the parsed library arguments: listing
// ignores its arguments and proposing takes the raw JSON. For any other name, bad arguments are
// reported before an unknown name is.
McpToolOutcome NotesMcpData::call_tool(std::string_view name, const support::JsonValue& arguments) {
  if (name == "list_actions") return list_actions_tool(actions_dir_);
  if (name == "propose_action") return propose_action_tool(arguments, actions_dir_);
  // The arguments are read before the name is looked at.
  auto args = read_tool_arguments(arguments);
  if (!args.ok())
    return {"Invalid arguments: " + NotesLibrary::describe_json_error(args.error()) + ".", true};
  if (name == "search_notes") return render(library_.search(*args));
  if (name == "list_meetings") return render(library_.list(*args));
  if (name == "get_meeting") return render(library_.meeting(*args));
  if (name == "list_action_items") return render(library_.action_items(*args));
  if (name == "search_dictations") return render(library_.dictations(*args));
  return {"Unknown tool '" + std::string(name) + "'.", true};
}

std::unique_ptr<McpData> make_notes_mcp_data(const std::filesystem::path& data_dir) {
  return std::make_unique<OwnedNotesMcpData>(data_dir);
}

}  // namespace sonvale
