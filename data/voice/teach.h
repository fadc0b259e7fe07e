// Teaching a voice command by speaking its definition ("add a command to open
// Notes when I say I have an idea"): recognising the request, splitting the
// definition into a trigger phrase and a command, and the checks a learned
// command must pass before it is saved.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/voice/utterance.h"
#include "data/voice/voice_action.h"
#include "support/result.h"

namespace sonvale {

struct LearnedCommand {
  std::string phrase;  // normalised trigger phrase
  std::string label;   // what the command reaches: an app, a host, a menu path, a command
  VoiceAction action;  // without phrases; saving decides where the phrase goes

  friend bool operator==(const LearnedCommand&, const LearnedCommand&) = default;
};

inline constexpr std::string_view kTeachExample =
    "Try “Add a command to open Notes when I say I have an idea”.";
inline constexpr std::string_view kSayTheAddress =
    "Say the website address, including “dot”, or name an installed app.";
inline constexpr std::string_view kSetUpInSettings =
    "Set up this command in Settings → Voice Commands.";

// The definition that follows a request to create a voice command; none when
// the text asks for nothing of the kind. The definition may be empty.
std::optional<std::string> parse_teach_request(std::string_view text);

// A spoken command description in imperative form ("opens notes" -> "open notes").
std::string canonical_command(std::string_view text);

// The command to save for a phrase and what its command resolved to; none
// when such a resolution cannot be stored as a command of its own.
std::optional<LearnedCommand> learned_action_for(std::string_view phrase,
                                                 const Resolution& resolution,
                                                 std::string_view bundle_id);

// Splits and checks a definition (the remainder of `parse_teach_request` of
// `text`); the error is the message to show.
support::Result<LearnedCommand, std::string> learn_from_definition(const UtteranceContext& context,
                                                                   std::string_view text,
                                                                   std::string_view remainder);

// "Added “{name}” · say “{phrase}”", the single-letter word "i" written "I".
std::string added_command_message(std::string_view name, std::string_view phrase);

// "“{phrase}” is already in use. Try another phrase."
std::string phrase_in_use_message(std::string_view phrase);

// True when a word of the candidate at `index` was spoken and belongs to no
// other candidate. `index` must be inside the list.
bool has_distinguishing_word(const std::vector<std::set<std::string>>& candidates,
                             const std::set<std::string>& utterance_words, std::size_t index);

// Text between the first "://" and the next "/"; the whole URL without "://".
std::string url_host(std::string_view url);

// The file name of an application path without its extension; "App" when it
// is not valid UTF-8.
std::string application_display_name(const std::filesystem::path& path);

}  // namespace sonvale
