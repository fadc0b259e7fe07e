/*
 * Takes the final result of a speech session and turns it into either pasted text or a desktop
 * command. A result first passes the session check, then is trimmed, corrected from the user's
 * dictionary and sent on by the command flag, which must be read before the session state is
 * cleared. Dictation pastes and records history; a command gathers a snapshot of the desktop, then
 * teaches a new phrase or resolves and runs an existing one. Outcomes worth telling the user go
 * into the store's notice, and the HUD is published last so that it can show them.
 */
#include "data/store/voice_router.h"

#include <string>

#include "data/model/data_directory.h"
#include "data/model/dictionary_text.h"
#include "data/model/vocab_correction.h"
#include "data/store/learned_command.h"
#include "data/voice/action_library.h"
#include "data/voice/desktop_steps.h"
#include "data/voice/keystroke.h"
#include "data/voice/teach.h"
#include "data/voice/utterance.h"
#include "platform/automation_mode.h"
#include "platform/workspace.h"
#include "support/percent_encode.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

// Characters before the caret that the dictated text joins directly: “(” and “aside” give
// “(aside”.
constexpr std::u32string_view kOpeners = U"([{\"'“‘/-";
// Characters that, at the start of the dictated text, join the word before: “word” and “, then”
// give “word, then”.
constexpr std::u32string_view kClosers = U".,;:!?)]}…";

// Replaces the whole notice, so a learned phrase attached to an earlier one goes with it.
void set_notice(SonvaleStore& store, std::string kind, std::string message) {
  Notice notice;
  notice.kind = std::move(kind);
  notice.message = std::move(message);
  store.notice = std::move(notice);
}

// Leaves dictation_target alone, because dictate() still needs it after the session has ended. It
// wipes the live text and the command flag, so callers must read those first.
void end_session(SonvaleStore& store) {
  store.mode = DictationMode::Idle;
  store.dictation_text.clear();
  store.command_mode = false;
  store.input_level = 0;
}

// Decodes from the start, so a character of several bytes comes back whole; empty text gives
// nullopt.
std::optional<char32_t> last_character(std::string_view text) {
  std::optional<char32_t> last;
  for (support::Utf8Char c : support::Utf8Chars(text)) last = c.code_point;
  return last;
}

// The corrected text with the single space that separates it from the text
// before the caret, when one is wanted.
std::string spaced(std::string_view before_caret, const std::string& text) {
  std::optional<char32_t> p = last_character(before_caret);
  // The text is not empty here: route_utterance() returns before dictating when nothing is left.
  char32_t f = support::decode_utf8_at(text, 0).code_point;
  // No character before the caret means the start of a field, which takes no space. Otherwise one
  // side is enough to rule it out: “one ” before “two” adds none, while “Hello” before “world”
  // gives “ world”.
  if (!p || is_white_space(*p) || kOpeners.find(*p) != std::u32string_view::npos ||
      is_white_space(f) || is_closing_punctuation(f)) {
    return text;
  }
  return " " + text;
}

// Pastes the corrected text and records it. A successful paste sets no notice.
void dictate(SonvaleStore& store, const std::string& raw, const std::string& text, CfDate now) {
  platform::NativeSteps& native = native_steps();
  platform::InsertionContext context;
  if (store.dictation_target) {
    context.app_name = store.dictation_target->app_name;
    context.bundle_id = store.dictation_target->bundle_id;
    context.text_before_caret = store.dictation_target->text_before_caret;
    context.secure = store.dictation_target->secure;
    // The target serves one dictation. If it stayed, the next one could use an old app name and
    // old caret text.
    store.dictation_target.reset();
  } else {
    context = native.capture_insertion_context();
  }
  // For a secure field the text before the caret is ignored, so no space is put in front of a
  // password.
  const std::string inserted = spaced(context.secure ? "" : context.text_before_caret, text);
  // Automation mode counts as pasted, and the short circuit keeps paste_text() from being called.
  const bool pasted = platform::is_automation_mode() || native.paste_text(inserted);

  // What is typed into a password field is never kept.
  if (!context.secure) {
    HistoryEntry entry;
    entry.id = UpperUuid::new_random();
    entry.date = now;
    entry.app = context.app_name.empty() ? "Notes" : context.app_name;
    entry.raw = raw;
    // Stores the text without the joining space, which belongs to the place of insertion.
    entry.text = text;
    if (!pasted) entry.error = std::string(kCouldNotPaste);
    add_history_entry(store.history, std::move(entry));
    store.save_history();
  }
  if (!pasted) set_notice(store, "clipboard", std::string(kCopiedNotPasted));
}

