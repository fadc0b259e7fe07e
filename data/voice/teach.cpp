/*
 * Recognises a spoken request to teach a command and turns its definition into an action with a
 * trigger phrase. parse_teach_request peels off the polite opening and returns the raw remainder;
 * learn_from_definition splits that into phrase and command, in either order, resolves the command
 * in the given context and builds the action with learned_action_for. Words are compared in normal
 * form, but the raw text is carried along because its quotes and commas can show where the phrase
 * ends. Requests that can't be learned come back as messages for the user.
 */
#include "data/voice/teach.h"

#include <array>

#include "support/ascii_case.h"
#include "support/check.h"
#include "support/unicode.h"

namespace sonvale {
namespace {

using Words = std::vector<std::string>;

// These are compared with normalised text, both word by word and as string prefixes, so they must
// be in normal form themselves.
constexpr std::array<std::string_view, 3> kTriggerMarkers = {"when i say", "whenever i say",
                                                             "if i say"};

// True when `words` holds the space-separated words of `phrase` at `at`.
bool words_at(const Words& words, std::size_t at, std::string_view phrase) {
  for (const std::string& piece : split_words(phrase)) {
    if (at >= words.size() || words[at] != piece) return false;
    ++at;
  }
  return true;
}

std::size_t word_count(std::string_view phrase) {
  return split_words(phrase).size();
}

// Consumes the first of `options` found at `at`.
bool take_one(const Words& words, std::size_t& at,
              std::initializer_list<std::string_view> options) {
  // `at` moves only on a match, so optional words can be skipped by calling this and ignoring the
  // result. Options are tried in the order given.
  for (std::string_view option : options) {
    if (words_at(words, at, option)) {
      at += word_count(option);
      return true;
    }
  }
  return false;
}

bool contains_words(const Words& words, std::string_view phrase) {
  // Compares whole words, so "open" is not found in "reopen".
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words_at(words, at, phrase)) return true;
  }
  return false;
}

// The creation phrase ("add a new voice command for me") from `at`; where
// the definition starts, or none.
std::optional<std::size_t> creation_phrase(const Words& words, std::size_t at, bool polite) {
  bool verb = take_one(words, at,
                       {"add", "set up", "make", "save", "build", "create", "define", "register"});
  if (!verb) {
    const bool article = at < words.size() && (words[at] == "a" || words[at] == "an");
    const bool fresh = at < words.size() && words[at] == "new";
    if (!(polite && article) && !fresh) return std::nullopt;
  }
  take_one(words, at, {"me"});
  take_one(words, at, {"a", "an"});
  take_one(words, at, {"new"});
  take_one(words, at, {"custom"});
  take_one(words, at, {"voice"});
  // The one noun that must be there; "make a note" is turned away here.
  if (!take_one(words, at, {"action", "command"})) return std::nullopt;
  take_one(words, at, {"for me"});
  return at;
}

std::optional<std::size_t> trigger_request(const Words& words, std::size_t at) {
  bool lead = false;
  if (take_one(words, at, {"make it so", "set it so", "remember"})) {
    lead = true;
    take_one(words, at, {"that"});
  }
  // The shortest marker has three words.
  if (words.size() < at + 3) return std::nullopt;
  std::optional<std::size_t> marker;
  for (std::size_t i = at; i < words.size() && !marker; ++i) {
    for (std::string_view m : kTriggerMarkers) {
      if (words_at(words, i, m)) {
        marker = i;
        break;
      }
    }
  }
  if (!marker) return std::nullopt;
  if (lead || *marker == at) return at;
  for (std::string_view verb : open_verbs()) {
    if (contains_words(words, verb)) return at;
  }
  return std::nullopt;
}

// The raw text after its first `count` words, stripped of everything but
// letters and digits at both ends.
std::string after_words(std::string_view text, std::size_t count) {
  // Stays at the end, giving an empty result, when the text has no more than `count` words. With
  // count 3, `Add a command: "notes"` passes three words, starts at the n and loses the closing
  // quote, giving "notes".
  std::size_t offset = text.size();
  std::size_t seen = 0;
  bool in_word = false;
  for (support::Utf8Char c : support::Utf8Chars(text)) {
    const bool word = is_word_character(c.code_point);
    if (word && !in_word) {
      if (seen == count) {
        offset = c.offset;
        break;
      }
      ++seen;
    }
    in_word = word;
  }
  std::string_view rest = text.substr(offset);
  std::size_t begin = rest.size(), end = 0;
  for (support::Utf8Char c : support::Utf8Chars(rest)) {
    if (!is_word_character(c.code_point)) continue;
    if (begin == rest.size()) begin = c.offset;
    end = c.offset + c.length;
  }
  if (begin == rest.size()) return {};
  return std::string(rest.substr(begin, end - begin));
}

