/*
 * Builds the JSON that describes each callable tool: its name, its prose for the model, the schema
 * of its arguments and its behaviour hints. Small helpers turn braced lists into JSON objects and
 * arrays, and `tool` wraps one property set in the common outer shape. `all_tools_schema` starts
 * most property sets from the shared filter or paging members, appends the tool's own, and moves
 * the result into the catalogue. Nothing is cached or shared between calls, so every caller gets a
 * tree of its own that it may change or move from. The schema only describes the limits; no
 * argument is checked here.
 */
#include "data/mcp/mcp_tools.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace sonvale {

namespace {

using support::JsonValue;

// One member of a braced list. A braced list holds its elements as const;
// the value is mutable so that it is moved into the object, not copied with
// everything below it.
struct Member {
  // Borrowed, not copied: the text must live until the object is built. The keys given here are
  // string literals, which live for the whole run.
  const char* key;
  mutable JsonValue value;
};
using Members = std::initializer_list<Member>;

// Moves each value out of the list, so a list can be used for one object only. Members keep the
// order written, and a key that appears twice is not merged.
JsonValue::Object members(Members list) {
  JsonValue::Object o;
  o.reserve(list.size());
  for (const auto& m : list) o.emplace_back(m.key, std::move(m.value));
  return o;
}

JsonValue object(Members list) {
  return JsonValue(members(list));
}

// An empty list gives an empty array rather than null, which is how a tool without required
// arguments still gets `"required":[]`.
JsonValue strings(std::initializer_list<const char*> items) {
  JsonValue::Array a;
  for (const char* s : items) a.emplace_back(s);
  return JsonValue(std::move(a));
}

JsonValue typed(const char* type) {
  return object({{"type", type}});
}

JsonValue described(const char* type, const char* description) {
  return object({{"description", description}, {"type", type}});
}

// Without a description the key is left out altogether instead of being written as null; the
// `status` filter relies on this.
JsonValue enumerated(std::initializer_list<const char*> values, const char* description = nullptr) {
  JsonValue v = object({{"enum", strings(values)}, {"type", "string"}});
  if (description) v.set("description", description);
  return v;
}

// Takes `from` by value so that a temporary is moved in, not copied. It does not look for a key
// that `to` already has, so the sets joined here must have different names, as `query` and `mode`
// differ from the filter and paging names.
void append(JsonValue::Object& to, JsonValue::Object from) {
  for (auto& m : from) to.push_back(std::move(m));
}

// The names in `required` must match keys in `properties`; nothing here compares the two. The
// properties and annotations are moved into the result, so a caller's named object is spent after
// the call.
JsonValue tool(const char* name, const char* description, JsonValue::Object properties,
               std::initializer_list<const char*> required, JsonValue annotations) {
  return object({{"annotations", std::move(annotations)},
                 {"description", description},
                 {"inputSchema", object({{"properties", JsonValue(std::move(properties))},
                                         {"required", strings(required)},
                                         {"type", "object"}})},
                 {"name", name}});
}

}  // namespace

// Hints for a tool that only reads the user's data: repeating the call changes nothing. It returns
// a new value each time because `tool` consumes the one it is given. The proposing tool writes its
// own set.
JsonValue read_only_annotations() {
  return object({{"destructiveHint", false},
                 {"idempotentHint", true},
                 {"openWorldHint", false},
                 {"readOnlyHint", true}});
}

// Used by the search, meeting list and action item tools, so a change here shows in all three
// schemas. None of the filters is named as required by those tools.
JsonValue::Object filters_properties() {
  return members({
      {"kind",
       enumerated({"meeting", "note"}, "meeting = a call; note = a voice note (just the user).")},
      {"participant", described("string", "Name, or part of one, of someone who spoke.")},
      {"platform", described("string", "Call app, e.g. Zoom, Microsoft Teams, Chrome.")},
      {"folder", described("string", "Exact folder name.")},
      {"starred", typed("boolean")},
      {"status", enumerated({"recording", "notes_pending", "notes_failed", "ready"})},
      {"after", described("string", "Started on or after: 2026-03-14 or ISO 8601 date-time.")},
      {"before", described("string", "Started before; a bare date includes that whole day.")},
  });
}

