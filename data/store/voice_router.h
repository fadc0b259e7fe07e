// The end of a dictation session: the finished text is pasted where the user
// was typing, or, in command mode, resolved and carried out.
#pragma once

#include <optional>
#include <string_view>

#include "data/model/cf_date.h"
#include "data/store/store.h"

namespace sonvale {

// Ends the session with the recogniser's final text or its error; the
// caller holds the store lock.
void on_speech_finished(SonvaleStore& store, std::string_view text,
                        const std::optional<std::string>& error, CfDate now);

// Finishes the session with the given text (dictation or command).
void route_utterance(SonvaleStore& store, std::string_view text, CfDate now);

// Character classes of the dictation spacing rule.
bool is_white_space(char32_t c);
bool is_closing_punctuation(char32_t c);

inline constexpr std::string_view kCopiedNotPasted = "Couldn't paste. Text copied — press ⌘V.";

}  // namespace sonvale