// The defaults stand when no app is frontmost; the menu list is then empty too.
struct CommandContext {
  UtteranceContext utterance;
  std::string app_name = "Finder";
  int pid = 0;
};

// Takes one snapshot of the desktop and the stored actions, so that resolving and running a
// command work from the same facts.
CommandContext command_context(const SonvaleStore& store) {
  platform::NativeSteps& native = native_steps();
  CommandContext out;
  if (std::optional<platform::FrontmostApp> app = native.frontmost_application()) {
    out.app_name = app->name;
    out.pid = app->pid;
    out.utterance.frontmost_app = app->bundle_id;
    std::optional<std::string> document = native.focused_document(app->pid);
    // An empty address counts as none, so current_url stays unset.
    if (document && !document->empty()) out.utterance.current_url = std::move(*document);
    for (platform::MenuEntry& entry : native.collect_menu_items(app->pid)) {
      out.utterance.menu_items.push_back({std::move(entry.path), entry.enabled});
    }
  }
  for (const ActionEntry& entry : store.actions) out.utterance.actions.push_back(entry.action);
  for (const auto& [name, path] : native.installed_applications()) {
    // Names are stored normalized, so a lookup must normalize its key as well, as run_action()
    // does.
    out.utterance.installed_apps.emplace(Phrase::normalize(name), path);
  }
  return out;
}

std::string join_path(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& title : path) {
    if (!out.empty()) out += " › ";
    out += title;
  }
  return out;
}

// Puts encoded values in place of {name} and leaves names without a value as they are. With q =
// “cafe co”, “?q={q}&{missing}” becomes “?q=cafe%20co&{missing}”.
std::string fill_template(std::string text, const Captures& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    const std::string encoded = support::percent_encode(value, "-._~!$'()*,/:;@");
    // The search resumes after the inserted value, so replaced text is not scanned again for the
    // same key.
    for (std::size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + encoded.size())) {
      text.replace(at, key.size(), encoded);
    }
  }
  return text;
}

// Failed steps are passed over: the others still run.
void run_action(const CommandContext& context, const resolution::Action& matched) {
  platform::NativeSteps& native = native_steps();
  // Works on a copy because app and url are added below; they override captures of the same names.
  Captures values = matched.captures;
  values["app"] = context.utterance.frontmost_app;
  values["url"] = context.utterance.current_url.value_or("");
  for (const ActionStep& step : matched.action.steps) {
    switch (step.kind) {
      case ActionStep::Kind::OpenApp: {
        // The step's text is tried first as an app name, then as a bundle identifier. If neither
        // gives a path, nothing is opened.
        auto found = context.utterance.installed_apps.find(Phrase::normalize(step.text));
        std::optional<std::string> path;
        if (found != context.utterance.installed_apps.end()) {
          path = found->second.string();
        } else {
          path = platform::application_path_for_bundle_id(step.text);
        }
        if (path) (void)platform::open_file(*path);
        break;
      }
      case ActionStep::Kind::OpenUrl:
        (void)platform::open_url(fill_template(step.text, values));
        break;
      case ActionStep::Kind::Keystroke:
        // A chord that does not parse is skipped, and automation mode posts none.
        if (Keystroke::parse(step.text) && !platform::is_automation_mode()) {
          (void)native.post_key_chord(step.text);
        }
        break;
      case ActionStep::Kind::Menu:
        (void)native.choose_menu_item(context.pid, context.app_name, step.menu);
        break;
      case ActionStep::Kind::Shortcut:
        break;
    }
  }
}

