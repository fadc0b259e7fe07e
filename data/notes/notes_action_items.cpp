// The action-item query of the notes library: the task lines of the
// meetings' notes, newest meeting first.
#include "data/model/fold_unicode.h"
#include "data/notes/notes_library.h"
#include "support/try.h"

namespace sonvale {

namespace {

constexpr uint64_t kDefaultPage = 50;
constexpr uint64_t kLargestPage = 200;

// Decides from the state asked for and the item's done mark; the return after the switch covers a
// value outside the named states.
bool keeps(ActionItemState state, bool done) {
  switch (state) {
    case ActionItemState::Open:
      return !done;
    case ActionItemState::Done:
      return done;
    case ActionItemState::All:
      return true;
  }
  return true;
}

}  // namespace

support::Result<Page<McpActionItem>, std::string> NotesLibrary::action_items(
    const ToolArguments& args) {
  std::vector<const NotesDocument*> documents;
  // Declared outside the branch because documents points into it until the items have been
  // collected.
  std::optional<NotesDocument> single;
  // A meeting id replaces the document filters, while the owner and state conditions below still
  // apply to its items.
  if (args.meeting_id) {
    SUPPORT_TRY(auto found, document(args.meeting_id));
    single = std::move(found);
    documents.push_back(&*single);
  } else {
    SUPPORT_TRY(auto kept, filtered_documents(args));
    documents = std::move(kept);
  }
  std::optional<std::string> owner;
  if (args.owner) owner = fold_unicode(*args.owner);
  // Without a state, finished items are left out.
  ActionItemState state = args.state.value_or(ActionItemState::Open);

  std::vector<McpActionItem> items;
  for (const NotesDocument* doc : documents) {
    for (const ActionItem& item : sonvale::action_items(doc->meeting)) {
      if (!keeps(state, item.done)) continue;
      // An item without an owner is matched as "Unassigned", so asking for that word finds the
      // items nobody owns.
      if (owner &&
          fold_unicode(item.owner.value_or("Unassigned")).find(*owner) == std::string::npos) {
        continue;
      }
      items.push_back(McpActionItem::from(item));
    }
  }
  return paginate(std::move(items), args, kDefaultPage, kLargestPage);
}

}  // namespace sonvale