// `default_limit` goes into the description text only, while `max_limit` becomes a real schema
// bound. With (10, 50) the result says "Default 10." and has maximum 50 and minimum 1. The code
// that applies the default lies elsewhere and has to agree with this number.
JsonValue::Object paging_properties(int default_limit, int max_limit) {
  return members({
      {"limit", object({{"description", "Default " + std::to_string(default_limit) + "."},
                        {"maximum", max_limit},
                        {"minimum", 1},
                        {"type", "integer"}})},
      {"offset", object({{"description", "Skip this many; use next_offset from the last page."},
                         {"minimum", 0},
                         {"type", "integer"}})},
  });
}

// The order of the push_back calls is the order clients see, and the catalogue test checks it by
// index. The names are also compared as exact strings in `NotesMcpData::call_tool`, so a tool
// added or renamed here needs the same change there, or calling it ends in "Unknown tool".
JsonValue all_tools_schema() {
  JsonValue::Array tools;

  JsonValue::Object search = filters_properties();
  append(search, paging_properties(10, 50));
  append(search, members({{"query", described("string", "Words or a phrase to look for.")},
                          {"mode", enumerated({"hybrid", "lexical"},
                                              "lexical = keywords only. Default hybrid.")}}));
  // `query` is the one argument a search cannot do without. The text tells the model how to go on
  // from a hit: the `line` of a transcript snippet is meant to be passed as `transcript_offset` to
  // get_meeting.
  tools.push_back(
      tool("search_notes",
           "Ranked search across meeting and voice-note titles, people, notes, action items, and "
           "transcripts. Hybrid by default: keyword ranking (BM25) fused with on-device semantic "
           "similarity, so paraphrases can match too (match = lexical, semantic, or both). Returns "
           "meetings with short snippets; transcript snippets include `line` for get_meeting's "
           "transcript_offset.",
           std::move(search), {"query"}, read_only_annotations()));

  // Same filters as the search, but with longer pages, and with an empty required list, so a call
  // without arguments is valid.
  JsonValue::Object list = filters_properties();
  append(list, paging_properties(20, 100));
  tools.push_back(tool("list_meetings",
                       "Meetings and voice notes, newest first, with status, people, and open "
                       "action-item counts. No notes text; use get_meeting.",
                       std::move(list), {}, read_only_annotations()));

  // Does not use `paging_properties`, since its paging counts transcript lines within one meeting
  // and has its own argument names. Only `id` is required; the two transcript arguments are meant
  // for calls that set `include_transcript`.
  tools.push_back(tool(
      "get_meeting",
      "One meeting's metadata and markdown notes. Set include_transcript for the transcript, paged "
      "as \"[mm:ss] Speaker: text\" lines (Me = the user).",
      members({{"id", described("string", "Meeting id (or its first 8+ characters).")},
               {"include_transcript", described("boolean", "Default false.")},
               {"transcript_offset", object({{"description", "First line to return. Default 0."},
                                             {"minimum", 0},
                                             {"type", "integer"}})},
               {"transcript_limit", object({{"description", "Default 200."},
                                            {"maximum", 1000},
                                            {"minimum", 1},
                                            {"type", "integer"}})}}),
      {"id"}, read_only_annotations()));

  // The three members added here narrow action items, while the shared filters choose the meetings
  // they come from.
  JsonValue::Object items = filters_properties();
  append(items, paging_properties(50, 200));
  append(items,
         members({{"state", enumerated({"open", "done", "all"}, "Default open.")},
                  {"owner",
                   described("string",
                             "Owner name, or part of one (\"Me\" = the user, \"Unassigned\").")},
                  {"meeting_id", described("string", "Only this meeting's items.")}}));
  tools.push_back(
      tool("list_action_items",
           "Action items from meeting notes, newest meeting first. Owner \"Me\" is the user.",
           std::move(items), {}, read_only_annotations()));

  // Starts from paging alone, not from the meeting filters: a dictation has no participant or
  // folder, and the `after` and `before` added below would otherwise appear twice.
  JsonValue::Object dictations = paging_properties(20, 200);
  append(
      dictations,
      members({{"query", described("string", "Text to look for. Omit to list recent dictations.")},
               {"app", described("string", "App dictated into, or part of its name.")},
               {"after", described("string", "On or after: 2026-03-14 or ISO 8601 date-time.")},
               {"before", described("string", "Before; a bare date includes that whole day.")}}));
  tools.push_back(tool("search_dictations",
                       "The user's recent dictations (text Sonvale typed into apps), newest first.",
                       std::move(dictations), {}, read_only_annotations()));

  // The first `{}` is an empty property object and the second an empty required list, so clients
  // still receive a complete object schema for a tool that takes no arguments.
  tools.push_back(
      tool("list_actions",
           "The user's Sonvale voice commands: approved actions and proposals awaiting "
           "approval. The user holds their dictation key + Control and speaks; any menu "
           "item of the frontmost app also works without an action.",
           {}, {}, read_only_annotations()));

  // The schema of one step, built ahead so that it can be moved into `steps` below. The five kinds
  // of step are listed as plain optional properties; that a step holds exactly one of them is told
  // to the model in words.
  JsonValue step = object(
      {{"description",
        "One of: {\"open_app\": \"Notes\"}, {\"open_url\": \"https://\u2026{query}\"}, "
        "{\"keystroke\": \"cmd+shift+d\"}, {\"menu\": [\"File\", \"Export as PDF\u2026\"]}, "
        "{\"shortcut\": \"Shortcut name\"}."},
       {"properties", object({{"open_app", typed("string")},
                              {"open_url", typed("string")},
                              {"keystroke", typed("string")},
                              {"menu", object({{"items", typed("string")}, {"type", "array"}})},
                              {"shortcut", typed("string")}})},
       {"type", "object"}});
  // `when` is optional, and leaving it out means the command applies everywhere. `say` and `steps`
  // need at least one element each. The hints differ from the other tools because this one writes:
  // it is not idempotent, as the same proposal sent twice leaves two files, and not destructive,
  // as it adds a proposal.
  tools.push_back(tool(
      "propose_action",
      "Propose a new voice command for the user. It's saved as a proposal; the user approves it in "
      "QL Sonvale \u203a Settings \u203a Voice Commands before it runs. Steps run in order; each "
      "has "
      "exactly one key. Prefer a menu step (exact menu titles) over a keystroke. Phrases are "
      "spoken, "
      "lowercase, no punctuation; {name} captures words as a parameter usable in open_url, which "
      "also "
      "gets {url} (frontmost page) and {app}.",
      members(
          {{"name", described("string", "Short title, e.g. \"Search GitHub\".")},
           {"say", object({{"description", "1-4 phrases, e.g. [\"search github for {query}\"]."},
                           {"items", typed("string")},
                           {"minItems", 1},
                           {"type", "array"}})},
           {"when",
            object(
                {{"description", "Omit for everywhere. Most specific match wins."},
                 {"properties",
                  object({{"app", described("string",
                                            "Frontmost app's bundle id, e.g. com.apple.Safari.")},
                          {"url", described("string",
                                            "Glob on the frontmost window's URL, e.g. "
                                            "*://github.com/*.")}})},
                 {"type", "object"}})},
           {"steps", object({{"items", std::move(step)}, {"minItems", 1}, {"type", "array"}})}}),
      {"name", "say", "steps"},
      object({{"destructiveHint", false},
              {"idempotentHint", false},
              {"openWorldHint", false},
              {"readOnlyHint", false}})));

  return JsonValue(std::move(tools));
}

}  // namespace sonvale