// Learns a phrase from its definition and then saves it; a failure at either stage becomes the
// notice and ends the attempt.
void teach(SonvaleStore& store, const CommandContext& context, const std::string& text,
           const std::string& remainder, CfDate now) {
  auto learned = learn_from_definition(context.utterance, text, remainder);
  if (!learned.ok()) return set_notice(store, "error", learned.error());
  auto saved = save_learned_command(store, *learned, now);
  if (!saved.ok()) return set_notice(store, "error", saved.error());
  // The save can succeed yet return nothing, which is reported as a phrase that already exists.
  if (!*saved) return set_notice(store, "error", "Phrase already saved.");
  set_notice(store, "done", added_command_message(learned->action.name, learned->phrase));
  // Must follow set_notice(), which builds a new notice and would drop the learned phrase.
  store.notice->learned = std::move(**saved);
}

void command(SonvaleStore& store, const std::string& text, CfDate now) {
  const CommandContext context = command_context(store);
  // Teaching is checked before resolution, so “Add a command to open Notes…” defines a phrase and
  // is not matched as a command.
  if (std::optional<std::string> remainder = parse_teach_request(text)) {
    return teach(store, context, text, *remainder, now);
  }
  std::optional<Resolution> resolved = resolve_utterance(context.utterance, text);
  if (!resolved) {
    return set_notice(store, "error",
                      "No command for “" + text + "” in " + context.app_name +
                          ". Say “make an action …” to add one.");
  }
  // Starts as success. The stored-action branch never changes it, so an action with failed steps
  // still reports done.
  support::Status<std::string> status = support::Unit{};
  std::string done;
  if (const auto* app = std::get_if<resolution::OpenApp>(&*resolved)) {
    status = platform::open_file(app->path.string());
    done = "Opened " + application_display_name(app->path);
  } else if (const auto* url = std::get_if<resolution::OpenUrl>(&*resolved)) {
    status = platform::open_url(url->url);
    done = "Opened " + url_host(url->url);
  } else if (const auto* menu = std::get_if<resolution::Menu>(&*resolved)) {
    status = native_steps().choose_menu_item(context.pid, context.app_name, menu->item.path);
    done = join_path(menu->item.path);
  } else {
    const auto& action = std::get<resolution::Action>(*resolved);
    run_action(context, action);
    done = action.action.name;
  }
  if (!status.ok()) return set_notice(store, "error", status.error());
  set_notice(store, "done", std::move(done));
}

}  // namespace

bool is_white_space(char32_t c) {
  return support::is_white_space(c);
}

bool is_closing_punctuation(char32_t c) {
  return kClosers.find(c) != std::u32string_view::npos;
}

void on_speech_finished(SonvaleStore& store, std::string_view text,
                        const std::optional<std::string>& error, CfDate now) {
  // A result that arrives after the session has ended must not paste or run anything.
  if (store.mode == DictationMode::Idle) return;
  if (error) {
    end_session(store);
    // end_session() keeps the target, so the error path drops it here; otherwise a later dictation
    // could pick it up.
    store.dictation_target.reset();
    native_steps().update_hotkey_monitor(hotkey_name(store.settings.hotkey), false);
    set_notice(store, "error", *error);
  } else {
    route_utterance(store, text, now);
  }
  store.publish_hud();
}

// Finishes a session that gave no error. The order matters: the live text and the command flag are
// read before end_session() clears them.
void route_utterance(SonvaleStore& store, std::string_view text, CfDate now) {
  platform::NativeSteps& native = native_steps();
  if (store.settings.play_sounds && !platform::is_automation_mode()) native.play_sound("Pop");
  native.update_hotkey_monitor(hotkey_name(store.settings.hotkey), false);
  std::string raw(support::trim_white_space(text));
  // The live text stands in when the final text is blank, so words already recognised are not
  // lost.
  if (raw.empty()) raw = std::string(support::trim_white_space(store.dictation_text));
  const std::string corrected = apply_vocab_corrections(
      raw, DictionaryText::parse(store.settings.dictionary_text).corrections);
  const bool command_mode = store.command_mode;
  end_session(store);
  // Nothing was said, so there is no history entry and no notice.
  if (corrected.empty()) return;
  // Commands get the corrected text alone; dictation also takes the raw words, for its history.
  if (command_mode) return command(store, corrected, now);
  dictate(store, raw, corrected, now);
}

}  // namespace sonvale
