/*
 * Teaches a voice command a new phrase and returns what undoing it needs. If a command with the
 * same steps and an overlapping scope already answers the phrase, nothing happens. Otherwise the
 * candidate lessons are pruned first, then the phrase is added to the matching action file or put
 * in a new one, and the store reloads its actions. With no data directory, only the store's list
 * changes. The caller's store is modified in place, and each file error ends the save with its
 * text.
 */
#include "data/store/learned_command.h"

#include <algorithm>

#include "data/model/atomic_write.h"
#include "data/model/data_directory.h"
#include "data/voice/action_library.h"
#include "data/voice/stored_candidate.h"
#include "support/atomic_file.h"

namespace sonvale {
namespace {

using Saved = support::Result<std::optional<LearnedUndo>, std::string>;

// Equal steps alone are not enough: the same keystroke taught for two scopes that do not overlap
// counts as two commands.
bool same_command(const VoiceAction& a, const VoiceAction& b) {
  return a.steps == b.steps && VoiceAction::overlaps(a, b);
}

// Drops old lessons and the one now learned; a missing, unreadable or
// invalid file is left as it is.
support::Status<std::string> prune_candidates(const std::filesystem::path& path,
                                              const LearnedCommand& learned, CfDate now) {
  auto bytes = support::read_file(path);
  if (!bytes.ok()) return support::Unit{};
  auto candidates = read_candidates(*bytes);
  if (!candidates.ok()) return support::Unit{};
  const size_t before = candidates->size();
  std::erase_if(*candidates, [&](const StoredCandidate& c) {
    // A lesson exactly 2,592,000 seconds old is already dropped, because the comparison includes
    // equality.
    const bool expired = c.date.seconds <= now.seconds - kCandidateLifetimeSeconds;
    const bool learned_now =
        c.lesson.phrase == learned.phrase && same_command(c.lesson.action, learned.action);
    return expired || learned_now;
  });
  // Erasing can only shrink the list, so an equal size means that nothing was dropped and the file
  // need not be rewritten.
  if (candidates->size() == before) return support::Unit{};
  auto text = write_candidates(*candidates);
  if (!text.ok()) return support::Err{text.error()};
  return atomic_write(path, *text);
}

// The entry's modification time stands for when it was learned.
Saved learn_in_memory(SonvaleStore& store, const LearnedCommand& learned, CfDate now) {
  LearnedUndo undo{learned.phrase, learned.label, {}, std::nullopt, std::nullopt};
  for (ActionEntry& entry : store.actions) {
    if (!same_command(entry.action, learned.action)) continue;
    entry.action.learned.push_back(learned.phrase);
    entry.modified = now;
    // The undo record keeps `before` and `after` empty here, since no file was read or written.
    undo.file_path = entry.path.string();
    return Saved(std::optional<LearnedUndo>(std::move(undo)));
  }
  ActionEntry entry;
  entry.action = learned.action;
  entry.action.learned = {learned.phrase};
  entry.modified = now;
  store.actions.push_back(std::move(entry));
  return Saved(std::optional<LearnedUndo>(std::move(undo)));
}

}  // namespace

Saved save_learned_command(SonvaleStore& store, const LearnedCommand& learned, CfDate now) {
  for (const ActionEntry& entry : store.actions) {
    if (same_command(entry.action, learned.action) &&
        entry.action.match_utterance(learned.phrase)) {
      return Saved(std::optional<LearnedUndo>());
    }
  }
  if (!store.data_dir) return learn_in_memory(store, learned, now);
  const DataDirectory dir(*store.data_dir);
  // Pruning comes before the action is written, so if it fails the action files are still
  // unchanged.
  if (auto pruned = prune_candidates(dir.candidates(), learned, now); !pruned.ok()) {
    return Saved(support::Err{pruned.error()});
  }

  LearnedUndo undo{learned.phrase, learned.label, {}, std::nullopt, std::nullopt};
  VoiceAction action;
  const LoadedActions loaded = ActionLibrary::load(dir.actions(), false);
  auto existing =
      std::find_if(loaded.entries.begin(), loaded.entries.end(),
                   [&](const ActionEntry& e) { return same_command(e.action, learned.action); });
  if (existing != loaded.entries.end()) {
    // The old content has to be read before write_to replaces it; without it there would be
    // nothing to restore, so a failed read stops the save.
    auto before = support::read_file(existing->path);
    if (!before.ok()) return Saved(support::Err{before.error().reason()});
    action = existing->action;
    action.learned.push_back(learned.phrase);
    if (auto written = ActionLibrary::write_to(action, existing->path); !written.ok()) {
      return Saved(support::Err{written.error()});
    }
    undo.file_path = existing->path.string();
    undo.before = std::move(*before);
  } else {
    action = learned.action;
    // A new command answers only to the phrase just learned, not to spoken phrases the lesson's
    // action may carry.
    action.say.clear();
    action.learned = {learned.phrase};
    auto path = ActionLibrary::create_in(action, dir.actions());
    if (!path.ok()) return Saved(support::Err{path.error()});
    undo.file_path = path->string();
  }
  // If encoding fails, `after` stays empty but the save still succeeds, as the file is already
  // written.
  if (auto text = ActionLibrary::encode_pretty(action); text.ok()) undo.after = std::move(*text);
  store.reload_actions();
  return Saved(std::optional<LearnedUndo>(std::move(undo)));
}

}  // namespace sonvale