bool strip_prefix(std::string& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.erase(0, prefix.size());
  return true;
}

// Removes at most one prefix, the first listed that fits.
bool strip_one_prefix(std::string& text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (strip_prefix(text, prefix)) return true;
  }
  return false;
}

std::string trimmed(std::string_view text) {
  return std::string(support::trim_white_space(text));
}

// Keeps a negated request from being learned as its opposite: splitting "hello don t open notes"
// before "open" would leave the phrase "hello don t". Normal form turns "don't" into "don t", and
// the leading spaces make the endings whole words.
bool refused_phrase(std::string_view phrase) {
  if (phrase == "to") return true;
  for (std::string_view ending : {" don t", " do not", " not", " never"}) {
    if (phrase.ends_with(ending)) return true;
  }
  return false;
}

bool ends_with_marker(std::string_view command) {
  for (std::string_view marker : kTriggerMarkers) {
    // Equality is tested first so that the index of the preceding character can't fall below zero.
    // That character must be a space, which makes the marker match whole words.
    if (command == marker ||
        (command.ends_with(marker) && command[command.size() - marker.size() - 1] == ' ')) {
      return true;
    }
  }
  return false;
}

// Both parts are in normal form; the command has also been through canonical_command.
struct Split {
  std::string phrase;
  std::string command;
};

// The definition read phrase first ("when I say X, open Y"); none when it
// does not start that way, an error when no split gives a usable command.
std::optional<support::Result<Split, std::string>> phrase_first(const UtteranceContext& context,
                                                                const std::string& definition,
                                                                std::string_view raw) {
  std::string rest = definition;
  bool named = false;
  bool found = false;
  for (std::string_view marker : kTriggerMarkers) {
    if (strip_prefix(rest, std::string(marker) + " ")) {
      found = true;
      break;
    }
  }
  if (!found && (strip_prefix(rest, "called ") || strip_prefix(rest, "named "))) {
    found = true;
    named = true;
  }
  if (!found) return std::nullopt;

  std::vector<std::size_t> splits;
  std::size_t mark = std::string_view::npos;
  for (std::string_view quote : {"\"", ",", "”"}) {
    std::size_t at = raw.rfind(quote);
    if (at == std::string_view::npos) continue;
    // The mark nearest the end wins, and the position kept is just past it.
    if (mark == std::string_view::npos || at + quote.size() > mark) mark = at + quote.size();
  }
  if (mark != std::string_view::npos) {
    std::string tail = Phrase::normalize(raw.substr(mark));
    if (!tail.empty() && rest.size() > tail.size() && rest.ends_with(tail) &&
        rest[rest.size() - tail.size() - 1] == ' ') {
      splits.push_back(rest.size() - tail.size() - 1);
    }
  }
  // Without a usable mark every space is tried from the left, so the shortest phrase whose
  // remaining words resolve is chosen. With one, only that split is tried.
  if (splits.empty()) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == ' ') splits.push_back(i);
    }
  }
  for (std::size_t at : splits) {
    std::string phrase = rest.substr(0, at);
    std::string spoken = rest.substr(at + 1);
    // After "called" or "named" a linking word must open the command, as in "called work to open
    // notes"; a split elsewhere is passed over.
    if (named && !(spoken.starts_with("to ") || spoken.starts_with("that ") ||
                   spoken.starts_with("which "))) {
      continue;
    }
    std::string command = canonical_command(spoken);
    if (!resolve_utterance(context, command)) continue;
    // The first split that resolves decides. A refused phrase ends the search instead of moving on
    // to a longer phrase.
    if (refused_phrase(phrase))
      return support::Result<Split, std::string>(support::Err{std::string(kTeachExample)});
    return support::Result<Split, std::string>(Split{phrase, command});
  }
  // An error and not none, so the caller doesn't go on to read the definition command first.
  return support::Result<Split, std::string>(support::Err{std::string(kTeachExample)});
}

Split command_first(const std::string& definition) {
  for (std::string_view marker :
       {" when i say ", " whenever i say ", " if i say ", " and call it ", " called ", " named "}) {
    // The last occurrence of a marker is used, but the list's order decides between different
    // markers. "open notes when i say work" gives the phrase "work" and the command "open notes".
    // A marker with nothing after it doesn't match because of its trailing space;
    // learn_from_definition catches that case.
    std::size_t at = definition.rfind(marker);
    if (at != std::string::npos) {
      return {trimmed(definition.substr(at + marker.size())),
              canonical_command(definition.substr(0, at))};
    }
  }
  // With no phrase given, the command serves as its own phrase.
  std::string command = canonical_command(definition);
  return {command, command};
}

}  // namespace

