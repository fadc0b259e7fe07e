// The meeting brief: what the notes library knows about a person, written as
// a request to the agent followed by Markdown sections it can cite.
#include <algorithm>
#include <set>

#include "data/model/fold_unicode.h"
#include "data/model/utf8_text.h"
#include "data/notes/notes_library.h"
#include "support/try.h"

namespace sonvale {

namespace {

constexpr size_t kMeetingsShown = 5;
constexpr size_t kItemsShown = 20;
constexpr size_t kNotesCharacters = 2500;

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Expects person to be folded already, since only the names and the title are folded here. The
// match is by substring, so "ann" also finds "Anna".
bool names_person(const NotesDocument& doc, const std::string& person) {
  return std::any_of(
             doc.people.begin(), doc.people.end(),
             [&](const std::string& name) { return contains(fold_unicode(name), person); }) ||
         contains(fold_unicode(doc.meeting.title), person);
}

}  // namespace

support::Result<std::string, std::string> NotesLibrary::brief(
    std::string_view person, const std::optional<std::string>& topic) {
  const std::string folded = fold_unicode(person);
  // Default arguments set no filter of their own; the order of the result decides which meetings
  // and items fit under the limits below.
  SUPPORT_TRY(auto documents, filtered_documents(ToolArguments{}));

  std::vector<const NotesDocument*> theirs;
  for (const NotesDocument* doc : documents) {
    if (names_person(*doc, folded)) theirs.push_back(doc);
  }

  struct Open {
    // A copy, so the item outlives the loop over the list it came from; the document is only
    // pointed to and must stay alive until the text is built.
    ActionItem item;
    const NotesDocument* doc;
  };
  std::vector<Open> open;
  std::set<std::string> taken;
  auto take = [&](const NotesDocument* doc, const ActionItem& item) {
    if (open.size() >= kItemsShown) return;
    // The meeting id and the note line identify an item, because the second pass visits the
    // meetings of the first one again.
    std::string key = doc->meeting.id.as_upper_string() + "-" + std::to_string(item.line);
    if (!taken.insert(key).second) return;
    open.push_back({item, doc});
  };
  // First pass: every open item of the person's meetings, whoever owns it. These come first, so
  // they can use up the whole limit before the second pass starts.
  for (const NotesDocument* doc : theirs) {
    if (open.size() >= kItemsShown) break;
    // The qualified name is needed: inside this class, plain action_items would find the member
    // function of that name.
    for (const ActionItem& item : sonvale::action_items(doc->meeting)) {
      if (!item.done) take(doc, item);
    }
  }
  // Second pass: items from all the documents whose owner matches the person. An item without an
  // owner counts as "", which no non-empty name matches.
  for (const NotesDocument* doc : documents) {
    if (open.size() >= kItemsShown) break;
    for (const ActionItem& item : sonvale::action_items(doc->meeting)) {
      if (!item.done && contains(fold_unicode(item.owner.value_or("")), folded)) take(doc, item);
    }
  }

  std::string about = topic && !topic->empty() ? " about " + *topic : "";
  std::string text = "I have a meeting with " + std::string(person) + " coming up" + about +
                     ". Brief me: who they are to me, what we discussed recently, decisions made, "
                     "what I owe them and they owe me, open questions, and what to raise. Cite "
                     "meetings by title and date. Use the Sonvale tools (search_notes, "
                     "get_meeting) if you need more detail.\n\n";
  if (theirs.empty()) {
    text += "Sonvale has no meetings with " + std::string(person) +
            " by name. Try search_notes with other spellings or topics.";
    return text;
  }
  // The total counts all matching meetings, even though at most kMeetingsShown are written out:
  // with 8 matches it says 8 and shows 5.
  text += "## Recent meetings with " + std::string(person) + " (" + std::to_string(theirs.size()) +
          " total)\n\n";
  for (size_t i = 0; i < theirs.size() && i < kMeetingsShown; ++i) {
    const Meeting& m = theirs[i]->meeting;
    text += "### " + m.title + " \u2014 " + m.started_at.format_iso8601_local() + " (id " +
            m.id.as_upper_string() + ")\n\n";
    if (m.summary) {
      text += first_characters(*m.summary, kNotesCharacters);
    } else {
      text += "(no notes yet; see the transcript via get_meeting)";
    }
    text += "\n\n";
  }
  if (!open.empty()) {
    text += "## Open action items\n\n";
    for (size_t i = 0; i < open.size(); ++i) {
      const Open& o = open[i];
      if (i > 0) text += "\n";
      text += "- " + o.item.owner.value_or("Unassigned") + ": " + o.item.text + " (" +
              o.doc->meeting.title + ", " + o.doc->meeting.started_at.format_iso8601_local() + ")";
    }
  }
  return text;
}

}  // namespace sonvale