std::optional<std::string> parse_teach_request(std::string_view text) {
  const Words words = split_words(Phrase::normalize(text));
  std::size_t at = 0;
  take_one(words, at, {"ok", "okay", "hey"});
  take_one(words, at, {"sonvale"});
  take_one(words, at, {"please"});
  bool polite = take_one(words, at, {"can you", "will you", "could you", "would you", "let s"});
  if (!polite && take_one(words, at, {"i want", "i need", "i d like", "i would like"})) {
    polite = true;
    take_one(words, at, {"you to", "to"});
  }
  take_one(words, at, {"please"});

  std::optional<std::size_t> start = creation_phrase(words, at, polite);
  // creation_phrase works on its own copy of `at`, so after a failed try this still starts right
  // behind the polite opening.
  if (!start) start = trigger_request(words, at);
  if (!start) return std::nullopt;
  // The word position is applied to the raw text, keeping the case and punctuation that the
  // normalised words have lost.
  return after_words(text, *start);
}

std::string canonical_command(std::string_view text) {
  // The steps run from the outside in: closing "please", linking word, pronoun or auxiliary,
  // leading "please", then the verb's form. "which opens notes please" becomes "which opens
  // notes", then "opens notes", then "open notes".
  std::string out = trimmed(text);
  if (out.ends_with(" please")) out.resize(out.size() - 7);
  strip_one_prefix(out, {"that ", "which ", "to ", "for "});
  strip_one_prefix(out, {"you ", "i want you to ", "i d like you to ", "can you ", "could you ",
                         "will ", "should ", "then "});
  strip_prefix(out, "please ");
  static constexpr std::array<std::array<std::string_view, 3>, 9> kInflected = {{
      {"go", "goes", "going"},
      {"open", "opens", "opening"},
      {"show", "shows", "showing"},
      {"save", "saves", "saving"},
      {"start", "starts", "starting"},
      {"visit", "visits", "visiting"},
      {"launch", "launches", "launching"},
      {"switch", "switches", "switching"},
      {"navigate", "navigates", "navigating"},
  }};
  const std::size_t space = out.find(' ');
  const std::string_view first = std::string_view(out).substr(0, space);
  for (const auto& forms : kInflected) {
    if (first == forms[1] || first == forms[2]) {
      out = std::string(forms[0]) + out.substr(first.size());
      // `first` is a view into the old text of `out`, so it must not be read again after the
      // assignment.
      break;
    }
  }
  return trimmed(out);
}

std::string url_host(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

std::string application_display_name(const std::filesystem::path& path) {
  // "/Applications/Notes.app" gives "Notes". A name that isn't valid UTF-8 is replaced by a fixed
  // word, as the result goes into labels and action text.
  std::string name = path.stem().string();
  if (!support::is_valid_utf8(name)) return "App";
  return name;
}

std::optional<LearnedCommand> learned_action_for(std::string_view phrase,
                                                 const Resolution& resolution,
                                                 std::string_view bundle_id) {
  std::string normalized = Phrase::normalize(phrase);
  if (normalized.empty()) return std::nullopt;
  LearnedCommand learned;
  learned.phrase = std::move(normalized);
  if (const auto* app = std::get_if<resolution::OpenApp>(&resolution)) {
    std::string name = application_display_name(app->path);
    learned.label = name;
    learned.action.name = "Open " + name;
    learned.action.steps = {ActionStep::open_app(name)};
  } else if (const auto* url = std::get_if<resolution::OpenUrl>(&resolution)) {
    // The step built below holds only the address, so a resolution that also carries an app is not
    // learned.
    if (url->app) return std::nullopt;
    learned.label = url_host(url->url);
    learned.action.name = "Open " + learned.label;
    learned.action.steps = {ActionStep::open_url(url->url)};
  } else if (const auto* menu = std::get_if<resolution::Menu>(&resolution)) {
    if (menu->item.path.empty()) return std::nullopt;
    for (const std::string& title : menu->item.path) {
      if (!learned.label.empty()) learned.label += " › ";
      learned.label += title;
    }
    learned.action.name = menu->item.path.back();
    learned.action.steps = {ActionStep::menu_path(menu->item.path)};
    // A menu path has meaning only in the application it was found in, so the action is limited to
    // that one.
    learned.action.when = ActionScope{std::string(bundle_id), std::nullopt};
  } else {
    // std::get throws for any other alternative, so a new kind of Resolution needs its own branch
    // above.
    const auto& action = std::get<resolution::Action>(resolution);
    // The new phrase is fixed words and could not supply the values that the placeholders captured
    // this time.
    if (!action.captures.empty()) return std::nullopt;
    learned.label = action.action.name;
    learned.action = action.action;
    // The copy must not bring along the phrases of the action it came from; the new one is in
    // `learned.phrase`.
    learned.action.say.clear();
    learned.action.learned.clear();
  }
  return learned;
}

support::Result<LearnedCommand, std::string> learn_from_definition(const UtteranceContext& context,
                                                                   std::string_view text,
                                                                   std::string_view remainder) {
  using Out = support::Result<LearnedCommand, std::string>;
  std::string raw(remainder);
  if (std::size_t comma = raw.find(',');
      comma != std::string::npos && Phrase::normalize(raw.substr(comma + 1)) == "please") {
    raw.resize(comma);
  }
  std::string definition = Phrase::normalize(raw);
  strip_one_prefix(definition, {"to ", "so ", "for ", "that ", "where ", "so that "});

  Split split;
  if (auto first = phrase_first(context, definition, raw)) {
    if (!first->ok()) return Out(support::Err{first->error()});
    split = std::move(**first);
  } else {
    split = command_first(definition);
  }
  // A command that still ends in a marker, such as "open notes when i say", was cut off before its
  // phrase.
  if (split.command.empty() || split.phrase.empty() || ends_with_marker(split.command)) {
    return Out(support::Err{std::string(kTeachExample)});
  }
  std::optional<Resolution> resolved = resolve_utterance(context, split.command);
  if (!resolved) return Out(support::Err{std::string(kTeachExample)});
  if (const auto* url = std::get_if<resolution::OpenUrl>(&*resolved)) {
    // An address is learned only if the user gave it: its host appears in the text, or a "dot" was
    // spoken in the command. If "open example" resolved to a host "example.com", the user would be
    // asked to say the address.
    const bool spoken_dot = split.command.find(" dot ") != std::string::npos;
    if (!spoken_dot && support::to_lower(text).find(url_host(url->url)) == std::string::npos) {
      return Out(support::Err{std::string(kSayTheAddress)});
    }
  }
  const bool opens = std::holds_alternative<resolution::OpenApp>(*resolved) ||
                     std::holds_alternative<resolution::OpenUrl>(*resolved);
  // A phrase must not already mean something, either as a teaching request or as a command. The
  // exception is a phrase equal to its own command when that opens an app or address: "open notes"
  // resolves by itself, which is no conflict.
  const bool taken = parse_teach_request(split.phrase).has_value() ||
                     (!(split.phrase == split.command && opens) &&
                      resolve_utterance(context, split.phrase).has_value());
  if (taken) return Out(support::Err{phrase_in_use_message(split.phrase)});
  std::optional<LearnedCommand> learned =
      learned_action_for(split.phrase, *resolved, context.frontmost_app);
  if (!learned) return Out(support::Err{std::string(kSetUpInSettings)});
  return Out(std::move(*learned));
}

std::string added_command_message(std::string_view name, std::string_view phrase) {
  std::string spoken;
  for (const std::string& word : split_words(phrase)) {
    if (!spoken.empty()) spoken += ' ';
    // Phrases are stored in lower case; only the word "i" is raised for display.
    spoken += word == "i" ? "I" : word;
  }
  return "Added “" + std::string(name) + "” · say “" + spoken + "”";
}

std::string phrase_in_use_message(std::string_view phrase) {
  return "“" + std::string(phrase) + "” is already in use. Try another phrase.";
}

bool has_distinguishing_word(const std::vector<std::set<std::string>>& candidates,
                             const std::set<std::string>& utterance_words, std::size_t index) {
  // The index must name one of the candidates, since it is used below without a further check.
  support::expect(index < candidates.size(), "candidate index inside the offered candidates");
  std::set<std::string> others;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i != index) others.insert(candidates[i].begin(), candidates[i].end());
  }
  // The word must be both spoken and unique to this candidate. With {open, notes} and {open, mail}
  // and the utterance "open mail", the second qualifies through "mail"; the first does not, as
  // "open" is shared and "notes" was not said.
  for (const std::string& word : candidates[index]) {
    if (utterance_words.contains(word) && !others.contains(word)) return true;
  }
  return false;
}

}  // namespace sonvale
